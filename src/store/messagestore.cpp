/*
 * Keeps the chat history in an SQLite file, with one writer thread that owns the only write
 * connection and one read-only connection used on the thread that opened the store. A write from
 * any method becomes an Operation appended to a WriteQueue under its mutex; the first push after
 * the writer went idle posts drain to the writer's thread, which takes everything queued, commits
 * it in transactions of at most batchLimit writes, and posts the resulting signals back to the
 * store's thread in commit order. Reads are synchronous and see committed rows; find and contains
 * also look at the queue for writes not yet committed, and draft at the drafts saved since
 * opening. open blocks until the writer has opened, upgraded and, for a fresh file, taken over the
 * earlier release's history; close commits what is queued and delivers its announcements before
 * returning.
 */
#include "store/messagestore.h"

#include "local/localpaths.h"
#include "local/messagestatus.h"
#include "local/privatefolder.h"
#include "store/historyschema.h"
#include "store/legacyhistory.h"
#include "store/searchindex.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>

namespace {

// A burst is committed, and announced, in steps of at most this many writes.
constexpr int batchLimit = 1000;
// Commits follow each other at least this far apart: the writes of a burst
// gather between them, so the lists take a few large announcements instead
// of one for every message. A write after a quiet spell is committed at once,
// and so are writes that gathered enough already, so a burst that comes
// faster than it is committed never waits for the spacing.
constexpr int commitSpacingMs = 8;
// With the last commit 3 ms ago and 150 writes waiting, drain sleeps 5 ms before taking them; with
// 250 waiting it takes them at once.
constexpr int gatheredEnough = 200;
// The write-ahead log is moved into the database once the writer has had
// nothing to do for this long, so a burst's commits never wait for that copy
// and its disk syncs. Should writes never pause, the log is moved all the
// same once it holds this many pages (16 MiB).
constexpr int idleCheckpointMs = 1000;
constexpr int checkpointPages = 4000;
// Messages kept before the search index existed are indexed this many to a
// transaction, between the queued writes.
constexpr int catchUpBatch = 2000;

// One record for every kind of write: only the fields its kind uses are set, the others stay at
// their defaults.
struct Operation
{
    enum Kind { Add, Update, MarkRead, RememberPeers, SaveGroup, SetGroupSeen, SaveDraft };
    Kind kind = Add;
    ChatMessage message;
    QString key; // the uuid, peer or room the operation is about
    QVariantMap changes;
    QVector<KnownPeer> peers;
    StoredGroup group;
    double seconds = 0;
    QString text; // a draft's
};

} // namespace

// Its members are implicitly shared Qt values: a growing queue moves them as bytes.
Q_DECLARE_TYPEINFO(Operation, Q_MOVABLE_TYPE);

namespace {

// The writes waiting for the writer, behind the store's one lock; the
// caller's thread only appends, so it never waits for a transaction.
class WriteQueue
{
public:
    // True when the writer has to be woken for these.
    bool push(QVector<Operation> operations)
    {
        // Besides queueing, push counts every write for waitForAll and every addition's uuid for
        // addPending, all under the one lock.
        QMutexLocker locker(&m_lock);
        m_queued += quint64(operations.size());
        for (const Operation &operation : qAsConst(operations))
            if (operation.kind == Operation::Add)
                ++m_pendingAdds[operation.message.uuid];
        // Into an empty queue the vector is moved whole; otherwise it is appended.
        if (m_waiting.isEmpty())
            m_waiting = std::move(operations);
        else
            m_waiting += operations;
        // Only the first push since the writer last found the queue empty returns true; later
        // pushes land in the queue that the running drain loop takes next, so one drain is posted
        // per busy spell.
        const bool wake = !m_woken;
        m_woken = true;
        return wake;
    }
    int waiting()
    {
        QMutexLocker locker(&m_lock);
        return m_waiting.size();
    }
    // Everything queued, taken at once so the lock is held for a swap only;
    // none (and the writer counts as asleep) when nothing is.
    QVector<Operation> takeAll()
    {
        QMutexLocker locker(&m_lock);
        QVector<Operation> taken;
        taken.swap(m_waiting);
        // Clearing the flag under the same lock as push means a push that comes after this empty
        // take posts a new drain rather than waiting for one that has already ended.
        if (taken.isEmpty())
            m_woken = false;
        // Shared with the writer's copy, never changed: committed ones are
        // skipped by index rather than removed, which would copy the rest.
        m_inFlight = taken;
        m_inFlightFrom = 0;
        return taken;
    }
    void markDone(int count)
    {
        QMutexLocker locker(&m_lock);
        m_done += quint64(count);
        // The cursor advances over the committed writes, bounded by what was taken, and each
        // addition among them lowers its uuid's pending count.
        const int end = qMin(m_inFlightFrom + count, int(m_inFlight.size()));
        for (int i = m_inFlightFrom; i < end; ++i) {
            const Operation &operation = m_inFlight.at(i);
            if (operation.kind == Operation::Add) {
                const auto pending = m_pendingAdds.find(operation.message.uuid);
                // At zero the uuid is removed, so addPending answers false once every queued
                // addition of it is committed.
                if (pending != m_pendingAdds.end() && --pending.value() <= 0)
                    m_pendingAdds.erase(pending);
            }
        }
        m_inFlightFrom = end;
        // Wakes waitForAll, which compares the new count with its target.
        m_doneChanged.wakeAll();
    }
    // How many writes are committed: a read of the database and a look at
    // what is not, taken at the same count, see every write once at least.
    quint64 doneCount()
    {
        QMutexLocker locker(&m_lock);
        return m_done;
    }
    // Whether an addition of this uuid is queued and not committed yet.
    bool addPending(const QString &uuid)
    {
        QMutexLocker locker(&m_lock);
        return m_pendingAdds.contains(uuid);
    }
    // The writes not committed yet that touch a message, in order.
    QVector<Operation> pendingFor(const QString &uuid, quint64 *done)
    {
        QMutexLocker locker(&m_lock);
        *done = m_done;
        QVector<Operation> touching;
        const auto touches = [&uuid](const Operation &operation) {
            return (operation.kind == Operation::Add && operation.message.uuid == uuid) ||
                   (operation.kind == Operation::Update && operation.key == uuid) ||
                   operation.kind == Operation::MarkRead;
        };
        // The writer's uncommitted remainder first, then the waiting writes, which keeps the order
        // they will be applied in.
        std::copy_if(m_inFlight.cbegin() + m_inFlightFrom, m_inFlight.cend(),
                     std::back_inserter(touching), touches);
        std::copy_if(m_waiting.cbegin(), m_waiting.cend(), std::back_inserter(touching), touches);
        return touching;
    }
    bool waitForAll(int timeoutMs)
    {
        // The deadline is taken before the lock, so the time spent waiting for the lock counts
        // too.
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker locker(&m_lock);
        // Only the writes queued before this call are waited for; pushes that come during the wait
        // do not move the target.
        const quint64 target = m_queued;
        while (m_done < target) {
            // wait returns false at the deadline; the count is checked once more, since the last
            // commit may have reached the target just then.
            if (!m_doneChanged.wait(&m_lock, deadline))
                return m_done >= target;
        }
        return true;
    }

private:
    QMutex m_lock;
    QWaitCondition m_doneChanged;
    QVector<Operation> m_waiting;
    QVector<Operation> m_inFlight; // what the writer took, committed up to m_inFlightFrom
    int m_inFlightFrom = 0;
    // The uuids of the additions among them, looked up for every message received.
    QHash<QString, int> m_pendingAdds;
    quint64 m_queued = 0;
    quint64 m_done = 0;
    // True from the push that posted a drain until takeAll finds the queue empty.
    bool m_woken = false;
};

QString connectionName(const char *role, const void *owner)
{
    // The role and the owner's address in hex keep each store's read and write connection names
    // distinct, e.g. "kiv-store-write-" followed by the writer's address.
    return QStringLiteral("kiv-store-%1-%2").arg(QLatin1String(role)).arg(quintptr(owner), 0, 16);
}

QString errorOf(const QSqlQuery &query)
{
    return query.lastError().text();
}

} // namespace

// Owns the only write connection; lives on the thread "message store".
class MessageStore::Writer : public QObject
{
    Q_OBJECT
public:
    Writer(MessageStore *store, WriteQueue *queue) : m_store(store), m_queue(queue) {}

    bool open(const QString &file, const QString &legacyFile);
    void close();
    // Commits everything queued, in batches.
    void drain();

private:
    // Moves the log into the database when the writer has been idle long
    // enough, else looks again when it will have been.
    void checkpointWhenIdle();
    // Indexes a batch of the messages kept before the search index existed,
    // and comes back for the next until none is left.
    void catchUpSearch();

    using Announcement = std::function<void(MessageStore *)>;
    bool openDatabase(const QString &file, const QString &legacyFile);
    bool configure();
    bool prepareInsert();
    bool takeOver(const QString &legacyFile, int *count);
    bool settleInterrupted();
    void commitBatch(const Operation *batch, int count);
    bool apply(const Operation &operation, QVector<Announcement> *out, ChatMessages *added);
    // 1 inserted, 0 kept already (or unusable), -1 failed.
    int insert(const ChatMessage &message, qint64 *seq);
    bool update(const QString &uuid, const QVariantMap &changes, QVector<Announcement> *out);
    bool rememberPeers(const QVector<KnownPeer> &peers, bool keepUnnamed,
                       QVector<KnownPeer> *changed);
    bool saveGroup(const StoredGroup &group);
    bool readGroup(const QString &room, StoredGroup *group);
    bool exec(const QString &statement);
    // Appends the announcement of the additions gathered so far, if any.
    static void announceAdded(QVector<Announcement> *out, ChatMessages *added);
    void announce(QVector<Announcement> announcements);

    MessageStore *m_store;
    WriteQueue *m_queue;
    // Named from this writer's address when it is made, so the name is the same in open, exec and
    // close.
    QString m_connection = connectionName("write", this);
    QString m_error;
    std::unique_ptr<QSqlQuery> m_insert;
    QElapsedTimer m_sinceCommit;
    // Made in open, which runs on the writer's thread, so its timeout is delivered there; parented
    // to the writer and deleted in close.
    QTimer *m_idle = nullptr; // on the writer's thread, while open
};

struct MessageStore::Private
{
    QString account;
    QThread thread;
    WriteQueue queue;
    // Null whenever the store is not open; enqueue and saveDraft test it.
    Writer *writer = nullptr;
    QString readConnection;
    // The thread that called open; reader refuses the read connection on any other.
    QThread *readThread = nullptr;
    // Asked for every message received: prepared once per opening.
    std::unique_ptr<QSqlQuery> keptQuery;
    // The drafts saved since the opening: read back before they are committed.
    QHash<QString, QString> drafts;

    void enqueue(QVector<Operation> operations);
    // The reading connection; an invalid one (logged) on another thread.
    QSqlDatabase reader() const;
};

void MessageStore::Private::enqueue(QVector<Operation> operations)
{
    // While the store is closed, writes are logged with their count and dropped.
    if (!writer) {
        qWarning() << "message store: the history is not open;" << operations.size()
                   << "writes not kept";
        return;
    }
    // The writer was moved to the store's thread, so the posted lambda runs drain there, not on
    // the caller's thread.
    if (queue.push(std::move(operations))) {
        Writer *target = writer;
        QMetaObject::invokeMethod(
            target, [target] { target->drain(); }, Qt::QueuedConnection);
    }
}

// ---- the writer

bool MessageStore::Writer::exec(const QString &statement)
{
    // database(name, false) looks the connection up without opening it; every writer statement
    // goes through the same write connection.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (query.exec(statement))
        return true;
    m_error = errorOf(query);
    return false;
}

bool MessageStore::Writer::configure()
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next() ||
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        m_error = QStringLiteral("no write-ahead log: ") + errorOf(query);
        return false;
    }
    // In WAL mode a commit then waits for no disk sync; a power cut may
    // lose the last commits, never the database.
    return exec(QStringLiteral("PRAGMA synchronous = NORMAL")) &&
           exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(checkpointPages));
}

bool MessageStore::Writer::prepareInsert()
{
    // Prepared once per opening and reused for every insert; close resets it before the connection
    // is removed.
    m_insert = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
    // One mark for the seq plus one per message role: with three roles the values would read "?,
    // ?, ?, ?".
    const QString marks = QStringLiteral(", ?").repeated(HistorySchema::messageRoles().size());
    // OR IGNORE makes a row that conflicts with a unique key a no-op rather than an error; insert
    // reads that through numRowsAffected as kept already.
    if (m_insert->prepare(QStringLiteral("INSERT OR IGNORE INTO messages(%1) VALUES(?%2)")
                              .arg(HistorySchema::messageColumns(), marks)))
        return true;
    m_error = errorOf(*m_insert);
    return false;
}

bool MessageStore::Writer::open(const QString &file, const QString &legacyFile)
{
    const bool opened = openDatabase(file, legacyFile);
    if (!opened) {
        qWarning().noquote() << "message store: cannot open the history" << file << m_error;
        // close removes the half-opened connection, so a later open can add it again under the
        // same name.
        close();
        return false;
    }
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, &Writer::checkpointWhenIdle);
    // The search catch-up starts on the writer's event loop after open has returned, and its
    // batches alternate with drains.
    QTimer::singleShot(0, this, &Writer::catchUpSearch);
    return true;
}

bool MessageStore::Writer::openDatabase(const QString &file, const QString &legacyFile)
{
    // The folder and the file are made private before SQLite creates anything in them.
    if (!PrivateFolder::make(QFileInfo(file).path()) ||
        (!QFileInfo::exists(file) && !PrivateFolder::createFile(file))) {
        m_error = QStringLiteral("the file cannot be made");
        return false;
    }
    PrivateFolder::restrictFile(file);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(file);
    // A statement waits up to five seconds for a lock before failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    // A newer release's history is left exactly as it is, its journal mode too.
    if (HistorySchema::version(db) > HistorySchema::currentVersion()) {
        m_error = QStringLiteral("the history is of a newer release");
        return false;
    }
    if (!configure())
        return false;
    // The write-ahead log and its index are made with the file's mode; made sure.
    PrivateFolder::restrictFile(file + QStringLiteral("-wal"));
    PrivateFolder::restrictFile(file + QStringLiteral("-shm"));
    int previousVersion = 0;
    int taken = 0;
    // Upgrade, preparation and takeover share one transaction: a failure in any rolls them all
    // back, so no half-upgraded file is left behind.
    if (!db.transaction()) {
        m_error = db.lastError().text();
        return false;
    }
    // A previous version of 0 is read as a fresh database, the only case in which the earlier
    // release's history is copied in.
    if (!HistorySchema::upgrade(db, &previousVersion, &m_error) || !prepareInsert() ||
        (previousVersion == 0 && !takeOver(legacyFile, &taken)) || !db.commit()) {
        // m_error holds the reason a step gave; a failed commit leaves it empty, and the
        // database's error is used instead.
        if (m_error.isEmpty())
            m_error = db.lastError().text();
        db.rollback();
        return false;
    }
    if (taken > 0)
        qInfo().noquote() << "message store: took over" << taken
                          << "messages of the earlier release's history" << legacyFile;
    // Interrupted messages are settled in a transaction of their own, after the schema is in
    // place.
    return settleInterrupted();
}

void MessageStore::Writer::close()
{
    // The timer is deleted and the prepared insert released before the connection is removed.
    delete m_idle;
    m_idle = nullptr;
    m_insert.reset();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

// Within the opening transaction of a fresh database: the history of the
// earlier release, nothing of it changed, is copied in, and the database
// remembers that it was (taken over only once).
bool MessageStore::Writer::takeOver(const QString &legacyFile, int *count)
{
    QString outcome;
    if (!QFileInfo::exists(legacyFile)) {
        outcome = QStringLiteral("none");
    } else {
        LegacyHistory legacy(legacyFile);
        QString why;
        if (!legacy.open(&why)) {
            qWarning().noquote() << "message store: the earlier release's history" << legacyFile
                                 << "is unreadable, left as it is; the history starts empty:"
                                 << why;
            outcome = QStringLiteral("unreadable: ") + why;
        } else {
            // Each legacy message keeps its earlier seq, so the copied rows keep their order and
            // numbers; only rows actually inserted are counted.
            bool written = legacy.forEachMessage([this, count](const ChatMessage &message) {
                qint64 seq = message.seq;
                const int inserted = insert(message, &seq);
                *count += inserted > 0 ? 1 : 0;
                // A failed insert ends the reading, and forEachMessage then returns false.
                return inserted >= 0;
            });
            // The peers that changed are not announced during takeover; keepUnnamed lets peers
            // without a name through.
            QVector<KnownPeer> unused;
            written = written && rememberPeers(legacy.peers(), true, &unused);
            // Once a step has failed, && skips the remaining saveGroup calls.
            for (const StoredGroup &group : legacy.groups())
                written = written && saveGroup(group);
            // False fails the opening transaction in openDatabase, which rolls back everything
            // copied so far.
            if (!written)
                return false;
            outcome = QStringLiteral("taken: %1 messages").arg(*count);
        }
    }
    // The outcome is recorded in every case, "none" and "unreadable: …" included, within the
    // opening transaction.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO store_facts(name, value) VALUES(?, ?)"));
    query.addBindValue(QStringLiteral("earlier-release-history"));
    query.addBindValue(outcome);
    if (!query.exec()) {
        m_error = errorOf(query);
        return false;
    }
    return true;
}

// Transfers under way when the client stopped cannot resume, nor can
// messages that waited for the connection or for the server's acknowledgement:
// shown as failed, to be tried again.
bool MessageStore::Writer::settleInterrupted()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    bool ok = db.transaction();
    // Every status from None up to StatusCount is mapped through afterRestart; statuses it leaves
    // as they are need no statement.
    for (int status = MessageStatus::None; ok && status < MessageStatus::StatusCount; ++status) {
        const auto after = MessageStatus::afterRestart(MessageStatus::Status(status));
        if (after == status)
            continue;
        QSqlQuery query(db);
        // Only a message that waited gets a reason: it may never have been sent.
        query.prepare(
            after == MessageStatus::Failed
                ? QStringLiteral("UPDATE messages SET state = ?, reason = ? WHERE state = ?")
                : QStringLiteral("UPDATE messages SET state = ? WHERE state = ?"));
        // The new state's name is bound first, then the reason for Failed only, then the old
        // state's name, matching the order of the placeholders in the chosen statement.
        query.addBindValue(MessageStatus::name(after));
        if (after == MessageStatus::Failed)
            query.addBindValue(MessageStatus::interruptedReason());
        query.addBindValue(MessageStatus::name(status));
        ok = query.exec();
        if (!ok)
            m_error = errorOf(query);
    }
    // All the status changes are committed together or rolled back together.
    ok = ok && db.commit();
    if (!ok)
        db.rollback();
    return ok;
}

void MessageStore::Writer::drain()
{
    for (;;) {
        // Before the first commit the spacing counts as already elapsed, so the first write goes
        // out at once.
        const qint64 since = m_sinceCommit.isValid() ? m_sinceCommit.elapsed() : commitSpacingMs;
        if (since < commitSpacingMs && m_queue->waiting() < gatheredEnough)
            QThread::msleep(ulong(commitSpacingMs - since));
        // Everything queued is taken in one swap under the lock; pushes that come while it is
        // being committed are picked up on the next pass of the loop.
        const QVector<Operation> taken = m_queue->takeAll();
        if (taken.isEmpty()) {
            // Nothing left: the idle checkpoint is armed unless it is already counting down, and
            // drain ends until the next push posts it again.
            if (m_idle && !m_idle->isActive())
                m_idle->start(idleCheckpointMs);
            return;
        }
        // For example, 2500 taken writes go out as three transactions of 1000, 1000 and 500, each
        // marked done once committed.
        for (int at = 0; at < taken.size(); at += batchLimit) {
            const int count = qMin(batchLimit, taken.size() - at);
            commitBatch(taken.constData() + at, count);
            // The batch is counted done whether it was committed or reported through writeFailed,
            // so waitForAll and the pending counts move on either way.
            m_queue->markDone(count);
        }
        // The spacing and the idle time are both measured from the end of the last commit.
        m_sinceCommit.start();
    }
}

void MessageStore::Writer::checkpointWhenIdle()
{
    const qint64 idle = m_sinceCommit.isValid() ? m_sinceCommit.elapsed() : idleCheckpointMs;
    if (idle < idleCheckpointMs) {
        // Not idle long enough yet: the timer is set for the rest, e.g. 700 ms when the last
        // commit was 300 ms ago.
        m_idle->start(int(idleCheckpointMs - idle));
        return;
    }
    // Passive: readers are never kept waiting; what they still read stays
    // in the log for the next time.
    if (!exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
        qWarning().noquote() << "message store: the log was not moved into the history:" << m_error;
}

void MessageStore::Writer::catchUpSearch()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // Once the store is closed the chain of catch-up batches stops.
    if (!db.isOpen())
        return;
    bool done = false;
    m_error.clear();
    // catchUp indexes up to catchUpBatch earlier messages and sets done when none is left; each
    // batch is one transaction.
    if (!db.transaction() || !SearchIndex::catchUp(db, catchUpBatch, &done, &m_error) ||
        !db.commit()) {
        db.rollback();
        qWarning().noquote() << "message store: earlier messages were not indexed for search:"
                             << (m_error.isEmpty() ? db.lastError().text() : m_error);
        return;
    }
    // A catch-up batch counts as a commit, both for the spacing of drains and for the idle
    // checkpoint.
    m_sinceCommit.start();
    if (!done)
        QTimer::singleShot(0, this, &Writer::catchUpSearch);
}

void MessageStore::Writer::commitBatch(const Operation *batch, int count)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QVector<Announcement> announcements;
    ChatMessages added;
    m_error.clear();
    // A closed connection makes the batch fail at once and be reported through writeFailed.
    bool ok = db.isOpen() && db.transaction();
    for (int i = 0; ok && i < count; ++i)
        ok = apply(batch[i], &announcements, &added);
    // Additions still gathered at the end of the batch are announced last, after every earlier
    // announcement.
    announceAdded(&announcements, &added);
    ok = ok && db.commit();
    if (!ok) {
        const QString reason = QStringLiteral("%1 changes of the history could not be kept: %2")
                                   .arg(count)
                                   .arg(m_error.isEmpty() ? db.lastError().text() : m_error);
        db.rollback();
        qWarning().noquote() << "message store:" << reason;
        // On failure, all gathered announcements give way to a single writeFailed, so nothing that
        // was rolled back is announced.
        announcements = {[reason](MessageStore *store) { emit store->writeFailed(reason); }};
    }
    announce(std::move(announcements));
}

void MessageStore::Writer::announce(QVector<Announcement> announcements)
{
    if (announcements.isEmpty())
        return;
    MessageStore *store = m_store;
    // One queued call per commit: its announcements are emitted on the store's thread in the order
    // they were made, and each commit's come after the previous commit's.
    QMetaObject::invokeMethod(
        store,
        [store, announcements = std::move(announcements)] {
            for (const Announcement &announcement : announcements)
                announcement(store);
        },
        Qt::QueuedConnection);
}

void MessageStore::Writer::announceAdded(QVector<Announcement> *out, ChatMessages *added)
{
    if (added->isEmpty())
        return;
    // Moved out and then cleared, so the caller's list is empty and usable for the next run of
    // additions.
    const ChatMessages messages = std::move(*added);
    added->clear();
    out->append([messages](MessageStore *store) { emit store->messagesAdded(messages); });
}

// Applies one operation in the open transaction; what it changed is appended
// to `out` in order, consecutive additions gathered in `added` so that they
// are announced together.
bool MessageStore::Writer::apply(const Operation &operation, QVector<Announcement> *out,
                                 ChatMessages *added)
{
    // Any other kind closes the current run of additions, which keeps signals in order: Add, Add,
    // Update, Add announce two messages, then the update, then one message.
    if (operation.kind != Operation::Add)
        announceAdded(out, added);
    switch (operation.kind) {
    case Operation::Add: {
        ChatMessage message = operation.message;
        // A seq of 0 makes insert bind NULL, and the seq the database gives comes back into the
        // message that is announced.
        message.seq = 0;
        const int inserted = insert(message, &message.seq);
        if (inserted > 0)
            added->append(message);
        // A message kept already (0) does not fail the batch, it is just not announced.
        return inserted >= 0;
    }
    case Operation::Update:
        return update(operation.key, operation.changes, out);
    case Operation::MarkRead: {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.prepare(
            QStringLiteral("UPDATE messages SET unread = 0 WHERE peer = ? AND unread = 1"));
        query.addBindValue(operation.key);
        if (!query.exec()) {
            m_error = errorOf(query);
            return false;
        }
        // peerRead is announced only when some message actually was unread.
        if (query.numRowsAffected() > 0) {
            const QString peer = operation.key;
            out->append([peer](MessageStore *store) { emit store->peerRead(peer); });
        }
        return true;
    }
    case Operation::RememberPeers: {
        QVector<KnownPeer> changed;
        if (!rememberPeers(operation.peers, false, &changed))
            return false;
        if (!changed.isEmpty())
            out->append([changed](MessageStore *store) { emit store->peersRemembered(changed); });
        return true;
    }
    case Operation::SaveGroup: {
        const StoredGroup group = operation.group;
        if (!saveGroup(group))
            return false;
        out->append([group](MessageStore *store) { emit store->groupSaved(group); });
        return true;
    }
    case Operation::SaveDraft: {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        // An empty text deletes the peer's draft rather than storing an empty one.
        query.prepare(
            operation.text.isEmpty()
                ? QStringLiteral("DELETE FROM drafts WHERE peer = ?")
                : QStringLiteral("INSERT OR REPLACE INTO drafts(peer, text) VALUES(?, ?)"));
        query.addBindValue(operation.key);
        if (!operation.text.isEmpty())
            query.addBindValue(operation.text);
        if (query.exec())
            return true;
        m_error = errorOf(query);
        return false;
    }
    case Operation::SetGroupSeen: {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.prepare(
            QStringLiteral("UPDATE groups SET seen = ? WHERE room = ? AND seen IS NOT ?"));
        query.addBindValue(operation.seconds);
        query.addBindValue(operation.key);
        query.addBindValue(operation.seconds);
        if (!query.exec()) {
            m_error = errorOf(query);
            return false;
        }
        StoredGroup group;
        // The group is read back so the announcement carries the whole stored row, not only its
        // new seen value.
        if (query.numRowsAffected() > 0 && readGroup(operation.key, &group))
            out->append([group](MessageStore *store) { emit store->groupSaved(group); });
        return true;
    }
    }
    // Reached only by a kind the switch does not handle, which fails the batch.
    return false;
}

int MessageStore::Writer::insert(const ChatMessage &message, qint64 *seq)
{
    // Returning 0 rather than -1 leaves such a message out without failing the batch or the
    // takeover.
    if (message.uuid.isEmpty() || message.peerId.isEmpty()) {
        qWarning().noquote() << "message store: a message without uuid or peer is not kept"
                             << message.uuid << message.peerId;
        return 0;
    }
    // The seq is bound first, as the column list begins with it; a null seq lets the database
    // choose one, which lastInsertId then reads.
    m_insert->addBindValue(*seq > 0 ? QVariant(*seq) : QVariant(QVariant::LongLong));
    HistorySchema::bindMessage(*m_insert, message);
    if (!m_insert->exec()) {
        m_error = errorOf(*m_insert);
        return -1;
    }
    // No row affected: the row was ignored as a conflict, and nothing is indexed.
    if (m_insert->numRowsAffected() <= 0)
        return 0;
    *seq = m_insert->lastInsertId().toLongLong();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // The search index is updated in the same transaction; a failure there counts as a failed
    // insert.
    return SearchIndex::add(db, *seq, SearchIndex::termsOf(message), &m_error) ? 1 : -1;
}

bool MessageStore::Writer::update(const QString &uuid, const QVariantMap &changes,
                                  QVector<Announcement> *out)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT %1 FROM messages WHERE uuid = ?")
                      .arg(HistorySchema::messageColumns()));
    query.addBindValue(uuid);
    if (!query.exec()) {
        m_error = errorOf(query);
        return false;
    }
    // An update of a message that is not kept succeeds with nothing changed and nothing announced.
    if (!query.next())
        return true; // not kept: nothing to change, nothing to announce
    const ChatMessage before = HistorySchema::messageAt(query);
    // finish ends the SELECT before the same query object is prepared for the UPDATE.
    query.finish();
    ChatMessage after = before;
    if (!after.apply(changes))
        return true;
    const QVariantMap was = before.toMap();
    const QVariantMap now = after.toMap();
    QVariantMap changed;
    // Only roles whose value really changed are written and announced: setting a status to the
    // value it already has leaves it out.
    for (const QString &role : HistorySchema::messageRoles()) {
        if (was.value(role) != now.value(role))
            changed.insert(role, now.value(role));
    }
    QStringList sets;
    for (auto i = changed.cbegin(); i != changed.cend(); ++i)
        sets << HistorySchema::columnOf(i.key()) + QStringLiteral(" = ?");
    query.prepare(QStringLiteral("UPDATE messages SET %1 WHERE seq = ?")
                      .arg(sets.join(QStringLiteral(", "))));
    // Bound in the order of `changed`, as the columns were named.
    for (auto i = changed.cbegin(); i != changed.cend(); ++i)
        query.addBindValue(HistorySchema::boundValue(i.value()));
    // The row is addressed by the seq read above, bound after the changed values for the WHERE
    // clause.
    query.addBindValue(before.seq);
    if (!query.exec()) {
        m_error = errorOf(query);
        return false;
    }
    // A status change (the most common) leaves the search terms alone.
    if (SearchIndex::termsUse(changed)) {
        const QString terms = SearchIndex::termsOf(before);
        const QString newTerms = SearchIndex::termsOf(after);
        // The index is touched only when the terms differ and the index already holds this seq;
        // messages the catch-up has not reached yet are indexed later with their new terms.
        if (terms != newTerms && SearchIndex::holds(db, before.seq) &&
            (!SearchIndex::remove(db, before.seq, terms, &m_error) ||
             !SearchIndex::add(db, before.seq, newTerms, &m_error)))
            return false;
    }
    // The peer comes from the stored row, so MessageModel can filter updates without a lookup.
    const QString peer = before.peerId;
    out->append([uuid, peer, changed](MessageStore *store) {
        emit store->messageUpdated(uuid, peer, changed);
    });
    return true;
}

// Peers whose name or organisation changed are written and listed in
// `changed`; a peer without a name is only kept when taking an earlier
// release's history over.
bool MessageStore::Writer::rememberPeers(const QVector<KnownPeer> &peers, bool keepUnnamed,
                                         QVector<KnownPeer> *changed)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // The conflict clause updates only when name or org differ, so an unchanged peer affects no
    // row and is not listed as changed.
    query.prepare(QStringLiteral(
        "INSERT INTO peers(peer, name, org) VALUES(?, ?, ?) ON CONFLICT(peer) DO UPDATE SET"
        " name = excluded.name, org = excluded.org"
        " WHERE name IS NOT excluded.name OR org IS NOT excluded.org"));
    for (const KnownPeer &peer : peers) {
        // Without a peer id nothing is written; without a name only when keepUnnamed is set.
        if (peer.peerId.isEmpty() || (peer.name.isEmpty() && !keepUnnamed))
            continue;
        query.addBindValue(peer.peerId);
        // A null name or organisation is written as an empty string.
        query.addBindValue(peer.name.isNull() ? QStringLiteral("") : peer.name);
        query.addBindValue(peer.org.isNull() ? QStringLiteral("") : peer.org);
        if (!query.exec()) {
            m_error = errorOf(query);
            return false;
        }
        if (query.numRowsAffected() > 0)
            changed->append(peer);
    }
    return true;
}

bool MessageStore::Writer::saveGroup(const StoredGroup &group)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // OR REPLACE overwrites the whole row of a room already saved.
    query.prepare(
        QStringLiteral("INSERT OR REPLACE INTO groups(room, name, members, owner, joined, seen)"
                       " VALUES(?, ?, ?, ?, ?, ?)"));
    query.addBindValue(group.room.isNull() ? QStringLiteral("") : group.room);
    query.addBindValue(group.name.isNull() ? QStringLiteral("") : group.name);
    // Members are stored comma-joined, the form LegacyHistory::groups splits again.
    query.addBindValue(group.members.join(QLatin1Char(',')));
    query.addBindValue(group.owner.isNull() ? QStringLiteral("") : group.owner);
    query.addBindValue(group.joined ? 1 : 0);
    query.addBindValue(group.seen);
    if (query.exec())
        return true;
    m_error = errorOf(query);
    return false;
}

bool MessageStore::Writer::readGroup(const QString &room, StoredGroup *group)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(
        QStringLiteral("SELECT %1 FROM groups WHERE room = ?").arg(HistorySchema::groupColumns()));
    query.addBindValue(room);
    if (!query.exec() || !query.next())
        return false;
    *group = HistorySchema::groupAt(query);
    return true;
}

// ---- the store

MessageStore::MessageStore(QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    // Registered so these types can be carried by the signals emitted from queued announcements.
    qRegisterMetaType<ChatMessage>("ChatMessage");
    qRegisterMetaType<ChatMessages>("ChatMessages");
    qRegisterMetaType<KnownPeer>("KnownPeer");
    qRegisterMetaType<QVector<KnownPeer>>("QVector<KnownPeer>");
    qRegisterMetaType<StoredGroup>("StoredGroup");
    // The writer's thread is named "message store".
    d->thread.setObjectName(QStringLiteral("message store"));
}

MessageStore::~MessageStore()
{
    close();
}

QString MessageStore::databaseFile(const QString &account)
{
    return LocalPaths::historyFile(account);
}

QString MessageStore::legacyDatabaseFile(const QString &account)
{
    return LocalPaths::legacyHistoryFile(account);
}

bool MessageStore::open(const QString &account)
{
    // Opening again first closes whatever was open, draining its queue.
    close();
    if (account.isEmpty())
        return false;
    // The thread starts before the writer is moved there and its open is invoked, since a blocking
    // queued call needs a running event loop on the other side.
    d->thread.start();
    d->writer = new Writer(this, &d->queue);
    d->writer->moveToThread(&d->thread);
    bool opened = false;
    const QString file = databaseFile(account);
    const QString legacyFile = legacyDatabaseFile(account);
    // The writer opens on its own thread while this one waits; the lambda captures by reference,
    // which holds because the call blocks until it returns.
    QMetaObject::invokeMethod(
        d->writer, [&] { opened = d->writer->open(file, legacyFile); },
        Qt::BlockingQueuedConnection);
    if (opened) {
        d->readConnection = connectionName("read", this);
        // Reads are bound to this thread: reader refuses the connection on any other.
        d->readThread = QThread::currentThread();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->readConnection);
        db.setDatabaseName(file);
        // The read connection is read-only and waits up to one second for a lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        opened = db.open();
        if (!opened)
            qWarning().noquote() << "message store: cannot read the history"
                                 << db.lastError().text();
    }
    if (opened)
        d->account = account;
    else
        close();
    return opened;
}

void MessageStore::close()
{
    if (!d->writer)
        return;
    Writer *writer = d->writer;
    // Blocking: the queue is committed and the connection closed before the thread is stopped and
    // the writer deleted.
    QMetaObject::invokeMethod(
        writer,
        [writer] {
            writer->drain();
            writer->close();
        },
        Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
    delete writer;
    d->writer = nullptr;
    // The prepared kept-query is released before its connection is removed.
    d->keptQuery.reset();
    if (!d->readConnection.isEmpty()) {
        QSqlDatabase::database(d->readConnection, false).close();
        QSqlDatabase::removeDatabase(d->readConnection);
        d->readConnection.clear();
    }
    d->account.clear();
    d->drafts.clear();
    // What the last commits announce reaches the receivers before the close returns.
    if (QThread::currentThread() == thread())
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool MessageStore::isOpen() const
{
    // The account is set only on a successful open and cleared by close.
    return !d->account.isEmpty();
}

QString MessageStore::account() const
{
    return d->account;
}

// ---- writes

namespace {

Operation operationOf(Operation::Kind kind, const QString &key = QString())
{
    Operation operation;
    operation.kind = kind;
    operation.key = key;
    return operation;
}

} // namespace

void MessageStore::add(const ChatMessage &message)
{
    Operation operation = operationOf(Operation::Add);
    operation.message = message;
    d->enqueue({operation});
}

void MessageStore::add(const ChatMessages &messages)
{
    QVector<Operation> operations;
    operations.reserve(messages.size());
    for (const ChatMessage &message : messages) {
        operations.append(operationOf(Operation::Add));
        operations.last().message = message;
    }
    d->enqueue(std::move(operations));
}

void MessageStore::update(const QString &uuid, const QVariantMap &changes)
{
    Operation operation = operationOf(Operation::Update, uuid);
    operation.changes = changes;
    d->enqueue({operation});
}

void MessageStore::markRead(const QString &peerId)
{
    d->enqueue({operationOf(Operation::MarkRead, peerId)});
}

void MessageStore::rememberPeers(const QVector<KnownPeer> &peers)
{
    Operation operation = operationOf(Operation::RememberPeers);
    operation.peers = peers;
    d->enqueue({operation});
}

void MessageStore::saveGroup(const StoredGroup &group)
{
    Operation operation = operationOf(Operation::SaveGroup, group.room);
    operation.group = group;
    d->enqueue({operation});
}

void MessageStore::saveDraft(const QString &peerId, const QString &text)
{
    // A draft is only saved while open and for a peer.
    if (!d->writer || peerId.isEmpty())
        return;
    const auto saved = d->drafts.constFind(peerId);
    // Text equal to what was last saved is not queued again.
    if (saved != d->drafts.constEnd() && *saved == text)
        return;
    // The cache lets draft() answer with this text before the writer has committed it.
    d->drafts.insert(peerId, text);
    Operation operation = operationOf(Operation::SaveDraft, peerId);
    operation.text = text;
    d->enqueue({operation});
}

QString MessageStore::draft(const QString &peerId) const
{
    const auto saved = d->drafts.constFind(peerId);
    if (saved != d->drafts.constEnd())
        return *saved;
    const QSqlDatabase db = d->reader();
    if (!db.isOpen())
        return QString();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT text FROM drafts WHERE peer = ?"));
    query.addBindValue(peerId);
    // A peer without a draft, or a failed read, gives a null string.
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

void MessageStore::setGroupSeen(const QString &room, double seconds)
{
    Operation operation = operationOf(Operation::SetGroupSeen, room);
    operation.seconds = seconds;
    d->enqueue({operation});
}

bool MessageStore::flush(int timeoutMs)
{
    if (!d->writer)
        return true;
    // Waits only for the writes queued before the call; true when they were all committed within
    // the timeout.
    const bool done = d->queue.waitForAll(timeoutMs);
    // On the store's thread, the announcements of those commits are delivered before flush
    // returns.
    if (QThread::currentThread() == thread())
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return done;
}

// ---- reads

QSqlDatabase MessageStore::Private::reader() const
{
    if (readConnection.isEmpty())
        return QSqlDatabase();
    // A read from any thread but the one that opened the store gets an invalid connection and a
    // warning.
    if (QThread::currentThread() != readThread) {
        qWarning() << "message store: read from a thread other than the one that opened it";
        return QSqlDatabase();
    }
    return QSqlDatabase::database(readConnection, false);
}

namespace {

ChatMessages messagesOf(QSqlQuery &query, bool newestFirst)
{
    ChatMessages messages;
    if (!query.exec()) {
        qWarning().noquote() << "message store: read failed:" << errorOf(query);
        return messages;
    }
    while (query.next())
        messages.append(HistorySchema::messageAt(query));
    // Rows come newest first so that LIMIT keeps the newest; reversing gives rising seq: seqs 10,
    // 9, 8 are returned as 8, 9, 10.
    if (newestFirst)
        std::reverse(messages.begin(), messages.end());
    return messages;
}

} // namespace

ChatMessages MessageStore::latest(const QString &peerId, int limit) const
{
    // The largest qint64 as the cursor: every kept seq is below it, so the newest page comes.
    return before(peerId, std::numeric_limits<qint64>::max(), limit);
}

ChatMessages MessageStore::before(const QString &peerId, qint64 seq, int limit) const
{
    const QSqlDatabase db = d->reader();
    // A closed store or a limit of 0 or less gives no rows.
    if (!db.isOpen() || limit <= 0)
        return {};
    QSqlQuery query(db);
    // Strictly below the cursor, so the first row already shown is not read again.
    query.prepare(QStringLiteral("SELECT %1 FROM messages WHERE peer = ? AND seq < ?"
                                 " ORDER BY seq DESC LIMIT ?")
                      .arg(HistorySchema::messageColumns()));
    query.addBindValue(peerId);
    query.addBindValue(seq);
    query.addBindValue(limit);
    return messagesOf(query, true);
}

ChatMessages MessageStore::search(const QString &query, const QString &peerId, int limit) const
{
    const QSqlDatabase db = d->reader();
    if (!db.isOpen() || limit <= 0)
        return {};
    const QVector<qint64> seqs = SearchIndex::find(db, query, peerId, limit);
    if (seqs.isEmpty())
        return {};
    QStringList numbers;
    for (const qint64 seq : seqs)
        numbers << QString::number(seq);
    QSqlQuery rows(db);
    // The seqs are written into the statement as digits from QString::number; rows come newest
    // first.
    rows.prepare(QStringLiteral("SELECT %1 FROM messages WHERE seq IN (%2) ORDER BY seq DESC")
                     .arg(HistorySchema::messageColumns(), numbers.join(QLatin1Char(','))));
    return messagesOf(rows, false);
}

ChatMessage MessageStore::find(const QString &uuid) const
{
    const QSqlDatabase db = d->reader();
    if (!db.isOpen())
        return {};
    // The committed row, then what is on its way to it. Writes committed
    // between the two looks would be missed: the look is taken again then.
    for (;;) {
        // If the done count moves between this read and pendingFor, a batch was committed between
        // the two looks and the loop reads again: 5 before and 6 after means one more pass.
        const quint64 before = d->queue.doneCount();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT %1 FROM messages WHERE uuid = ?")
                          .arg(HistorySchema::messageColumns()));
        query.addBindValue(uuid);
        const ChatMessages found = messagesOf(query, false);
        ChatMessage message = found.isEmpty() ? ChatMessage() : found.first();
        quint64 after = 0;
        const QVector<Operation> pending = d->queue.pendingFor(uuid, &after);
        if (after != before)
            continue;
        for (const Operation &operation : pending) {
            // A pending addition counts only if no committed row was found; a pending update
            // applies only to a message found; a pending mark-read clears unread only for this
            // message's peer.
            if (operation.kind == Operation::Add && message.uuid.isEmpty())
                message = operation.message;
            else if (operation.kind == Operation::Update && !message.uuid.isEmpty())
                message.apply(operation.changes);
            else if (operation.kind == Operation::MarkRead && message.peerId == operation.key)
                message.unread = false;
        }
        return message;
    }
}

bool MessageStore::contains(const QString &uuid) const
{
    // The queue first: an addition committed after this look is in the
    // database by the next one.
    if (d->queue.addPending(uuid))
        return true;
    const QSqlDatabase db = d->reader();
    if (!db.isOpen())
        return false;
    // Prepared on first use after an opening and reused for every call; close resets it.
    if (!d->keptQuery) {
        d->keptQuery = std::make_unique<QSqlQuery>(db);
        d->keptQuery->prepare(QStringLiteral("SELECT 1 FROM messages WHERE uuid = ?"));
    }
    QSqlQuery &query = *d->keptQuery;
    query.addBindValue(uuid);
    // The values are bound afresh on every call, and finish ends the statement so the next call
    // can run it again.
    const bool kept = query.exec() && query.next();
    query.finish();
    return kept;
}

QVector<ConversationEntry> MessageStore::conversations() const
{
    QVector<ConversationEntry> entries;
    const QSqlDatabase db = d->reader();
    if (!db.isOpen())
        return entries;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Each conversation row is joined to its last message for the preview, and to the peer's name
    // when one is known; newest conversation first.
    if (!query.exec(QStringLiteral(
            "SELECT c.peer, p.name, p.org, m.kind, m.text, m.send_time, c.last_seq, c.unread"
            " FROM conversations c JOIN messages m ON m.seq = c.last_seq"
            " LEFT JOIN peers p ON p.peer = c.peer ORDER BY c.last_seq DESC"))) {
        qWarning().noquote() << "message store: read failed:" << errorOf(query);
        return entries;
    }
    while (query.next()) {
        ConversationEntry entry;
        entry.peerId = query.value(0).toString();
        entry.name = query.value(1).toString();
        entry.org = query.value(2).toString();
        entry.kind = query.value(3).toString();
        entry.text = query.value(4).toString();
        bool ok = false;
        const double sendTime = query.value(5).toDouble(&ok);
        // A send time that is not a number, or is infinite, shows as 0.
        entry.sendTime = ok && qIsFinite(sendTime) ? sendTime : 0;
        entry.seq = query.value(6).toLongLong();
        entry.unread = query.value(7).toInt();
        entries.append(entry);
    }
    return entries;
}

int MessageStore::unreadTotal() const
{
    const QSqlDatabase db = d->reader();
    if (!db.isOpen())
        return 0;
    QSqlQuery query(db);
    // COALESCE makes a history without conversations give 0 rather than NULL.
    if (!query.exec(QStringLiteral("SELECT COALESCE(SUM(unread), 0) FROM conversations")) ||
        !query.next())
        return 0;
    return query.value(0).toInt();
}

QVector<KnownPeer> MessageStore::peers() const
{
    QVector<KnownPeer> peers;
    const QSqlDatabase db = d->reader();
    if (!db.isOpen())
        return peers;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT peer, name, org FROM peers ORDER BY peer")))
        return peers;
    while (query.next())
        peers.append(
            {query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    return peers;
}

QVector<StoredGroup> MessageStore::groups() const
{
    QVector<StoredGroup> groups;
    const QSqlDatabase db = d->reader();
    if (!db.isOpen())
        return groups;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT %1 FROM groups ORDER BY room")
                        .arg(HistorySchema::groupColumns())))
        return groups;
    while (query.next())
        groups.append(HistorySchema::groupAt(query));
    return groups;
}

#include "messagestore.moc"
