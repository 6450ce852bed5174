// Searching the history: the terms Chinese and other writing are kept and
// asked for by, then the store's search over a real history: two Chinese
// characters, one, parts of words, file names, group senders and the names
// of colleagues; within one chat; found the moment a message is committed,
// and as it is after a change; a history of the earlier release indexed after
// the upgrade; queries that try the index's own syntax.
#include "store/messagestore.h"
#include "store/searchterms.h"
#include "temporaryhome.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// All these messages share one send time; where the expected lists put them newest first, the
// later added comes first. For kind "file" the text goes into fileName rather than text, so file
// names are searched through the same helper.
ChatMessage message(const QString &uuid, const QString &peer, const QString &text,
                    const QString &kind = QStringLiteral("text"))
{
    ChatMessage m;
    m.uuid = uuid;
    m.peerId = peer;
    m.kind = kind;
    if (kind == QLatin1String("file"))
        m.fileName = text;
    else
        m.text = text;
    m.sendTime = 1700000000;
    m.status = QStringLiteral("received");
    return m;
}

// The index agrees with the terms it was given (FTS5's own check).
bool indexIsWhole(const QString &file)
{
    // A connection of its own, named "check", leaves the default connection alone. The inner block
    // destroys the QSqlDatabase and QSqlQuery before removeDatabase, which would otherwise warn
    // that the connection is still in use.
    bool whole = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        QSqlQuery query(db);
        // The integrity-check command fails the statement when the index and its terms disagree,
        // so the success of exec is the verdict.
        whole = db.open() && query.exec(QStringLiteral("INSERT INTO message_terms(message_terms,"
                                                       " rank) VALUES('integrity-check', 0)"));
        if (!whole)
            qWarning().noquote() << "the index is not whole:" << query.lastError().text();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return whole;
}

// Keeps the store's order, so each comparison checks the order as well as the set.
QStringList uuidsOf(const ChatMessages &messages)
{
    QStringList uuids;
    for (const ChatMessage &m : messages)
        uuids << m.uuid;
    return uuids;
}

} // namespace

// init and cleanup run around every test function and every data row, so each row gets a fresh
// store. termsOfText and partsOfAQuery need no store, but one is opened for them all the same.
class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void termsOfText_data();
    void termsOfText();
    void partsOfAQuery_data();
    void partsOfAQuery();

    void init();
    void cleanup();
    void findsWhatWasAskedFor_data();
    void findsWhatWasAskedFor();
    void withinOneChat();
    void foundOnceCommittedAndAsChanged();
    void anEarlierHistoryIsIndexedAfterTheUpgrade();

private:
    void fill();

    TemporaryHome m_home;
    std::unique_ptr<MessageStore> m_store;
    QString m_account;
    // Counts the accounts made so far. Each init takes a new account, and databaseFile is keyed by
    // account, so no history carries over from one row to the next.
    int m_accounts = 0;
};

// Chinese and kana runs are split into overlapping pairs, and the run's last character also stands
// alone: 签合同了 gives 签合, 合同, 同了, 了. This lone character is why "章" finds the end of a run. Latin
// words and digits stay whole, folded to lower case and from full width to ASCII. Punctuation ends
// a run, as in 合同，报价.
void TestSearch::termsOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("terms");
    QTest::newRow("pairs, the last alone") << "签合同了"
                                           << "签合 合同 同了 了";
    QTest::newRow("one character") << "好"
                                   << "好";
    QTest::newRow("words folded") << "Signed the CONTRACT."
                                  << "signed the contract";
    QTest::newRow("mixed writing") << "Q3合同v2"
                                   << "q3 合同 同 v2";
    QTest::newRow("full-width letters") << "ＡＢＣ１２"
                                        << "abc12";
    QTest::newRow("punctuation splits") << "合同，报价"
                                        << "合同 同 报价 价";
    QTest::newRow("kana") << "カタカナ"
                          << "カタ タカ カナ ナ";
    QTest::newRow("nothing") << " ,.!?"
                             << "";
}

void TestSearch::termsOfText()
{
    QFETCH(QString, text);
    QFETCH(QString, terms);
    QCOMPARE(SearchTerms::of(text), terms);
}

// Each part becomes one quoted match. Two characters match as a pair, and three as a phrase of
// overlapping pairs (合同书 gives "合同 同书"). One character or a Latin word matches as a prefix with *,
// but a single letter or digit matches only itself. Quotes, *, parentheses, -, ^ and : only split
// the query, and OR and NEAR become ordinary words.
void TestSearch::partsOfAQuery_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("matches");
    QTest::newRow("two characters") << "合同" << QStringList{"\"合同\""};
    QTest::newRow("three characters") << "合同书" << QStringList{"\"合同 同书\""};
    QTest::newRow("one character") << "合" << QStringList{"\"合\"*"};
    QTest::newRow("a word's start") << "Contr" << QStringList{"\"contr\"*"};
    QTest::newRow("several parts") << "合同 2026" << QStringList{"\"合同\"", "\"2026\"*"};
    // The index's own syntax is only a separator here.
    QTest::newRow("one letter or digit is a word of its own")
        << "a 3" << QStringList{"\"a\"", "\"3\""};
    QTest::newRow("quotes and operators")
        << "合同\" OR \"xy* NEAR(a b) -c ^d"
        << QStringList{"\"合同\"", "\"or\"*", "\"xy\"*", "\"near\"*",
                       "\"a\"",    "\"b\"",   "\"c\"",   "\"d\""};
    QTest::newRow("nothing to search") << "\"*()-^:" << QStringList{};
}

void TestSearch::partsOfAQuery()
{
    QFETCH(QString, query);
    QFETCH(QStringList, matches);
    QStringList found;
    for (const SearchTerms::QueryPart &part : SearchTerms::partsOf(query))
        found << part.match;
    QCOMPARE(found, matches);
}

void TestSearch::init()
{
    m_account = QStringLiteral("searcher%1@oa.example").arg(++m_accounts);
    m_store = std::make_unique<MessageStore>();
    // Opening must succeed for every test, including those that use no store.
    QVERIFY(m_store->open(m_account));
}

void TestSearch::cleanup()
{
    // The store is destroyed here, before the next init opens another.
    m_store.reset();
}

// Peer 26 is named 李娜 through rememberPeers, so that name finds both of that chat's messages, even
// c-2, which is outgoing. The group message is found by its sender 王五. flush makes all five
// searchable before any query.
void TestSearch::fill()
{
    ChatMessage group = message(QStringLiteral("g-1"), QStringLiteral("team@conference.oa.example"),
                                QStringLiteral("周五前把报价发出去"));
    group.sender = QStringLiteral("王五");
    ChatMessage mine = message(QStringLiteral("c-2"), QStringLiteral("26"),
                               QStringLiteral("Signed the CONTRACT today"));
    mine.outgoing = true;
    m_store->rememberPeers({{QStringLiteral("26"), QStringLiteral("李娜"), QStringLiteral("OA")}});
    m_store->add(
        {message(QStringLiteral("c-1"), QStringLiteral("26"),
                 QStringLiteral("明天签合同了，记得带公章")),
         mine,
         message(QStringLiteral("f-1"), QStringLiteral("27"),
                 QStringLiteral("2026年度采购合同.docx"), QStringLiteral("file")),
         group,
         message(QStringLiteral("h-1"), QStringLiteral("27"), QStringLiteral("合作愉快，同意"))});
    QVERIFY(m_store->flush());
}

// 合意 finds nothing: h-1 has both characters, but they are not next to each other, so no pair 合意 is
// a term. For 李娜 合同 each part must match, and only c-1 has both. 合同" OR "签 asks for 合同, a word
// starting "or" and 签 together, and no message has all three.
void TestSearch::findsWhatWasAskedFor_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found"); // newest first
    QTest::newRow("two characters") << "合同" << QStringList{"f-1", "c-1"};
    QTest::newRow("characters not in a row") << "合意" << QStringList{};
    QTest::newRow("one character") << "签" << QStringList{"c-1"};
    QTest::newRow("the last character of a run") << "章" << QStringList{"c-1"};
    QTest::newRow("a word's start, any case") << "contr" << QStringList{"c-2"};
    QTest::newRow("a word's middle is no start") << "ntract" << QStringList{};
    QTest::newRow("a file's name") << "采购 docx" << QStringList{"f-1"};
    QTest::newRow("a group message's sender") << "王五" << QStringList{"g-1"};
    QTest::newRow("the colleague's name") << "李娜" << QStringList{"c-2", "c-1"};
    QTest::newRow("the colleague's name and a word") << "李娜 合同" << QStringList{"c-1"};
    QTest::newRow("every part must be there") << "合同 今天" << QStringList{};
    QTest::newRow("the index's syntax is only text") << "合同\" OR \"签" << QStringList{};
    QTest::newRow("nothing to search") << "\"*" << QStringList{};
}

void TestSearch::findsWhatWasAskedFor()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    // Filled for each row, since each row has a fresh, empty store.
    fill();
    QCOMPARE(uuidsOf(m_store->search(query)), found);
}

void TestSearch::withinOneChat()
{
    fill();
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("合同"), QStringLiteral("26"))),
             QStringList{"c-1"});
    // 合 is a one-character prefix, so it finds h-1's 合作 as well as f-1's 合同 in chat 27.
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("合"), QStringLiteral("27"))),
             QStringList({"h-1", "f-1"}));
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("合同"), QStringLiteral("nobody"))),
             QStringList{});
    // The newest first, as many as asked for.
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("合"), QString(), 2)),
             QStringList({"h-1", "f-1"}));
}

void TestSearch::foundOnceCommittedAndAsChanged()
{
    // Here the message is not flushed: the test waits for messagesAdded alone and then expects the
    // search to find it.
    QSignalSpy added(m_store.get(), &MessageStore::messagesAdded);
    m_store->add(
        message(QStringLiteral("n-1"), QStringLiteral("26"), QStringLiteral("新的报价单")));
    QTRY_COMPARE(added.count(), 1);
    // Announced means committed, and committed means found.
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("报价"))), QStringList{"n-1"});

    // A changed text replaces its terms, so the old words stop matching and the new ones match.
    m_store->update(QStringLiteral("n-1"), {{QStringLiteral("text"), QStringLiteral("改成发票")}});
    QVERIFY(m_store->flush());
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("报价"))), QStringList{});
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("发票"))), QStringList{"n-1"});
    // A change of anything else leaves the terms as they were.
    m_store->update(QStringLiteral("n-1"), {{QStringLiteral("status"), QStringLiteral("read")}});
    QVERIFY(m_store->flush());
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("发票"))), QStringList{"n-1"});
    m_store->close();
    // Closed first, so the check opens the file after the store has finished with it.
    QVERIFY(indexIsWhole(MessageStore::databaseFile(m_account)));
}

// A history of the release before the index: the index is made at the
// upgrade, and what was kept is found once it has been indexed, the newest
// first, while new messages are found at once.
void TestSearch::anEarlierHistoryIsIndexedAfterTheUpgrade()
{
    ChatMessages earlier;
    // 5000 messages, each holding 合同, so the indexing after the upgrade has a large amount to work
    // through.
    for (int i = 0; i < 5000; ++i)
        earlier << message(QStringLiteral("old-%1").arg(i), QStringLiteral("26"),
                           QStringLiteral("第%1份合同").arg(i));
    m_store->add(earlier);
    QVERIFY(m_store->flush());
    m_store->close();
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier"));
        db.setDatabaseName(MessageStore::databaseFile(m_account));
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Removes the terms table, the facts whose names start with "search", and drafts, then
        // sets user_version to 2, so on the next open the store takes the file for an earlier
        // release's history.
        for (const char *statement :
             {"DROP TABLE message_terms", "DELETE FROM store_facts WHERE name LIKE 'search%'",
              "DROP TABLE drafts", "PRAGMA user_version = 2"})
            QVERIFY2(query.exec(QLatin1String(statement)), qPrintable(query.lastError().text()));
        query.finish();
        db.close();
        // Drops the last handle to the connection so removeDatabase does not find it still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("earlier"));
    }

    QVERIFY(m_store->open(m_account));
    m_store->add(message(QStringLiteral("new"), QStringLiteral("26"), QStringLiteral("新合同")));
    // Changed before the indexing reaches it: indexed as it is then.
    m_store->update(QStringLiteral("old-10"), {{QStringLiteral("text"), QStringLiteral("改过的")}});
    QVERIFY(m_store->flush());
    // 4999 old messages still hold 合同 (old-10 no longer does) plus the new one, making 5000. The
    // wait lasts up to 20 s, with a limit of 10000 so the count is not cut short.
    QTRY_COMPARE_WITH_TIMEOUT(m_store->search(QStringLiteral("合同"), QString(), 10000).size(),
                              5000, 20000);
    // The new message comes first, ahead of the whole older history.
    QCOMPARE(m_store->search(QStringLiteral("合同")).first().uuid, QStringLiteral("new"));
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("4999份"))), QStringList{"old-4999"});
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("第0份"))), QStringList{"old-0"});
    QCOMPARE(uuidsOf(m_store->search(QStringLiteral("改过"))), QStringList{"old-10"});
    // old-10 is indexed by its changed text, not by the words it had when it was first kept.
    QVERIFY(!uuidsOf(m_store->search(QStringLiteral("第10份"), QString(), 10000))
                 .contains(QStringLiteral("old-10")));
    m_store->close();
    QVERIFY(indexIsWhole(MessageStore::databaseFile(m_account)));
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
