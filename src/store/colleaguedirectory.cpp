#include "store/colleaguedirectory.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <numeric>
#include <utility>

namespace {

// The longest the GUI thread works on one step of a refresh before it lets
// the window draw.
constexpr qint64 stepNanoseconds = 8 * 1000 * 1000;
// Rows per change the view and the search take in at once.
constexpr int rowsPerChange = 1000;
// A refresh that would take more changes than this is taken in as one reset.
constexpr int mostChanges = 1000;

// The texts are kept in Chinese and shown in the language the user picked;
// the catalogue's context is the one the scene's reply reader used.
QString translated(const char *text)
{
    return QCoreApplication::translate("OaReply", text);
}

// A value as the reply gives it; wrong types (objects, arrays) count as missing.
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
    case QJsonValue::Bool:
        return value.toVariant().toString();
    default:
        return QString();
    }
}

bool isUserId(const QString &text)
{
    return !text.isEmpty() && text.size() <= ColleagueDirectory::longestUserId &&
           std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

bool isError(const QJsonObject &object)
{
    const QJsonValue flag = object.value(QLatin1String("flag"));
    return object.value(QLatin1String("status")) == QLatin1String("error") ||
           (flag.isBool() && !flag.toBool());
}

QString errorText(const QJsonObject &object, const char *fallback)
{
    static const QHash<QString, const char *> known = {
        {QStringLiteral("bad_credentials"), QT_TRANSLATE_NOOP("OaReply", "用户名或密码错误")},
        {QStringLiteral("missing_parameter"), QT_TRANSLATE_NOOP("OaReply", "请输入用户名和密码")},
        {QStringLiteral("no_session"), QT_TRANSLATE_NOOP("OaReply", "OA会话已失效，请重新登录")},
        {QStringLiteral("unknown_session"),
         QT_TRANSLATE_NOOP("OaReply", "OA会话已失效，请重新登录")},
        {QStringLiteral("unknown_path"),
         QT_TRANSLATE_NOOP("OaReply", "OA服务器不支持此操作，请检查服务器地址")},
        {QStringLiteral("signature_too_long"), QT_TRANSLATE_NOOP("OaReply", "签名太长")},
        {QStringLiteral("bad_signature"), QT_TRANSLATE_NOOP("OaReply", "签名不能包含换行")}};
    const char *text = known.value(textOf(object.value(QLatin1String("error"))));
    if (text != nullptr)
        return translated(text);
    const QString message =
        textOf(object.value(QLatin1String("msg"))).left(ColleagueDirectory::longestText);
    return message.isEmpty() ? translated(fallback)
                             : translated("%1：%2").arg(translated(fallback), message);
}

struct Range
{
    int first = 0;
    int count = 0;
};

// Consecutive rows as ranges of at most rowsPerChange rows.
QVector<Range> rangesOf(const QVector<int> &rows)
{
    QVector<Range> ranges;
    for (const int row : rows) {
        if (!ranges.isEmpty() && ranges.last().first + ranges.last().count == row &&
            ranges.last().count < rowsPerChange)
            ++ranges.last().count;
        else
            ranges.append({row, 1});
    }
    return ranges;
}

// The positions of a longest strictly rising run within `values` (-1 left out).
QVector<int> longestRise(const QVector<int> &values)
{
    QVector<int> tails; // per run length, the position of the smallest last value
    QVector<int> before(values.size(), -1);
    for (int i = 0; i < values.size(); ++i) {
        if (values[i] < 0)
            continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&](int position, int v) { return values[position] < v; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    QVector<int> run;
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = before[i])
        run.append(i);
    std::reverse(run.begin(), run.end());
    return run;
}

// A reply's parse leaves tens of MiB free between the rows kept, which the
// allocator would otherwise hold on to for good.
void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

KnownPeer peerOf(const Colleague &colleague)
{
    return {colleague.userId, colleague.name, colleague.orgId};
}

} // namespace

struct ColleagueDirectory::Reading
{
    int generation = 0;
    QString error; // "" when the reply was read
    QVector<Colleague> rows;
    QHash<QString, int> index;
    QVector<KnownPeer> changed;
    // The changes from the list it was compared with, in the order they are
    // made: removals from the last, insertions and updates from the first.
    // A reading without a list to compare with is one reset.
    bool reset = true;
    QVector<Range> removals, insertions, updates;
    int done = 0; // changes made so far
};

struct ColleagueDirectory::Private
{
    QThread thread;
    QObject *reader = new QObject; // lives on `thread`
    QString ownUserId;
    QVector<Colleague> rows;
    // The look-up: a user id's slot, and each slot's row (-1 once gone).
    // Between refreshes slot and row are the same; while one is taken in,
    // the rows that move are shifted in `rowOf`, a plain array.
    QHash<QString, int> slotOf;
    QVector<int> rowOf;
    bool loading = false;
    QString error;
    int generation = 0;
    bool busy = false; // a reply is being read or taken in
    bool waiting = false;
    QString waitingReply;
    std::shared_ptr<Reading> applying;
    QTimer nextStep;
};

ColleagueDirectory::ColleagueDirectory(QObject *parent)
    : QAbstractListModel(parent), d(std::make_unique<Private>())
{
    qRegisterMetaType<QVector<KnownPeer>>();
    d->thread.setObjectName(QStringLiteral("colleague directory"));
    d->reader->moveToThread(&d->thread);
    connect(&d->thread, &QThread::finished, d->reader, &QObject::deleteLater);
    d->thread.start(QThread::LowPriority);
    d->nextStep.setSingleShot(true);
    d->nextStep.setInterval(0);
    connect(&d->nextStep, &QTimer::timeout, this, &ColleagueDirectory::step);
}

ColleagueDirectory::~ColleagueDirectory()
{
    d->thread.quit();
    d->thread.wait();
}

void ColleagueDirectory::readReply(Reading &reading, const QString &replyText,
                                   const QString &ownUserId)
{
    if (replyText.isEmpty()) {
        reading.error = translated("无法获取同事列表，请检查网络");
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(replyText.toUtf8());
    const QJsonObject object = document.object();
    const QJsonValue list = object.value(QLatin1String("colleagues"));
    if (!document.isObject() || (!isError(object) && !list.isArray())) {
        reading.error = translated("同事列表无法识别");
        return;
    }
    if (isError(object)) {
        reading.error = errorText(object, QT_TRANSLATE_NOOP("OaReply", "无法获取同事列表"));
        return;
    }
    const QJsonArray entries = list.toArray();
    int unusable = 0, repeated = 0, cut = 0;
    reading.rows.reserve(qMin(entries.size(), mostColleagues));
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QString userId = textOf(entry.value(QLatin1String("userId")));
        if (!isUserId(userId)) {
            ++unusable;
            continue;
        }
        if (userId == ownUserId)
            continue;
        if (reading.index.contains(userId)) {
            ++repeated;
            continue;
        }
        if (reading.rows.size() == mostColleagues) {
            qWarning().noquote() << "colleague directory: the reply lists more than"
                                 << mostColleagues << "colleagues; the rest are left out";
            break;
        }
        Colleague colleague;
        colleague.userId = userId;
        colleague.orgId = textOf(entry.value(QLatin1String("orgId")));
        colleague.name = textOf(entry.value(QLatin1String("name")));
        colleague.signature = textOf(entry.value(QLatin1String("signature")));
        if (colleague.name.isEmpty())
            colleague.name = userId;
        if (colleague.name.size() > longestName || colleague.orgId.size() > longestText ||
            colleague.signature.size() > longestText) {
            ++cut;
            colleague.name.truncate(longestName);
            colleague.orgId.truncate(longestText);
            colleague.signature.truncate(longestText);
        }
        colleague.spelling = Pinyin::name(colleague.name);
        reading.index.insert(userId, reading.rows.size());
        reading.rows.append(colleague);
    }
    if (unusable + repeated + cut > 0)
        qWarning().noquote() << "colleague directory:" << unusable
                             << "entries without a user id of digits and" << repeated
                             << "repeated user ids left out," << cut << "overlong texts cut";
}

void ColleagueDirectory::compare(Reading &reading, const QVector<Colleague> &current)
{
    reading.reset = current.isEmpty();
    if (reading.reset) {
        reading.changed.reserve(reading.rows.size());
        for (const Colleague &colleague : qAsConst(reading.rows))
            reading.changed.append(peerOf(colleague));
        return;
    }
    // The rows that stay are the longest run of the old list that keeps its
    // order in the new one; the others leave and come.
    QVector<int> newRowOf(current.size());
    for (int row = 0; row < current.size(); ++row)
        newRowOf[row] = reading.index.value(current[row].userId, -1);
    const QVector<int> stay = longestRise(newRowOf);
    QVector<bool> stays(current.size()), kept(reading.rows.size());
    for (const int row : stay) {
        stays[row] = true;
        kept[newRowOf[row]] = true;
    }
    QVector<int> leaving, coming, changing;
    for (int row = current.size() - 1; row >= 0; --row) {
        if (!stays[row])
            leaving.append(row);
    }
    for (int row = 0; row < reading.rows.size(); ++row) {
        const Colleague &now = reading.rows[row];
        if (!kept[row]) {
            coming.append(row);
            reading.changed.append(peerOf(now));
        }
    }
    for (const int oldRow : stay) {
        const Colleague &before = current[oldRow];
        const int row = newRowOf[oldRow];
        const Colleague &now = reading.rows[row];
        if (before.name != now.name || before.orgId != now.orgId)
            reading.changed.append(peerOf(now));
        if (before.name != now.name || before.orgId != now.orgId ||
            before.signature != now.signature)
            changing.append(row);
    }
    // Removed from the last row up, so the rows still to go keep their numbers.
    for (const int row : leaving) {
        if (!reading.removals.isEmpty() && reading.removals.last().first == row + 1 &&
            reading.removals.last().count < rowsPerChange) {
            reading.removals.last().first = row;
            ++reading.removals.last().count;
        } else {
            reading.removals.append({row, 1});
        }
    }
    reading.insertions = rangesOf(coming);
    reading.updates = rangesOf(changing);
    reading.reset = reading.removals.size() + reading.insertions.size() > mostChanges;
}

void ColleagueDirectory::setOwnUserId(const QString &userId)
{
    d->ownUserId = userId;
}

void ColleagueDirectory::load(const QString &replyText)
{
    if (d->busy) {
        d->waiting = true;
        d->waitingReply = replyText;
        return;
    }
    read(replyText);
}

void ColleagueDirectory::read(const QString &replyText)
{
    d->busy = true;
    setLoading(d->rows.isEmpty());
    setError(QString());
    const int generation = ++d->generation;
    const QString ownUserId = d->ownUserId;
    const QVector<Colleague> current = d->rows;
    QMetaObject::invokeMethod(
        d->reader,
        [this, replyText, ownUserId, current, generation] {
            auto reading = std::make_shared<Reading>();
            reading->generation = generation;
            readReply(*reading, replyText, ownUserId);
            if (reading->error.isEmpty())
                compare(*reading, current);
            returnFreedMemory();
            QMetaObject::invokeMethod(
                this, [this, reading] { take(reading); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void ColleagueDirectory::take(const std::shared_ptr<Reading> &reading)
{
    if (reading->generation != d->generation)
        return; // cleared meanwhile
    if (!reading->error.isEmpty()) {
        qWarning().noquote() << "colleague directory:" << reading->error
                             << (d->rows.isEmpty() ? "" : "(the list is kept)");
        if (d->rows.isEmpty())
            setError(reading->error);
        emit failed(reading->error);
        finish();
        return;
    }
    if (reading->reset) {
        beginResetModel();
        replaceRows(reading->rows, reading->index);
        endResetModel();
        emit countChanged();
        emit loaded(reading->changed);
        finish();
        return;
    }
    d->applying = reading;
    step();
}

// Makes the changes of the reading being taken in, until the step's time is up.
void ColleagueDirectory::step()
{
    // A slot the changes reach may clear the list, which drops the reading.
    const std::shared_ptr<Reading> applying = d->applying;
    Reading &reading = *applying;
    QElapsedTimer timer;
    timer.start();
    const int removals = reading.removals.size();
    const int insertions = reading.insertions.size();
    const int total = removals + insertions + reading.updates.size();
    for (; reading.done < total && timer.nsecsElapsed() < stepNanoseconds; ++reading.done) {
        if (d->applying != applying)
            return;
        const int n = reading.done;
        if (n < removals) {
            const Range range = reading.removals[n];
            beginRemoveRows(QModelIndex(), range.first, range.first + range.count - 1);
            for (int row = range.first; row < range.first + range.count; ++row)
                d->rowOf[d->slotOf.value(d->rows[row].userId)] = -1;
            d->rows.erase(d->rows.begin() + range.first,
                          d->rows.begin() + range.first + range.count);
            shiftIndex(range.first + range.count, -range.count);
            endRemoveRows();
            emit countChanged();
        } else if (n < removals + insertions) {
            const Range range = reading.insertions[n - removals];
            beginInsertRows(QModelIndex(), range.first, range.first + range.count - 1);
            shiftIndex(range.first, range.count);
            d->rows.insert(range.first, range.count, Colleague());
            for (int row = range.first; row < range.first + range.count; ++row) {
                d->rows[row] = reading.rows[row];
                d->slotOf.insert(d->rows[row].userId, d->rowOf.size());
                d->rowOf.append(row);
            }
            endInsertRows();
            emit countChanged();
        } else {
            const Range range = reading.updates[n - removals - insertions];
            for (int row = range.first; row < range.first + range.count; ++row)
                d->rows[row] = reading.rows[row];
            emit dataChanged(index(range.first), index(range.first + range.count - 1),
                             {Qt::DisplayRole, OrgIdRole, NameRole, SignatureRole});
        }
    }
    if (d->applying != applying)
        return;
    if (reading.done < total) {
        d->nextStep.start();
        return;
    }
    // The rows are now those read, value for value: keep the reading's, so
    // that it is not freed here.
    replaceRows(reading.rows, reading.index);
    const QVector<KnownPeer> changed = reading.changed;
    d->applying.reset();
    emit loaded(changed);
    finish();
}

// Slots become rows again. The rows and look-up replaced are freed on the
// reading thread: tens of thousands of strings would hold up the GUI thread.
void ColleagueDirectory::replaceRows(const QVector<Colleague> &rows,
                                     const QHash<QString, int> &index)
{
    QMetaObject::invokeMethod(
        d->reader,
        [oldRows = std::exchange(d->rows, rows),
         oldIndex = std::exchange(d->slotOf, index)]() mutable {
            oldRows = QVector<Colleague>();
            oldIndex = QHash<QString, int>();
            returnFreedMemory();
        },
        Qt::QueuedConnection);
    d->rowOf.resize(d->rows.size());
    std::iota(d->rowOf.begin(), d->rowOf.end(), 0);
}

void ColleagueDirectory::shiftIndex(int from, int by)
{
    for (int &row : d->rowOf) {
        if (row >= from)
            row += by;
    }
}

void ColleagueDirectory::finish()
{
    d->busy = false;
    setLoading(false);
    if (d->waiting) {
        d->waiting = false;
        read(std::exchange(d->waitingReply, QString()));
    }
}

void ColleagueDirectory::clear()
{
    ++d->generation;
    d->busy = false;
    d->waiting = false;
    d->waitingReply.clear();
    d->applying.reset();
    d->nextStep.stop();
    beginResetModel();
    replaceRows({}, {});
    endResetModel();
    emit countChanged();
    setLoading(false);
    setError(QString());
}

int ColleagueDirectory::count() const
{
    return d->rows.size();
}

bool ColleagueDirectory::loading() const
{
    return d->loading;
}

QString ColleagueDirectory::error() const
{
    return d->error;
}

void ColleagueDirectory::setLoading(bool loading)
{
    if (d->loading != loading) {
        d->loading = loading;
        emit loadingChanged();
    }
}

void ColleagueDirectory::setError(const QString &error)
{
    if (d->error != error) {
        d->error = error;
        emit errorChanged();
    }
}

int ColleagueDirectory::indexOf(const QString &userId) const
{
    const int slot = d->slotOf.value(userId, -1);
    return slot >= 0 ? d->rowOf[slot] : -1;
}

bool ColleagueDirectory::contains(const QString &userId) const
{
    return indexOf(userId) >= 0;
}

QString ColleagueDirectory::nameOf(const QString &userId) const
{
    const int row = indexOf(userId);
    return row >= 0 ? d->rows[row].name : QString();
}

QString ColleagueDirectory::orgOf(const QString &userId) const
{
    const int row = indexOf(userId);
    return row >= 0 ? d->rows[row].orgId : QString();
}

QVariantMap ColleagueDirectory::get(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const Colleague &c = at(row);
    return {{QStringLiteral("userId"), c.userId},
            {QStringLiteral("orgId"), c.orgId},
            {QStringLiteral("name"), c.name},
            {QStringLiteral("signature"), c.signature}};
}

const Colleague &ColleagueDirectory::at(int row) const
{
    return d->rows[row];
}

int ColleagueDirectory::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : d->rows.size();
}

QVariant ColleagueDirectory::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Colleague &colleague = d->rows[index.row()];
    switch (role) {
    case UserIdRole:
        return colleague.userId;
    case OrgIdRole:
        return colleague.orgId;
    case NameRole:
    case Qt::DisplayRole:
        return colleague.name;
    case SignatureRole:
        return colleague.signature;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ColleagueDirectory::roleNames() const
{
    return roles();
}

QHash<int, QByteArray> ColleagueDirectory::roles()
{
    return {{UserIdRole, "userId"},
            {OrgIdRole, "orgId"},
            {NameRole, "name"},
            {SignatureRole, "signature"}};
}

// Its meta-object code in its own unit: linking the class needs no other of the library.
#include "moc_colleaguedirectory.cpp"
