/*
 * Keeps a small list of signed-in accounts in a private file in the runtime folder, shared between
 * client processes. Entries are joined by "----", and every change writes the file as exactly 1000
 * bytes: the text, then zero padding. Every read and change opens the file through openList, which
 * refuses anything that is not a regular file of this user closed to group and others. It then
 * takes an exclusive flock with a bounded wait. Besides the list entry, add tries to hold a
 * per-account QLockFile, which lets contains tell a live client's entry from one left behind, and
 * drop the latter.
 */
#include "local/accountlist.h"

#include "local/privatefolder.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int listBytes = 1000;
const QString entryMark = QStringLiteral("----");
// Read on every turn of lock's wait loop, so setLockTimeoutForTests takes effect on the next lock.
std::atomic<int> lockTimeoutMs{3000};

// Every entry of the list but those naming exactly this account.
QString withoutAccount(const QString &list, const QString &account)
{
    // The first piece, whatever precedes the first mark, is always kept. For example,
    // "----a----b----a" without "a" becomes "----b"; only exact matches go, so "ab" stays.
    const QStringList pieces = list.split(entryMark);
    QString kept = pieces.first();
    for (int i = 1; i < pieces.size(); ++i) {
        if (pieces.at(i) != account)
            kept += entryMark + pieces.at(i);
    }
    return kept;
}

QString readText(int fd)
{
    char data[listBytes];
    // pread reads from offset 0 whatever the file position is, and at most 1000 bytes.
    const ssize_t got = ::pread(fd, data, sizeof data, 0);
    if (got <= 0)
        return QString();
    // Another process may have left the list without a terminating zero.
    return QString::fromUtf8(data, int(qstrnlen(data, uint(got))));
}

QString holderFile(const QString &folder, const QString &account)
{
    // The hex of the UTF-8 account makes any account text usable in a file name; "ab" gives
    // "kiv-account-6162.lock".
    return folder + QStringLiteral("/kiv-account-") +
           QString::fromLatin1(account.toUtf8().toHex()) + QStringLiteral(".lock");
}

// The accounts this process lists, each with the lock file that says so.
std::mutex heldMutex;
std::map<QString, std::unique_ptr<QLockFile>> &heldAccounts()
{
    static auto *held = new std::map<QString, std::unique_ptr<QLockFile>>;
    return *held;
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd); // also drops the lock
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

AccountList::AccountList(QObject *parent) : QObject(parent) {}

void AccountList::setLockTimeoutForTests(int milliseconds)
{
    lockTimeoutMs.store(milliseconds);
}

QString AccountList::listFile()
{
    const QString folder = PrivateFolder::runtime();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/kiv-accounts");
}

int AccountList::openList(Open how)
{
    const QString path = listFile();
    if (path.isEmpty())
        return -1;
    int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
    if (how == Open::Create)
        flags |= O_CREAT;
    // O_NOFOLLOW refuses a symbolic link at the path. ENOENT, which only means there is no list
    // yet, is not logged.
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0600);
    if (fd < 0) {
        if (errno != ENOENT)
            qWarning().noquote() << "account list: cannot open" << path << ::strerror(errno);
        return -1;
    }
    struct stat info;
    // Checked on the open descriptor, so the file examined is the one that is read and written.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IRWXG | S_IRWXO))) {
        qWarning().noquote() << "account list: refused" << path
                             << "(not a private file of this user)";
        ::close(fd);
        return -1;
    }
    return fd;
}

bool AccountList::lock(int fd)
{
    // A client that froze while holding the list must not freeze this one.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // One non-blocking attempt every 10 ms. EWOULDBLOCK and EINTR retry; any other error stops
        // at once. With the default 3000 ms, that is about 300 attempts before giving up.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (clock.elapsed() >= lockTimeoutMs.load()) {
            qWarning() << "account list: still locked by another client after" << clock.elapsed()
                       << "ms; given up";
            return false;
        }
        QThread::msleep(10);
    }
    qWarning() << "account list: cannot lock" << ::strerror(errno);
    return false;
}

void AccountList::add(const QString &account)
{
    const QString entry = entryMark + account;
    // Appends without looking for an existing entry, so adding an account twice lists it twice;
    // withoutAccount removes every copy.
    if (!change([&entry](const QString &list) { return list + entry; },
                "exesavesharememory memcpy OK:", Open::Create))
        return;
    const QString folder = PrivateFolder::runtime();
    std::lock_guard<std::mutex> guard(heldMutex);
    auto &held = heldAccounts();
    if (folder.isEmpty() || held.count(account))
        return;
    auto holder = std::make_unique<QLockFile>(holderFile(folder, account));
    holder->setStaleLockTime(0); // only a dead holder makes it stale
    // tryLock(0) tries only once. If another process holds the file, the account is still listed
    // but not held here.
    if (holder->tryLock(0))
        held[account] = std::move(holder);
}

void AccountList::remove(const QString &account)
{
    if (account.isEmpty())
        return;
    change([&account](const QString &list) { return withoutAccount(list, account); },
           "----- exequitsharememory memcpy OK:", Open::Existing);
    std::lock_guard<std::mutex> guard(heldMutex);
    heldAccounts().erase(account); // unlocks and removes the lock file
}

QString AccountList::read()
{
    // Open::Existing: reading never creates the file, and a missing file reads as an empty list.
    const Descriptor fd(openList(Open::Existing));
    if (fd.get() < 0) {
        qDebug() << "fileio: can not attach shared Memory";
        return QString();
    }
    if (!lock(fd.get()))
        return QString();
    const QString list = readText(fd.get());
    qDebug() << "exereadsharememory:" << list;
    return list;
}

bool AccountList::contains(const QString &account)
{
    const QString list = read();
    qDebug() << "findstrusersharememory str:" << list << "struser:" << account;
    // Whole pieces are compared, so "ab" does not match "a".
    if (account.isEmpty() || !list.split(entryMark).contains(account))
        return false;
    if (heldByRunningClient(account))
        return true;
    qDebug() << "account list: the client that listed" << account << "has ended; its entry goes";
    change([&account](const QString &list) { return withoutAccount(list, account); },
           "----- exequitsharememory memcpy OK:", Open::Existing);
    return false;
}

bool AccountList::heldByRunningClient(const QString &account)
{
    {
        std::lock_guard<std::mutex> guard(heldMutex);
        if (heldAccounts().count(account))
            return true;
    }
    const QString folder = PrivateFolder::runtime();
    if (folder.isEmpty())
        return true; // nothing to tell by: the entry stands
    QLockFile probe(holderFile(folder, account));
    probe.setStaleLockTime(0);
    // Getting the lock here means no running client holds it, so it is released at once.
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    // Only a lock held by another live process counts. Any other error gives false, and contains
    // then drops the entry.
    return probe.error() == QLockFile::LockFailedError;
}

bool AccountList::change(const std::function<QString(const QString &)> &edit, const char *doneText,
                         Open how)
{
    const Descriptor fd(openList(how));
    if (fd.get() < 0)
        return false;
    // Read and write under one lock, so two clients saving at once keep both entries.
    if (!lock(fd.get()))
        return false;
    // edit sees the text read under this same lock, so a concurrent add and remove each apply to
    // the other's result.
    const QString content = edit(readText(fd.get()));
    qDebug() << "prepare the from str:" << content;
    QByteArray bytes = content.toUtf8();
    qDebug() << "from_size:" << bytes.size() + 1 << " shareMemory.size:" << listBytes;
    // One byte is kept for the terminator: up to 999 bytes of UTF-8 text fit, and 1000 are
    // refused.
    if (bytes.size() + 1 > listBytes) {
        qWarning() << "account list full: the change is refused, the list stays as it was";
        return false;
    }
    bytes.append('\0');
    // Padding to the full 1000 bytes overwrites the tail of any longer earlier list, so nothing of
    // it is left after a removal.
    bytes.append(QByteArray(listBytes - bytes.size(), '\0'));
    if (::pwrite(fd.get(), bytes.constData(), size_t(bytes.size()), 0) != bytes.size()) {
        qWarning() << "account list: cannot write" << ::strerror(errno);
        return false;
    }
    qDebug() << doneText << readText(fd.get());
    return true;
}
