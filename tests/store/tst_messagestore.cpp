// The message store: writes queued and announced once committed, reads while
// the writer works, the conversation list, the takeover of the histories
// earlier releases kept (tests/store/data, made by make-legacy-history.sh),
// and the files' modes.
// ctest-labels: threaded
#include "store/messagestore.h"
#include "temporaryhome.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// Adjacent string literals are joined at compile time, so KIV_SOURCE_DIR must expand to a string
// literal; the trailing slash lets callers append a fixture's bare name.
const QString dataFolder = QStringLiteral(KIV_SOURCE_DIR "/tests/store/data/");

// Builds a received text message for a peer with a fixed send time and status, so that tests can
// compare whole maps after the store adds only its sequence number.
ChatMessage message(const QString &uuid, const QString &peer, const QString &text = QString(),
                    bool unread = false)
{
    ChatMessage m;
    m.uuid = uuid;
    m.peerId = peer;
    m.kind = QStringLiteral("text");
    // Only a null text is replaced. message("kept", "bob") gets "words of kept", which the update
    // rows rely on, while an explicit empty string stays empty.
    m.text = text.isNull() ? QStringLiteral("words of ") + uuid : text;
    m.sendTime = 1700000000;
    m.status = QStringLiteral("received");
    m.unread = unread;
    return m;
}

// Gives the SHA-256 of a file's bytes, used to prove that the store left a file untouched. An
// unopenable file yields a fixed marker instead, so two missing files compare equal.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The names of this process's threads, as the system shows them.
QStringList threadNames()
{
    QStringList names;
    // On Linux each thread of the process has a directory here whose comm file holds its name
    // followed by a newline, which trimmed() removes.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// Returns the permission bits of a path, or -1 when stat fails, so a missing file never matches an
// expected mode.
int modeOf(const QString &path)
{
    struct stat info;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits,
    // so a directory with mode 0700 compares equal to 0700.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A connection of the test's own to a history file, beside the store's.
class DirectDatabase
{
public:
    // m_name is set by its default initializer before this body runs, so the connection is
    // registered under it. A file that fails to open is caught later, when value() or exec()
    // report the error.
    explicit DirectDatabase(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        // With a ten-second busy timeout this connection waits for the store's writer to release
        // its lock instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        db.open();
    }
    // Closes and unregisters the named connection so the next DirectDatabase can reuse the same
    // name. Tests scope each instance so that only one exists at a time.
    ~DirectDatabase()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // Returns the first column of the first row. A failed statement, or one with no row, yields a
    // "<failed: …>" string carrying the error text, so a comparison fails and shows why.
    QVariant value(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        if (!query.exec(statement) || !query.next())
            return QStringLiteral("<failed: %1>").arg(query.lastError().text());
        return query.value(0);
    }
    // Runs a statement whose result is not needed, logging the statement and the error on failure
    // and returning whether it succeeded.
    bool exec(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        const bool ok = query.exec(statement);
        if (!ok)
            qWarning().noquote() << statement << query.lastError().text();
        return ok;
    }

private:
    // A single fixed connection name: two live instances would share it, which is why every use is
    // confined to a block or a function's end.
    QString m_name = QStringLiteral("test-direct");
};

} // namespace

// Each slot checks one behaviour of MessageStore against a fresh account, and therefore fresh
// history files. init and cleanup run around every slot and every data row.
class TestMessageStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addAnnouncesTheCommittedMessages();
    void aKeptUuidIsNotAddedAgain();
    void containsSeesQueuedAndKept();
    void update_data();
    void update();
    void markReadAnnouncesOnlyAChange();
    void announcementsFollowTheWritesOrder();
    void aBurstIsAnnouncedInSteps();
    void messagesAddedOneByOneGatherBetweenCommits();
    void pagingOverALongConversation();
    void conversationsAndUnreadCounts();
    void peersAndGroups();
    void hostileTextIsKeptAsText();
    void draftsAreKeptPerChat();

    void takesOverTheCurrentRelease_data();
    void takesOverTheCurrentRelease();
    void takesOverAnOlderShape();
    void takesOverAHistoryWithoutPeersOrGroups();
    void anUnreadableEarlierHistoryIsLeftAlone();
    void takeoverHappensOnce();
    void settlesWhatCannotResumeAtOpen();
    void upgradesTheFirstSchema();
    void refusesAHistoryOfANewerRelease();

    void aFailedWriteIsAnnouncedAndNothingOfIt();
    void readsWhileTheWriterCommitsABurst();
    void closeAndReopenKeepEverything();
    void aQuietWriterMovesTheLogIntoTheDatabase();
    void writesOnAThreadOfItsOwn();
    void filesArePrivateAndNamedByHash();

private:
    void openStore();
    void copyLegacy(const QString &fixture);
    // The account whose history files the current slot works on. Some slots replace it before
    // opening.
    QString m_account;
    // Owned here so cleanup can destroy the store, together with its writer, after every slot or
    // row.
    std::unique_ptr<MessageStore> m_store;
    // Counts init calls so that each slot and data row gets an account name, and therefore history
    // files, of its own.
    int m_accounts = 0;
};

void TestMessageStore::init()
{
    m_account = QStringLiteral("user%1@oa.example").arg(++m_accounts);
    m_store = std::make_unique<MessageStore>();
}

void TestMessageStore::cleanup()
{
    // Destroying the store closes it, so nothing queued by one slot is still being written when
    // the next begins.
    m_store.reset();
}

// Each check's return only leaves this helper; the failure is still recorded against the slot that
// called it.
void TestMessageStore::openStore()
{
    QVERIFY(m_store->open(m_account));
    QVERIFY(m_store->isOpen());
    QCOMPARE(m_store->account(), m_account);
}

// Places a fixture pair where the store looks for an earlier release's history: the SQLite file
// under the legacy name, plus an ini file beside it.
void TestMessageStore::copyLegacy(const QString &fixture)
{
    const QString target = MessageStore::legacyDatabaseFile(m_account);
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    QVERIFY(QFile::copy(dataFolder + fixture + QStringLiteral(".sqlite"), target));
    // The legacy name ends in "sqlite", six characters, so dropping them keeps the dot:
    // "abc.sqlite" becomes "abc.ini".
    QVERIFY(QFile::copy(dataFolder + fixture + QStringLiteral(".ini"),
                        target.left(target.size() - 6) + QStringLiteral("ini")));
}

// Messages queued by a single add and by a list add are all announced after flush, with a sequence
// number assigned in queue order and otherwise unchanged.
void TestMessageStore::addAnnouncesTheCommittedMessages()
{
    openStore();
    QSignalSpy added(m_store.get(), &MessageStore::messagesAdded);
    const ChatMessages sent = {message(QStringLiteral("a"), QStringLiteral("bob")),
                               message(QStringLiteral("b"), QStringLiteral("bob")),
                               message(QStringLiteral("c"), QStringLiteral("carol"))};
    m_store->add(sent.first());
    m_store->add(sent.mid(1));
    QVERIFY(m_store->flush());
    ChatMessages announced;
    // The three may arrive in one announcement or several, so the lists are joined before
    // checking.
    for (const QList<QVariant> &arguments : qAsConst(added))
        announced += arguments.first().value<ChatMessages>();
    QCOMPARE(announced.size(), 3);
    for (int i = 0; i < announced.size(); ++i) {
        // Sequence numbers start above zero and rise strictly in the order the messages were
        // queued.
        QVERIFY(announced[i].seq > (i > 0 ? announced[i - 1].seq : 0));
        ChatMessage expected = sent[i];
        expected.seq = announced[i].seq;
        QCOMPARE(announced[i].toMap(), expected.toMap());
        QCOMPARE(m_store->find(expected.uuid).toMap(), expected.toMap());
    }
    // A uuid that is not kept yields a message whose seq is 0, which the tests use as "not found".
    QCOMPARE(m_store->find(QStringLiteral("unknown")).seq, 0);
}

// A uuid already kept is dropped on a later add, silently and without an announcement, even when
// its text or peer differ.
void TestMessageStore::aKeptUuidIsNotAddedAgain()
{
    openStore();
    QSignalSpy added(m_store.get(), &MessageStore::messagesAdded);
    m_store->add(message(QStringLiteral("twice"), QStringLiteral("bob"), QStringLiteral("first")));
    QVERIFY(m_store->flush());
    QCOMPARE(added.size(), 1);
    m_store->add(message(QStringLiteral("twice"), QStringLiteral("bob"), QStringLiteral("second")));
    m_store->add(
        {message(QStringLiteral("twice"), QStringLiteral("carol"), QStringLiteral("third"))});
    QVERIFY(m_store->flush());
    QCOMPARE(added.size(), 1);
    QCOMPARE(m_store->find(QStringLiteral("twice")).text, QStringLiteral("first"));
    // The third copy named carol as its peer, yet carol has no messages, because the uuid alone
    // decides that it is a duplicate.
    QCOMPARE(m_store->latest(QStringLiteral("carol"), 10).size(), 0);
}

// Asked for every message received, while the writer commits a burst: a
// uuid is known from the moment it is queued, and stays known once kept.
void TestMessageStore::containsSeesQueuedAndKept()
{
    openStore();
    constexpr int kBurst = 2000;
    for (int i = 0; i < kBurst; ++i) {
        const QString uuid = QStringLiteral("m%1").arg(i);
        QVERIFY(!m_store->contains(uuid));
        m_store->add(message(uuid, QStringLiteral("bob")));
        QVERIFY2(m_store->contains(uuid), qPrintable(uuid));
        // One queued twice is known until both are done, and kept once.
        if (i % 100 == 0)
            m_store->add(message(uuid, QStringLiteral("bob")));
        // Checks a uuid queued earlier in the loop: for i = 7 that is m3, which may still be
        // queued or already committed. Either way it must be known.
        QVERIFY(m_store->contains(QStringLiteral("m%1").arg(i / 2)));
    }
    QVERIFY(m_store->flush());
    // The twenty uuids queued twice are each known once the writer has finished.
    for (int i = 0; i < kBurst; ++i)
        QVERIFY(m_store->contains(QStringLiteral("m%1").arg(i)));
    QVERIFY(!m_store->contains(QStringLiteral("m%1").arg(kBurst)));
    // The limit of 4000 exceeds the 2000 distinct uuids, so exactly 2000 proves that the twenty
    // duplicates were each kept once.
    QCOMPARE(m_store->latest(QStringLiteral("bob"), kBurst * 2).size(), kBurst);
    // After a reopening, what is kept is still known.
    m_store->close();
    openStore();
    QVERIFY(m_store->contains(QStringLiteral("m0")));
    QVERIFY(!m_store->contains(QStringLiteral("never")));
}

// Each row names the uuid to update, the roles passed to update(), and the roles expected in the
// single messageUpdated announcement, where an empty map means no announcement.
void TestMessageStore::update_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QVariantMap>("announced"); // empty: no announcement

    const QString kept = QStringLiteral("kept");
    QTest::newRow("status") << kept << QVariantMap{{"status", "read"}}
                            << QVariantMap{{"status", "read"}};
    // status is already "received", so only localPath and fileSize change and only they are
    // announced.
    QTest::newRow("only what changed")
        << kept
        << QVariantMap{{"status", "received"}, {"localPath", "/tmp/x.pdf"}, {"fileSize", 10}}
        << QVariantMap{{"localPath", "/tmp/x.pdf"}, {"fileSize", 10.0}};
    QTest::newRow("several roles")
        << kept
        << QVariantMap{{"status", "failed"},
                       {"reason", "offline"},
                       {"text", "edited"},
                       {"voiceTime", 3}}
        << QVariantMap{
               {"status", "failed"}, {"reason", "offline"}, {"text", "edited"}, {"voiceTime", 3}};
    // "words of kept" is the default text message() gives the uuid "kept", so nothing changes.
    QTest::newRow("the same value")
        << kept << QVariantMap{{"text", "words of kept"}} << QVariantMap();
    // uuid, seq and peerId identify a message and cannot be changed through update().
    QTest::newRow("identity roles ignored")
        << kept << QVariantMap{{"uuid", "other"}, {"seq", 99}, {"peerId", "mallory"}}
        << QVariantMap();
    QTest::newRow("identity beside a change")
        << kept << QVariantMap{{"peerId", "mallory"}, {"reason", "offline"}}
        << QVariantMap{{"reason", "offline"}};
    QTest::newRow("unknown role") << kept << QVariantMap{{"colour", "red"}} << QVariantMap();
    // Updating a uuid that is not kept changes nothing and announces nothing.
    QTest::newRow("a message not kept")
        << QStringLiteral("missing") << QVariantMap{{"status", "read"}} << QVariantMap();
    // The kept message is added unread, so this change also takes the unread total from 1 to 0.
    QTest::newRow("unread to read")
        << kept << QVariantMap{{"unread", false}} << QVariantMap{{"unread", false}};
}

void TestMessageStore::update()
{
    QFETCH(QString, uuid);
    QFETCH(QVariantMap, changes);
    QFETCH(QVariantMap, announced);
    openStore();
    // Added unread so that the "unread to read" row can show unreadTotal following the change.
    ChatMessage kept = message(QStringLiteral("kept"), QStringLiteral("bob"), QString(), true);
    m_store->add(kept);
    QVERIFY(m_store->flush());
    // Reloaded so that expected carries the seq the store assigned.
    kept = m_store->find(kept.uuid);
    QSignalSpy updated(m_store.get(), &MessageStore::messageUpdated);
    m_store->update(uuid, changes);
    QVERIFY(m_store->flush());
    ChatMessage expected = kept;
    if (announced.isEmpty()) {
        QCOMPARE(updated.size(), 0);
    } else {
        QCOMPARE(updated.size(), 1);
        // The announcement carries the uuid, the peer and the map of changed roles, in that order.
        QCOMPARE(updated[0][0].toString(), kept.uuid);
        QCOMPARE(updated[0][1].toString(), kept.peerId);
        QCOMPARE(updated[0][2].toMap(), announced);
        // The stored message must equal the original with the announced roles applied, so roles
        // that were not announced must not have been written either.
        expected.apply(announced);
    }
    QCOMPARE(m_store->find(kept.uuid).toMap(), expected.toMap());
    QCOMPARE(m_store->find(QStringLiteral("other")).seq, 0);
    // Only the "unread to read" row clears the unread flag. Every other row leaves a total of 1.
    QCOMPARE(m_store->unreadTotal(), expected.unread ? 1 : 0);
}

// markRead announces a peer only when it actually clears something: the repeat call finds nothing
// unread, and "nobody" has no messages.
void TestMessageStore::markReadAnnouncesOnlyAChange()
{
    openStore();
    // The adds are not flushed first, yet markRead is queued after them and so sees them.
    m_store->add({message(QStringLiteral("1"), QStringLiteral("bob"), QString(), true),
                  message(QStringLiteral("2"), QStringLiteral("bob"), QString(), true),
                  message(QStringLiteral("3"), QStringLiteral("carol"), QString(), true)});
    QSignalSpy read(m_store.get(), &MessageStore::peerRead);
    m_store->markRead(QStringLiteral("bob"));
    m_store->markRead(QStringLiteral("bob"));
    m_store->markRead(QStringLiteral("nobody"));
    QVERIFY(m_store->flush());
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0][0].toString(), QStringLiteral("bob"));
    // carol's message is untouched by marking bob's read.
    QCOMPARE(m_store->unreadTotal(), 1);
    QVERIFY(!m_store->find(QStringLiteral("2")).unread);
    QVERIFY(m_store->find(QStringLiteral("3")).unread);
}

// Records every announcement as text, so their order can be compared with the order the writes
// were queued in.
void TestMessageStore::announcementsFollowTheWritesOrder()
{
    openStore();
    QStringList events;
    connect(m_store.get(), &MessageStore::messagesAdded, this, [&](const ChatMessages &messages) {
        QStringList uuids;
        for (const ChatMessage &m : messages)
            uuids << m.uuid;
        events << QStringLiteral("added ") + uuids.join(QLatin1Char(','));
    });
    connect(m_store.get(), &MessageStore::peerRead, this,
            [&](const QString &peer) { events << QStringLiteral("read ") + peer; });
    // The slot takes only the uuid, which Qt's connect allows: trailing signal arguments are
    // dropped.
    connect(m_store.get(), &MessageStore::messageUpdated, this,
            [&](const QString &uuid) { events << QStringLiteral("updated ") + uuid; });
    connect(m_store.get(), &MessageStore::groupSaved, this,
            [&](const StoredGroup &group) { events << QStringLiteral("group ") + group.room; });
    // Queued together, so done in one transaction.
    m_store->add({message(QStringLiteral("a"), QStringLiteral("bob"), QString(), true),
                  message(QStringLiteral("b"), QStringLiteral("bob"), QString(), true)});
    // Comes after a and b in the queue, so both are cleared, while c, queued later, stays unread.
    m_store->markRead(QStringLiteral("bob"));
    m_store->add(message(QStringLiteral("c"), QStringLiteral("bob"), QString(), true));
    // a's status goes from "received" to "read", a real change, so it is announced.
    m_store->update(QStringLiteral("a"), {{QStringLiteral("status"), QStringLiteral("read")}});
    m_store->saveGroup(
        {QStringLiteral("room@conference.oa.example"), QStringLiteral("Room"), {}, {}, true, 0});
    m_store->add(message(QStringLiteral("d"), QStringLiteral("bob")));
    QVERIFY(m_store->flush());
    // Announcements arrive queued: none of them inside the calls above.
    QCOMPARE(events, QStringList({"added a,b", "read bob", "added c", "updated a",
                                  "group room@conference.oa.example", "added d"}));
    // Only c is still unread: a and b were marked read and d was added as read.
    QCOMPARE(m_store->unreadTotal(), 1);
}

// As the scene adds a burst of received messages, one call each: the lists
// get an announcement every few milliseconds, not one for every message.
void TestMessageStore::messagesAddedOneByOneGatherBetweenCommits()
{
    // Many single adds queued quickly must be gathered into few announcements, bounded by the
    // elapsed time rather than by the message count.
    openStore();
    QSignalSpy added(m_store.get(), &MessageStore::messagesAdded);
    QElapsedTimer clock;
    clock.start();
    constexpr int kBurst = 3000;
    for (int i = 0; i < kBurst; ++i)
        m_store->add(message(QStringLiteral("one-%1").arg(i), QStringLiteral("bob")));
    QVERIFY(m_store->flush());
    const qint64 elapsedMs = clock.elapsed();
    int count = 0;
    for (const QList<QVariant> &arguments : qAsConst(added))
        count += arguments.first().value<ChatMessages>().size();
    QCOMPARE(count, kBurst);
    // Commits at least 8 ms apart unless 200 writes gathered before, each
    // announced in steps of at most 1,000.
    const qint64 bound = elapsedMs / 8 + 1 + kBurst / 200 + kBurst / 1000 + 1;
    QVERIFY2(
        added.size() <= bound,
        qPrintable(QStringLiteral("%1 announcements in %2 ms").arg(added.size()).arg(elapsedMs)));
}

// One list add of 2,500 messages is announced in pieces of at most 1,000, so at least three
// announcements, with queue order and rising seq kept across them.
void TestMessageStore::aBurstIsAnnouncedInSteps()
{
    openStore();
    QSignalSpy added(m_store.get(), &MessageStore::messagesAdded);
    ChatMessages burst;
    for (int i = 0; i < 2500; ++i)
        burst.append(message(QStringLiteral("burst-%1").arg(i), QStringLiteral("bob")));
    m_store->add(burst);
    QVERIFY(m_store->flush());
    QVERIFY2(added.size() >= 3, qPrintable(QString::number(added.size())));
    qint64 last = 0;
    int count = 0;
    for (const QList<QVariant> &arguments : qAsConst(added)) {
        const ChatMessages messages = arguments.first().value<ChatMessages>();
        QVERIFY(messages.size() <= 1000);
        for (const ChatMessage &m : messages) {
            // count runs across all announcements, so the uuids must come back in exactly the
            // order they were queued.
            QCOMPARE(m.uuid, QStringLiteral("burst-%1").arg(count++));
            QVERIFY(m.seq > last);
            last = m.seq;
        }
    }
    QCOMPARE(count, burst.size());
}

// Pages backwards through one peer's messages with another peer's messages interleaved, checking
// that pages are oldest first and neither skip nor repeat a message.
void TestMessageStore::pagingOverALongConversation()
{
    openStore();
    ChatMessages all;
    for (int i = 0; i < 1234; ++i) {
        all.append(message(QStringLiteral("long-%1").arg(i), QStringLiteral("bob")));
        // i = 0, 3, … 1233 adds 412 carol messages between bob's, which must never appear in bob's
        // pages.
        if (i % 3 == 0)
            all.append(message(QStringLiteral("other-%1").arg(i), QStringLiteral("carol")));
    }
    m_store->add(all);
    QVERIFY(m_store->flush());
    ChatMessages page = m_store->latest(QStringLiteral("bob"), 500);
    QCOMPARE(page.size(), 500);
    QCOMPARE(page.last().uuid, QStringLiteral("long-1233"));
    // latest returns the newest 500 oldest first: 1233 − 499 = 734.
    QCOMPARE(page.first().uuid, QStringLiteral("long-734"));
    ChatMessages seen = page;
    // before returns up to 500 messages below the given seq. Prepending pages of 500, 500 and 234
    // rebuilds the whole history, and the empty page that follows ends the loop.
    while (!(page = m_store->before(QStringLiteral("bob"), seen.first().seq, 500)).isEmpty())
        seen = page + seen;
    QCOMPARE(seen.size(), 1234);
    for (int i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen[i].uuid, QStringLiteral("long-%1").arg(i));
        QVERIFY(i == 0 || seen[i].seq > seen[i - 1].seq);
    }
    QCOMPARE(m_store->latest(QStringLiteral("nobody"), 500).size(), 0);
    // A limit of zero returns nothing.
    QCOMPARE(m_store->latest(QStringLiteral("bob"), 0).size(), 0);
}

// The conversation list orders peers by their latest message, newest first. It counts all of a
// peer's unread messages and takes name and organisation from the remembered peers.
void TestMessageStore::conversationsAndUnreadCounts()
{
    openStore();
    m_store->rememberPeers(
        {{QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Works")}});
    m_store->add({message(QStringLiteral("1"), QStringLiteral("bob"), QStringLiteral("b1"), true),
                  message(QStringLiteral("2"), QStringLiteral("carol"), QStringLiteral("c1"), true),
                  message(QStringLiteral("3"), QStringLiteral("bob"), QStringLiteral("b2"), true),
                  message(QStringLiteral("4"), QStringLiteral("dave"), QStringLiteral("d1"))});
    QVERIFY(m_store->flush());
    QVector<ConversationEntry> list = m_store->conversations();
    QCOMPARE(list.size(), 3);
    // Messages 1 to 4 get rising seq, so dave (message 4) leads, bob (message 3) is next and carol
    // (message 2) is last.
    QCOMPARE(list[0].peerId, QStringLiteral("dave"));
    QCOMPARE(list[0].unread, 0);
    QCOMPARE(list[0].text, QStringLiteral("d1"));
    QCOMPARE(list[1].peerId, QStringLiteral("bob"));
    QCOMPARE(list[1].name, QStringLiteral("Bob"));
    QCOMPARE(list[1].org, QStringLiteral("Works"));
    QCOMPARE(list[1].text, QStringLiteral("b2"));
    QCOMPARE(list[1].kind, QStringLiteral("text"));
    QCOMPARE(list[1].sendTime, 1700000000.0);
    QCOMPARE(list[1].seq, m_store->find(QStringLiteral("3")).seq);
    QCOMPARE(list[1].unread, 2);
    QCOMPARE(list[2].peerId, QStringLiteral("carol"));
    // carol was never remembered, so her entry has an empty name.
    QCOMPARE(list[2].name, QString());
    QCOMPARE(list[2].unread, 1);
    QCOMPARE(m_store->unreadTotal(), 3);

    // Clears bob's two unread messages, makes dave's only message unread again, and gives carol a
    // newer message that is read.
    m_store->markRead(QStringLiteral("bob"));
    m_store->update(QStringLiteral("4"), {{QStringLiteral("unread"), true}});
    m_store->add(message(QStringLiteral("5"), QStringLiteral("carol"), QStringLiteral("c2")));
    QVERIFY(m_store->flush());
    list = m_store->conversations();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].peerId, QStringLiteral("carol"));
    QCOMPARE(list[0].text, QStringLiteral("c2"));
    // The count stays 1 because carol's earlier message is still unread, even though her latest
    // one is read.
    QCOMPARE(list[0].unread, 1);
    QCOMPARE(list[1].peerId, QStringLiteral("dave"));
    QCOMPARE(list[1].unread, 1);
    QCOMPARE(list[2].unread, 0);
    QCOMPARE(m_store->unreadTotal(), 2);
}

// Remembering peers and saving groups is announced only when something changes: repeats and seen
// times that are already set stay silent.
void TestMessageStore::peersAndGroups()
{
    openStore();
    QSignalSpy remembered(m_store.get(), &MessageStore::peersRemembered);
    QSignalSpy saved(m_store.get(), &MessageStore::groupSaved);
    // The peer with an empty name is not kept and not announced, as the announcement size and
    // peers() below show.
    m_store->rememberPeers({{QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Works")},
                            {QStringLiteral("nameless"), QString(), QStringLiteral("Org")}});
    // Identical to what is kept, so no announcement. The next call changes the organisation and is
    // announced.
    m_store->rememberPeers(
        {{QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Works")}});
    m_store->rememberPeers(
        {{QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Plays")}});
    const StoredGroup team{QStringLiteral("team@conference.oa.example"),
                           QStringLiteral("Team"),
                           {QStringLiteral("bob"), QStringLiteral("carol")},
                           QStringLiteral("alice"),
                           true,
                           0};
    m_store->saveGroup(team);
    m_store->setGroupSeen(team.room, 1700000123.5);
    // The second call repeats the value and the third names an unknown room, so of these only the
    // first produces a groupSaved.
    m_store->setGroupSeen(team.room, 1700000123.5);
    m_store->setGroupSeen(QStringLiteral("unknown@conference.oa.example"), 5);
    QVERIFY(m_store->flush());

    // Counts the first rememberPeers, which announced just bob, and the changed organisation.
    QCOMPARE(remembered.size(), 2);
    QCOMPARE(remembered[0][0].value<QVector<KnownPeer>>().size(), 1);
    QCOMPARE(remembered[1][0].value<QVector<KnownPeer>>().first().org, QStringLiteral("Plays"));
    const QVector<KnownPeer> peers = m_store->peers();
    QCOMPARE(peers.size(), 1);
    QCOMPARE(peers[0].peerId, QStringLiteral("bob"));
    QCOMPARE(peers[0].org, QStringLiteral("Plays"));

    // One announcement from saveGroup and one from the first setGroupSeen, which carries the new
    // seen time.
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved[1][0].value<StoredGroup>().seen, 1700000123.5);
    const QVector<StoredGroup> groups = m_store->groups();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].room, team.room);
    QCOMPARE(groups[0].name, team.name);
    QCOMPARE(groups[0].members, team.members);
    QCOMPARE(groups[0].owner, team.owner);
    QCOMPARE(groups[0].joined, true);
    QCOMPARE(groups[0].seen, 1700000123.5);

    StoredGroup left = team;
    left.joined = false;
    left.members.clear();
    // Saving again replaces the group: the cleared member list and the left state are both stored.
    m_store->saveGroup(left);
    QVERIFY(m_store->flush());
    QCOMPARE(m_store->groups().first().joined, false);
    QCOMPARE(m_store->groups().first().members, QStringList());
}

// Quotes, SQL, a newline, markup, a %1 and a control character are kept byte for byte, whether
// they appear as uuid, peer, text, status or peer name.
void TestMessageStore::hostileTextIsKeptAsText()
{
    openStore();
    // No arg() is called on this string, so "%1" stays literal.
    const QString hostile = QStringLiteral("x'); DROP TABLE messages; --\n<b>\"%1\"</b>\x01");
    ChatMessage m = message(hostile, hostile, hostile);
    // A relative path as the file name is stored as given and never resolved.
    m.fileName = QStringLiteral("../../etc/passwd");
    m_store->add(m);
    m_store->rememberPeers({{hostile, hostile, hostile}});
    m_store->update(hostile, {{QStringLiteral("status"), hostile}});
    QVERIFY(m_store->flush());
    const ChatMessage kept = m_store->find(hostile);
    QCOMPARE(kept.text, hostile);
    QCOMPARE(kept.peerId, hostile);
    QCOMPARE(kept.status, hostile);
    QCOMPARE(kept.fileName, m.fileName);
    QCOMPARE(m_store->conversations().first().name, hostile);
    DirectDatabase db(MessageStore::databaseFile(m_account));
    // The messages table still exists and holds the single row, so none of the text ran as SQL.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM messages")).toInt(), 1);
}

// ---- taking an earlier release's history over

void TestMessageStore::takesOverTheCurrentRelease_data()
{
    // Only the roles listed in a row are compared, so each row states just what it is about. Row
    // tags double as uuids, except one mapped in the slot.
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QVariantMap>("expected"); // roles compared; seq included

    auto row = [](const char *uuid, QVariantMap expected) {
        QTest::newRow(uuid) << QString::fromLatin1(uuid) << expected;
    };
    row("u-text-1", {{"seq", 1},
                     {"peerId", "bob"},
                     {"outgoing", false},
                     {"kind", "text"},
                     {"text", "hello Alice"},
                     {"sendTime", 1700000001.0},
                     {"sender", "Bob"},
                     {"unread", true},
                     {"status", "received"}});
    // Roles this row leaves out are simply not compared.
    row("u-text-2", {{"seq", 2},
                     {"outgoing", true},
                     {"text", QString::fromUtf8("hi Bob 你好 <b>not bold</b>")},
                     {"status", "read"},
                     {"unread", false}});
    // Settled at open: a download cannot resume.
    row("u-file-1",
        {{"seq", 3},
         {"kind", "file"},
         {"url", "https://oa.example/files/report.pdf"},
         {"fileName", "report.pdf"},
         {"fileSize", 123456.0},
         {"status", "received"},
         {"localPath", "/home/alice/Documents/morvane_kiv/Cache/file/2023-11/report.pdf"},
         {"unread", true}});
    row("u-img-1", {{"seq", 4},
                    {"peerId", "carol"},
                    {"kind", "img"},
                    {"pictureHeight", 240},
                    {"fileSize", 2048.0},
                    {"status", "upload_failed"}});
    // The voice row checks only its own roles; kind and the rest are assumed from the fixture.
    row("u-voice-1", {{"seq", 5}, {"kind", "voice"}, {"voiceTime", 7}, {"unread", true}});
    row("u-text-3", {{"seq", 6}, {"status", "failed"}, {"reason", "interrupted"}});
    // A "shaking" message is expected with an empty status and read.
    row("u-shake-1", {{"seq", 7}, {"kind", "shaking"}, {"unread", false}, {"status", ""}});
    row("u-group-1", {{"seq", 8},
                      {"peerId", "team@conference.oa.example"},
                      {"kind", "groupgeneral"},
                      {"sender", "Erin"},
                      {"unread", true}});
    // A second failed message, kept with the reason "offline" unchanged.
    row("u-text-4", {{"seq", 9}, {"status", "failed"}, {"reason", "offline"}});
    // The tag describes the case; the slot looks this row up as "u-odd-kind". A kind the code does
    // not list is kept as it stands.
    row("unknown kind kept", {{"seq", 10}, {"kind", "poll"}, {"text", "Lunch?"}});
    // Text roles come back empty and numeric roles come back as zero.
    row("u-nulls", {{"seq", 11},
                    {"peerId", "erin"},
                    {"text", ""},
                    {"url", ""},
                    {"fileSize", 0.0},
                    {"pictureHeight", 0},
                    {"sendTime", 0.0},
                    {"status", ""},
                    {"sender", ""},
                    {"reason", ""}});
    // The numeric roles are expected as zeros, beside a file name of x.bin.
    row("u-text-numbers", {{"seq", 12},
                           {"fileSize", 0.0},
                           {"pictureHeight", 0},
                           {"sendTime", 0.0},
                           {"voiceTime", 0},
                           {"fileName", "x.bin"}});
}

// For each row a fresh account gets the fixture, and the store opens it. The takeover must carry
// messages, conversations, peers and groups across while leaving the earlier file and its folder
// exactly as they were.
void TestMessageStore::takesOverTheCurrentRelease()
{
    QFETCH(QString, uuid);
    QFETCH(QVariantMap, expected);
    // The tag "unknown kind kept" is not a uuid, so it is mapped to the message it describes.
    if (uuid == QLatin1String("unknown kind kept"))
        uuid = QStringLiteral("u-odd-kind");
    copyLegacy(QStringLiteral("current-release"));
    const QString legacy = MessageStore::legacyDatabaseFile(m_account);
    const QByteArray before = fileHash(legacy);
    // Listed so that any file added or left beside the earlier history, for example by opening it
    // for writing, is caught after close.
    const QStringList filesBefore = QDir(QFileInfo(legacy).path()).entryList(QDir::Files);
    openStore();
    const QVariantMap kept = m_store->find(uuid).toMap();
    for (auto i = expected.cbegin(); i != expected.cend(); ++i)
        QCOMPARE(kept.value(i.key()), i.value());
    // The message that arrived twice was kept once, as the earlier release kept it.
    QCOMPARE(m_store->latest(QStringLiteral("bob"), 100).size(), 3);
    QCOMPARE(m_store->latest(QStringLiteral("erin"), 100).size(), 3);

    const QVector<ConversationEntry> list = m_store->conversations();
    QStringList order;
    QList<int> unread;
    for (const ConversationEntry &entry : list) {
        order << entry.peerId;
        unread << entry.unread;
    }
    QCOMPARE(order, QStringList({"erin", "dave", "team@conference.oa.example", "carol", "bob"}));
    // Sums to 5, the unread total checked next.
    QCOMPARE(unread, QList<int>({1, 0, 1, 1, 2}));
    QCOMPARE(m_store->unreadTotal(), 5);
    QCOMPARE(list[4].name, QStringLiteral("Bob Builder"));
    QCOMPARE(list[3].name, QString::fromUtf8("Carol 陈"));

    const QVector<KnownPeer> peers = m_store->peers();
    QCOMPARE(peers.size(), 4);
    QCOMPARE(peers[0].peerId, QStringLiteral("bob"));
    QCOMPARE(peers[0].org, QStringLiteral("Works"));
    QCOMPARE(peers[3].peerId, QStringLiteral("erin"));
    QCOMPARE(peers[3].name, QString());
    const QVector<StoredGroup> groups = m_store->groups();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].room, QStringLiteral("old@conference.oa.example"));
    QCOMPARE(groups[0].joined, false);
    QCOMPARE(groups[0].members, QStringList());
    QCOMPARE(groups[1].members, QStringList({"bob", "carol", "dave"}));
    QCOMPARE(groups[1].owner, QStringLiteral("alice"));
    QCOMPARE(groups[1].seen, 1700000008.5);

    m_store->close();
    // The earlier history's bytes are unchanged after the store has read and closed it.
    QCOMPARE(fileHash(legacy), before);
    QCOMPARE(QDir(QFileInfo(legacy).path()).entryList(QDir::Files), filesBefore);
    DirectDatabase db(MessageStore::databaseFile(m_account));
    // The store records the outcome of the takeover in its own database: here, all twelve messages
    // were taken.
    QCOMPARE(db.value(QStringLiteral(
                          "SELECT value FROM store_facts WHERE name = 'earlier-release-history'"))
                 .toString(),
             QStringLiteral("taken: 12 messages"));
    QCOMPARE(db.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// An older fixture is taken over: roles it has no values for come back empty or zero, and a
// duplicated uuid keeps its first row.
void TestMessageStore::takesOverAnOlderShape()
{
    copyLegacy(QStringLiteral("before-voice-time"));
    const QString legacy = MessageStore::legacyDatabaseFile(m_account);
    const QByteArray before = fileHash(legacy);
    openStore();
    const ChatMessages bob = m_store->latest(QStringLiteral("bob"), 100);
    QCOMPARE(bob.size(), 2);
    // Of a uuid kept twice, the first.
    QCOMPARE(bob[0].uuid, QStringLiteral("o-1"));
    QCOMPARE(bob[0].text, QStringLiteral("first words"));
    QCOMPARE(bob[0].unread, false);
    QCOMPARE(bob[0].fileSize, 0.0);
    QCOMPARE(bob[1].kind, QStringLiteral("voice"));
    QCOMPARE(bob[1].fileSize, 5000.0);
    QCOMPARE(bob[1].voiceTime, 0);
    QCOMPARE(bob[1].reason, QString());
    QCOMPARE(bob[1].status, QStringLiteral("upload_failed"));
    const ChatMessages frank = m_store->latest(QStringLiteral("frank"), 100);
    QCOMPARE(frank.size(), 2);
    // The seq from the earlier history is kept as it was, rather than renumbered.
    QCOMPARE(frank[0].seq, 4);
    QCOMPARE(frank[0].unread, true);
    QCOMPARE(frank[1].kind, QStringLiteral("sticker"));
    QCOMPARE(frank[1].status, QStringLiteral("failed"));
    QCOMPARE(frank[1].reason, QStringLiteral("interrupted"));
    QCOMPARE(frank[1].sender, QString());
    QCOMPARE(m_store->unreadTotal(), 1);
    QCOMPARE(m_store->peers().size(), 2);
    QCOMPARE(m_store->peers()[1].org, QString());
    const QVector<StoredGroup> groups = m_store->groups();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].members, QStringList({"bob", "frank"}));
    QCOMPARE(groups[0].joined, true);
    // With no seen time in this fixture, the group gets 0.
    QCOMPARE(groups[0].seen, 0.0);
    m_store->close();
    QCOMPARE(fileHash(legacy), before);
}

// A history holding only a messages table with six columns, made here rather than from a fixture,
// still yields its messages, with empty peer and group lists.
void TestMessageStore::takesOverAHistoryWithoutPeersOrGroups()
{
    const QString legacy = MessageStore::legacyDatabaseFile(m_account);
    QVERIFY(QDir().mkpath(QFileInfo(legacy).path()));
    {
        // Scoped so this connection is closed and unregistered before the store opens the file.
        DirectDatabase db(legacy);
        QVERIFY(db.exec(QStringLiteral("CREATE TABLE messages(seq INTEGER PRIMARY KEY, uuid TEXT,"
                                       " peer TEXT, outgoing INTEGER, kind TEXT, text TEXT)")));
        // The second row has no uuid, kind or text, and gives the text 'yes' for outgoing; the
        // type affinity of SQLite stores it as text.
        QVERIFY(db.exec(
            QStringLiteral("INSERT INTO messages VALUES(3, 'first', 'bob', 1, 'text', 'one'),"
                           " (7, NULL, 'bob', 'yes', NULL, NULL)")));
    }
    openStore();
    const ChatMessages kept = m_store->latest(QStringLiteral("bob"), 10);
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept[0].seq, 3);
    // An outgoing value of 1 reads back as true.
    QCOMPARE(kept[0].outgoing, true);
    QCOMPARE(kept[0].text, QStringLiteral("one"));
    // A row without a uuid is kept under one made from its place.
    QCOMPARE(kept[1].uuid, QStringLiteral("legacy-7"));
    QCOMPARE(kept[1].kind, QString());
    QCOMPARE(m_store->peers().size(), 0);
    QCOMPARE(m_store->groups().size(), 0);
}

// A file that is not SQLite must not stop the store: a warning is logged, the file is untouched,
// and the outcome is recorded as a fact.
void TestMessageStore::anUnreadableEarlierHistoryIsLeftAlone()
{
    const QString legacy = MessageStore::legacyDatabaseFile(m_account);
    QVERIFY(QDir().mkpath(QFileInfo(legacy).path()));
    {
        QFile file(legacy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes 300 lines of 23 bytes each, so 6,900 bytes that are not a database.
        file.write(QByteArray("this is not a database\n").repeated(300));
    }
    const QByteArray before = fileHash(legacy);
    // Registered before open(), since ignoreMessage only covers messages printed after it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is unreadable, left as it is"));
    openStore();
    QCOMPARE(m_store->conversations().size(), 0);
    m_store->add(message(QStringLiteral("new"), QStringLiteral("bob")));
    QVERIFY(m_store->flush());
    QCOMPARE(m_store->conversations().size(), 1);
    m_store->close();
    QCOMPARE(fileHash(legacy), before);
    DirectDatabase db(MessageStore::databaseFile(m_account));
    QVERIFY(db.value(QStringLiteral(
                         "SELECT value FROM store_facts WHERE name = 'earlier-release-history'"))
                .toString()
                .startsWith("unreadable"));
}

// A second opening must not read the earlier history again, so a row added to it in between never
// appears.
void TestMessageStore::takeoverHappensOnce()
{
    copyLegacy(QStringLiteral("before-voice-time"));
    openStore();
    QCOMPARE(m_store->latest(QStringLiteral("bob"), 100).size(), 2);
    m_store->close();
    {
        DirectDatabase db(MessageStore::legacyDatabaseFile(m_account));
        // seq is left out, so SQLite gives the row the next rowid.
        QVERIFY(db.exec(QStringLiteral(
            "INSERT INTO messages(uuid, peer, outgoing, kind) VALUES('later', 'bob', 0, 'text')")));
    }
    openStore();
    QCOMPARE(m_store->latest(QStringLiteral("bob"), 100).size(), 2);
    QCOMPARE(m_store->find(QStringLiteral("later")).seq, 0);
}

// Statuses that stand for work in progress cannot resume after a restart, so opening the store
// turns them into final ones.
void TestMessageStore::settlesWhatCannotResumeAtOpen()
{
    openStore();
    const QStringList states = {"uploading", "waiting", "downloading", "sending", "received"};
    for (const QString &state : states) {
        ChatMessage m = message(state, QStringLiteral("bob"));
        m.status = state;
        m_store->add(m);
    }
    // The adds were never flushed: close commits them before returning, so the reopening finds all
    // five.
    m_store->close();
    QVERIFY(!m_store->isOpen());
    openStore();
    QCOMPARE(m_store->find(QStringLiteral("uploading")).status, QStringLiteral("upload_failed"));
    // waiting becomes failed with the reason interrupted.
    QCOMPARE(m_store->find(QStringLiteral("waiting")).status, QStringLiteral("failed"));
    QCOMPARE(m_store->find(QStringLiteral("waiting")).reason, QStringLiteral("interrupted"));
    // A download that cannot resume leaves the message received, without a reason.
    QCOMPARE(m_store->find(QStringLiteral("downloading")).status, QStringLiteral("received"));
    // Written to the server, never acknowledged: it may not have arrived.
    QCOMPARE(m_store->find(QStringLiteral("sending")).status, QStringLiteral("failed"));
    QCOMPARE(m_store->find(QStringLiteral("sending")).reason, QStringLiteral("interrupted"));
    // Finished statuses keep an empty reason.
    QCOMPARE(m_store->find(QStringLiteral("received")).reason, QString());
}

// The first schema is the earlier release's tables: its file, marked as
// schema 1, is brought up to the current schema in place.
// What was typed and not sent: read back at once, kept across an opening,
// each chat's own, gone once emptied.
void TestMessageStore::draftsAreKeptPerChat()
{
    // Drafts are read back straight after saving, with no flush, unlike messages. The text carries
    // SQL and non-Latin characters, which must come back unchanged.
    openStore();
    m_store->saveDraft(QStringLiteral("26"), QStringLiteral("半句话'); DROP TABLE drafts; --"));
    m_store->saveDraft(QStringLiteral("team@conference.oa.example"), QStringLiteral("群里的"));
    QCOMPARE(m_store->draft(QStringLiteral("26")),
             QStringLiteral("半句话'); DROP TABLE drafts; --"));
    m_store->close();
    openStore();
    QCOMPARE(m_store->draft(QStringLiteral("26")),
             QStringLiteral("半句话'); DROP TABLE drafts; --"));
    QCOMPARE(m_store->draft(QStringLiteral("team@conference.oa.example")),
             QStringLiteral("群里的"));
    // A chat with no draft yields an empty string.
    QCOMPARE(m_store->draft(QStringLiteral("27")), QString());
    // Saving an empty draft removes it, and the removal must also survive the reopening below.
    m_store->saveDraft(QStringLiteral("26"), QString());
    QCOMPARE(m_store->draft(QStringLiteral("26")), QString());
    m_store->close();
    openStore();
    QCOMPARE(m_store->draft(QStringLiteral("26")), QString());
    QCOMPARE(m_store->draft(QStringLiteral("team@conference.oa.example")),
             QStringLiteral("群里的"));
}

// The fixture is placed as the store's own database at schema 1; opening upgrades it in place to
// schema 4 and keeps its data usable and writable.
void TestMessageStore::upgradesTheFirstSchema()
{
    const QString file = MessageStore::databaseFile(m_account);
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(QFile::copy(dataFolder + QStringLiteral("current-release.sqlite"), file));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    {
        DirectDatabase db(file);
        // Marks the file as schema 1, which the store must upgrade rather than reject.
        QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = 1")));
    }
    openStore();
    QStringList order;
    for (const ConversationEntry &entry : m_store->conversations())
        order << QStringLiteral("%1:%2").arg(entry.peerId).arg(entry.unread);
    // The same order and counts as after taking the history over, so the upgrade keeps the data
    // the takeover would give.
    QCOMPARE(order,
             QStringList({"erin:1", "dave:0", "team@conference.oa.example:1", "carol:1", "bob:2"}));
    QCOMPARE(m_store->find(QStringLiteral("u-img-1")).status, QStringLiteral("upload_failed"));
    m_store->add(message(QStringLiteral("new"), QStringLiteral("dave"), QString(), true));
    QVERIFY(m_store->flush());
    // A new unread message moves dave to the top of the list with one unread.
    QCOMPARE(m_store->conversations().first().peerId, QStringLiteral("dave"));
    QCOMPARE(m_store->conversations().first().unread, 1);
    m_store->close();
    DirectDatabase db(file);
    // Opening has raised the schema number from 1 to 4.
    QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")).toInt(), 4);
    // Not fresh: nothing was taken over, and no fact says so.
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM store_facts"
                                     " WHERE name = 'earlier-release-history'"))
                 .toInt(),
             0);
    QCOMPARE(db.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// A database marked with a schema number above the one the store knows is refused, left byte for
// byte as it was, and later writes are dropped with a warning.
void TestMessageStore::refusesAHistoryOfANewerRelease()
{
    const QString file = MessageStore::databaseFile(m_account);
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    {
        DirectDatabase db(file);
        QVERIFY(
            db.exec(QStringLiteral("CREATE TABLE messages(seq INTEGER PRIMARY KEY, future TEXT)")));
        // 99 lies above the schema 4 that the upgrade test shows the store writing.
        QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = 99")));
    }
    const QByteArray before = fileHash(file);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("cannot open the history.*newer release"));
    QVERIFY(!m_store->open(m_account));
    QVERIFY(!m_store->isOpen());
    QCOMPARE(m_store->conversations().size(), 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not open.*not kept"));
    m_store->add(message(QStringLiteral("lost"), QStringLiteral("bob")));
    // flush still succeeds when the store is closed; the message is simply not written.
    QVERIFY(m_store->flush());
    QCOMPARE(fileHash(file), before);
}

// ---- failures, concurrency, files

void TestMessageStore::aFailedWriteIsAnnouncedAndNothingOfIt()
{
    // One row that is refused makes the whole transaction it belongs to fail. A single writeFailed
    // reports the error, nothing of the batch is announced or kept, and later writes still
    // succeed.
    openStore();
    {
        // The database refuses one of the rows, as a full disk would refuse them all.
        DirectDatabase db(MessageStore::databaseFile(m_account));
        // The trigger aborts any insert whose text is 'refused'. The block closes this connection
        // before the store writes again.
        QVERIFY(db.exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE INSERT ON messages"
            " WHEN NEW.text = 'refused' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")));
    }
    m_store->add(message(QStringLiteral("before"), QStringLiteral("carol"), QString(), true));
    // Committed before the spies exist, so this conversation and its unread message are the
    // baseline for what follows.
    QVERIFY(m_store->flush());
    QSignalSpy added(m_store.get(), &MessageStore::messagesAdded);
    QSignalSpy failed(m_store.get(), &MessageStore::writeFailed);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("could not be kept.*refused by the test"));
    // Queued in one call, so written in one transaction.
    m_store->add(
        {message(QStringLiteral("good"), QStringLiteral("bob"), QString(), true),
         message(QStringLiteral("also good"), QStringLiteral("dave")),
         message(QStringLiteral("bad"), QStringLiteral("bob"), QStringLiteral("refused"))});
    QVERIFY(m_store->flush());
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed[0][0].toString().contains(QLatin1String("refused by the test")));
    QCOMPARE(added.size(), 0);
    for (const char *uuid : {"good", "also good", "bad"})
        QCOMPARE(m_store->find(QLatin1String(uuid)).seq, 0);
    // Only carol's earlier conversation exists, so neither of the good messages slipped in.
    QCOMPARE(m_store->conversations().size(), 1);
    QCOMPARE(m_store->unreadTotal(), 1);
    // The store goes on.
    m_store->add(message(QStringLiteral("good"), QStringLiteral("bob")));
    QVERIFY(m_store->flush());
    QCOMPARE(added.size(), 1);
    QVERIFY(m_store->find(QStringLiteral("good")).seq > 0);
}

// Reads on this thread keep running while the writer commits 6,000 messages for 50 peers. Each
// read must see only whole commits, and the loop ends once every message has been announced.
void TestMessageStore::readsWhileTheWriterCommitsABurst()
{
    openStore();
    const int total = 6000;
    ChatMessages burst;
    for (int i = 0; i < total; ++i)
        burst.append(message(QStringLiteral("r-%1").arg(i), QStringLiteral("peer-%1").arg(i % 50),
                             QString(), true));
    int announced = 0;
    connect(m_store.get(), &MessageStore::messagesAdded, this,
            [&](const ChatMessages &messages) { announced += messages.size(); });
    m_store->add(burst);
    int reads = 0;
    int lastUnread = 0;
    QElapsedTimer longest;
    qint64 longestRead = 0;
    // The announcements arrive queued, so the loop must process events to finish.
    while (announced < total) {
        longest.start();
        const int unread = m_store->unreadTotal();
        const QVector<ConversationEntry> list = m_store->conversations();
        const ChatMessages page = m_store->latest(QStringLiteral("peer-7"), 50);
        longestRead = qMax(longestRead, longest.elapsed());
        // Each read sees whole commits: never fewer than before, and the
        // conversation list agrees with itself.
        QVERIFY(unread >= lastUnread);
        lastUnread = unread;
        int listed = 0;
        for (const ConversationEntry &entry : list)
            listed += entry.unread;
        // The list is read after the total, and commits only ever add unread messages, so its sum
        // can exceed the total but never fall below it.
        QVERIFY(listed >= unread);
        for (int i = 1; i < page.size(); ++i)
            QVERIFY(page[i].seq > page[i - 1].seq);
        ++reads;
        // Hands queued announcements over for at most 5 ms, which keeps the reads frequent.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Caps the loop so that a writer that never announces fails the slot rather than hanging
        // it.
        QVERIFY(reads < 1000000);
    }
    QVERIFY(reads >= 1);
    // All 6,000 were added unread, 120 for each peer.
    QCOMPARE(m_store->unreadTotal(), total);
    qInfo() << reads << "reads during the burst, the longest" << longestRead << "ms";
}

// Once writes pause, what the write-ahead log holds moves into the database
// file itself (a copy of that file alone, as a backup tool takes it, has the
// messages), while the store stays open and readable.
void TestMessageStore::aQuietWriterMovesTheLogIntoTheDatabase()
{
    // Checks that committed rows reach the main database file once writing pauses, while the store
    // stays open.
    openStore();
    ChatMessages burst;
    for (int i = 0; i < 500; ++i)
        burst.append(message(QStringLiteral("q%1").arg(i), QStringLiteral("bob")));
    m_store->add(burst);
    QVERIFY(m_store->flush());
    QCOMPARE(m_store->find(QStringLiteral("q0")).uuid, QStringLiteral("q0"));
    const QString copy = QDir::tempPath() + QStringLiteral("/checkpoint-copy.sqlite");
    // Copies only the main file, as a backup that ignores -wal and -shm would. Stale copies are
    // removed first, since QFile::copy does not overwrite and an old -wal beside the copy would
    // add rows to it. A failed copy yields -1.
    const auto rowsOfTheFileAlone = [&] {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(copy + suffix);
        if (!QFile::copy(MessageStore::databaseFile(m_account), copy))
            return -1;
        DirectDatabase db(copy);
        return db.value(QStringLiteral("SELECT COUNT(*) FROM messages")).toInt();
    };
    // Polled for up to 20 seconds, which leaves the writer time to move the log after it becomes
    // quiet.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOfTheFileAlone(), 500, 20000);
    m_store->add(message(QStringLiteral("after"), QStringLiteral("bob")));
    QVERIFY(m_store->flush());
    QCOMPARE(m_store->find(QStringLiteral("after")).uuid, QStringLiteral("after"));
    // A later write moves into the main file as well, so the move is not only done once.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOfTheFileAlone(), 501, 20000);
}

// Everything written through one store object, including what close() commits, is read back by a
// new object, and switching accounts switches files.
void TestMessageStore::closeAndReopenKeepEverything()
{
    openStore();
    m_store->add({message(QStringLiteral("1"), QStringLiteral("bob"), QString(), true),
                  message(QStringLiteral("2"), QStringLiteral("carol"))});
    m_store->rememberPeers(
        {{QStringLiteral("bob"), QStringLiteral("Bob"), QStringLiteral("Works")}});
    m_store->saveGroup({QStringLiteral("g@conference.oa.example"),
                        QStringLiteral("G"),
                        {QStringLiteral("bob")},
                        QStringLiteral("bob"),
                        true,
                        12.5});
    // Created after the add was queued, so the single announcement counted comes from close().
    QSignalSpy added(m_store.get(), &MessageStore::messagesAdded);
    // Close commits what is queued and announces it before it returns.
    m_store->close();
    QCOMPARE(added.size(), 1);
    // A closed store reads as empty.
    QCOMPARE(m_store->conversations().size(), 0);
    // A new object, so what follows is read from disk rather than from the old object's state.
    m_store = std::make_unique<MessageStore>();
    openStore();
    QCOMPARE(m_store->conversations().size(), 2);
    QCOMPARE(m_store->unreadTotal(), 1);
    QCOMPARE(m_store->peers().size(), 1);
    QCOMPARE(m_store->groups().first().seen, 12.5);
    // Another account's history is another file.
    QVERIFY(m_store->open(QStringLiteral("someone-else@oa.example")));
    QCOMPARE(m_store->conversations().size(), 0);
    // Destroying the store closes the other account's file, and this connection then checks the
    // first file directly.
    m_store.reset();
    DirectDatabase db(MessageStore::databaseFile(m_account));
    QCOMPARE(db.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM messages")).toInt(), 2);
}

// The store's writer thread appears only while a history is open, and is gone once it is closed.
void TestMessageStore::writesOnAThreadOfItsOwn()
{
    // A thread that has finished leaves the process's list a moment later.
    QTRY_VERIFY(!threadNames().contains(QStringLiteral("message store")));
    openStore();
    QVERIFY(threadNames().contains(QStringLiteral("message store")));
    m_store->close();
    QTRY_VERIFY(!threadNames().contains(QStringLiteral("message store")));
}

// An account name with path separators, a newline and a quote must not shape any path. Files are
// named by 64 hex digits in a "history" folder, the folder is 0700 and every file is 0600.
void TestMessageStore::filesArePrivateAndNamedByHash()
{
    m_account = QStringLiteral("../../escape/x\n'@oa.example");
    openStore();
    m_store->add(message(QStringLiteral("1"), QStringLiteral("bob")));
    QVERIFY(m_store->flush());
    const QString file = MessageStore::databaseFile(m_account);
    const QString folder = QFileInfo(file).path();
    QCOMPARE(QFileInfo(folder).fileName(), QStringLiteral("history"));
    // 64 lowercase hex digits is the length of a SHA-256 written out, so no character of the
    // account name appears in the file name.
    QVERIFY(QFileInfo(file).fileName().contains(QRegularExpression("^[0-9a-f]{64}\\.sqlite$")));
    QCOMPARE(modeOf(folder), 0700);
    // The -wal and -shm files exist only because the store writes in write-ahead mode; each must
    // be private as well.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QVERIFY2(QFileInfo::exists(file + suffix), qPrintable(file + suffix));
        QCOMPARE(modeOf(file + suffix), 0600);
    }
    // Different accounts must never share a history file.
    QVERIFY(MessageStore::databaseFile(QStringLiteral("a@oa.example")) !=
            MessageStore::databaseFile(QStringLiteral("b@oa.example")));
    // The name Qt's local storage gave the account's database when the
    // fixtures were made (make-legacy-history.sh).
    QVERIFY(MessageStore::legacyDatabaseFile(QStringLiteral("alice@oa.example"))
                .endsWith(QStringLiteral("/QML/OfflineStorage/Databases/"
                                         "f7e38c6e34fca79f4bae9088fe0d4ef4.sqlite")));
}

int main(int argc, char **argv)
{
    // Made before the application object and alive until every slot has run.
    TemporaryHome home;
    QCoreApplication app(argc, argv);
    TestMessageStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messagestore.moc"
