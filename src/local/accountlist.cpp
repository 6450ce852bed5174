#include "local/accountlist.h"

#include <QDebug>
#include <QSharedMemory>

#include <cstring>
#include <mutex>

namespace {

const QString listKey = QStringLiteral("vqqezjhEuzZpe");
constexpr int listBytes = 1000;
const QString entryMark = QStringLiteral("----");

QString segmentText(const QSharedMemory &segment)
{
    // Another process may have left the segment without a terminating zero.
    const char *data = static_cast<const char *>(segment.constData());
    return QString::fromUtf8(data, int(qstrnlen(data, uint(segment.size()))));
}

// Every entry of the list but those naming exactly this account.
QString withoutAccount(const QString &list, const QString &account)
{
    const QStringList pieces = list.split(entryMark);
    QString kept = pieces.first();
    for (int i = 1; i < pieces.size(); ++i) {
        if (pieces.at(i) != account)
            kept += entryMark + pieces.at(i);
    }
    return kept;
}

// On Linux the segment is destroyed when its last attachment goes, and scene
// objects come and go; once this process has listed an account it stays
// attached until it ends, so the list outlives any single owner.
std::mutex processAttachmentMutex;

void keepAttached()
{
    const std::lock_guard<std::mutex> lock(processAttachmentMutex);
    static QSharedMemory processAttachment(listKey);
    if (!processAttachment.isAttached() && !processAttachment.attach(QSharedMemory::ReadWrite))
        qWarning() << "account list: cannot keep the segment" << processAttachment.errorString();
}

} // namespace

AccountList::AccountList(QObject *parent)
    : QObject(parent), m_segment(new QSharedMemory(listKey, this))
{
}

bool AccountList::attach()
{
    if (m_segment->isAttached() || m_segment->attach(QSharedMemory::ReadWrite))
        return true;
    qDebug() << "fileio: can not attach shared Memory" << m_segment->errorString();
    return false;
}

void AccountList::add(const QString &account)
{
    // Attach first: every create attempt resets the segment's lock, which
    // must not happen while another client holds it.
    if (!m_segment->isAttached() && !m_segment->attach(QSharedMemory::ReadWrite)) {
        if (m_segment->create(listBytes, QSharedMemory::ReadWrite)) {
            qDebug() << "shareMemory.create successful";
        } else {
            qDebug() << "shareMemory.create error(code 4 for AlreadyExists):" << m_segment->error();
            if (!m_segment->attach(QSharedMemory::ReadWrite)) {
                qWarning() << "fileio: can not attach shared Memory" << m_segment->errorString();
                return;
            }
        }
    }
    const QString entry = entryMark + account;
    change([&entry](const QString &list) { return list + entry; }, "exesavesharememory memcpy OK:");
}

void AccountList::remove(const QString &account)
{
    if (account.isEmpty() || !attach())
        return;
    change([&account](const QString &list) { return withoutAccount(list, account); },
           "----- exequitsharememory memcpy OK:");
}

QString AccountList::read()
{
    if (!attach())
        return QString();
    if (!m_segment->lock()) {
        qWarning() << "account list: cannot lock" << m_segment->errorString();
        m_segment->detach();
        return QString();
    }
    const QString list = segmentText(*m_segment);
    qDebug() << "exereadsharememory:" << list;
    m_segment->unlock();
    m_segment->detach();
    return list;
}

bool AccountList::contains(const QString &account)
{
    const QString list = read();
    qDebug() << "findstrusersharememory str:" << list << "struser:" << account;
    return !account.isEmpty() && list.split(entryMark).contains(account);
}

bool AccountList::change(const std::function<QString(const QString &)> &edit, const char *doneText)
{
    // Read and write under one lock, so two clients saving at once keep both entries.
    if (!m_segment->lock()) {
        qWarning() << "account list: cannot lock" << m_segment->errorString();
        return false;
    }
    const QString content = edit(segmentText(*m_segment));
    qDebug() << "prepare the from str:" << content;
    const QByteArray bytes = content.toUtf8();
    qDebug() << "from_size:" << bytes.size() + 1 << " shareMemory.size:" << m_segment->size();
    if (bytes.size() + 1 > m_segment->size()) {
        m_segment->unlock();
        qWarning() << "account list full: the change is refused, the list stays as it was";
        return false;
    }
    char *data = static_cast<char *>(m_segment->data());
    std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    data[bytes.size()] = '\0';
    qDebug() << doneText << segmentText(*m_segment);
    m_segment->unlock();
    keepAttached();
    return true;
}
