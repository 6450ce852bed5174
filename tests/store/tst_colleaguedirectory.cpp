// The colleague directory and its search: replies as the OA server sends
// them and as a hostile one could, refreshes that change only what differs
// (checked by Qt's model tester and a log of the model's signals), the
// look-ups, and a search that holds only the matches while the list changes.
// ctest-labels: threaded
#include "store/colleaguedirectory.h"
#include "store/colleaguesearch.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTranslator>
#include <QtTest>

namespace {

// One colleague as a reply carries him. orgId defaults to "org1", so entries written as just an id
// and a name still have an org.
struct Entry
{
    QString userId;
    QString name;
    QString orgId = QStringLiteral("org1");
    QString signature;
};

// Builds a compact JSON reply in the server's shape: status "ok" and a "colleagues" array with
// four string fields per entry, in the entries' order. An empty signature is sent as "" rather
// than left out.
QString replyOf(const QVector<Entry> &entries)
{
    QJsonArray list;
    for (const Entry &e : entries)
        list.append(QJsonObject{{QStringLiteral("userId"), e.userId},
                                {QStringLiteral("name"), e.name},
                                {QStringLiteral("orgId"), e.orgId},
                                {QStringLiteral("signature"), e.signature}});
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("status"), "ok"},
                                                       {QStringLiteral("colleagues"), list}})
                                 .toJson(QJsonDocument::Compact));
}

// Ids "1" to count with names 同事1, 同事2 and so on, in ascending order. A count of zero or less
// gives an empty list.
QVector<Entry> numbered(int count)
{
    QVector<Entry> entries;
    for (int i = 1; i <= count; ++i)
        entries.append({QString::number(i), QStringLiteral("同事%1").arg(i)});
    return entries;
}

// The given role of every row in column 0, read as strings from top to bottom, so that a model can
// be compared with a plain list.
QStringList column(const QAbstractItemModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values.append(model.index(row, 0).data(role).toString());
    return values;
}

// The model's ids in row order, for comparing with idsOf of the entries that were sent.
QStringList idsOf(const QAbstractItemModel &model)
{
    return column(model, ColleagueDirectory::UserIdRole);
}

QStringList idsOf(const QVector<Entry> &entries)
{
    QStringList ids;
    for (const Entry &e : entries)
        ids.append(e.userId);
    return ids;
}

// Takes in a reply and waits until the directory has done with it.
bool loadAndWait(ColleagueDirectory &directory, const QString &reply)
{
    // Both spies exist before load() is called, so an emission is caught whenever it comes.
    QSignalSpy loaded(&directory, &ColleagueDirectory::loaded);
    QSignalSpy failed(&directory, &ColleagueDirectory::failed);
    directory.load(reply);
    // Either signal ends the wait. Only a 60 second timeout gives false, which lets the caller's
    // QVERIFY fail.
    return QTest::qWaitFor([&] { return loaded.count() + failed.count() > 0; }, 60000);
}

// The changes a model announces, as words: "remove 2..3", "insert 4..4",
// "change 6..7", "reset".
class ChangeLog : public QObject
{
public:
    // Each connection uses this log as its context, so recording stops when the log is destroyed.
    // Moves and layout changes are noted as bare words, so any expected list that lacks them fails
    // if the model uses them.
    explicit ChangeLog(QAbstractItemModel *model)
    {
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex &, int first, int last) { note("remove", first, last); });
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int last) { note("insert", first, last); });
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) {
                    note("change", from.row(), to.row());
                });
        connect(model, &QAbstractItemModel::modelReset, this,
                [this] { entries.append(QStringLiteral("reset")); });
        connect(model, &QAbstractItemModel::rowsMoved, this,
                [this] { entries.append(QStringLiteral("move")); });
        connect(model, &QAbstractItemModel::layoutChanged, this,
                [this] { entries.append(QStringLiteral("layout")); });
    }
    // Sums the rows covered by every entry that begins with `what`. For example, "remove 2..3" and
    // "remove 7..7" give 2 + 1 = 3. The second word must be a range, so this is only meant for
    // "remove", "insert" and "change".
    int rows(const char *what) const
    {
        int total = 0;
        for (const QString &entry : entries) {
            const QStringList words = entry.split(QLatin1Char(' '));
            if (words.first() == QLatin1String(what)) {
                const QStringList range = words.at(1).split(QStringLiteral(".."));
                total += range.at(1).toInt() - range.at(0).toInt() + 1;
            }
        }
        return total;
    }
    // Every announcement in the order the model emitted it.
    QStringList entries;

private:
    // Writes the row range of one announcement, inclusive at both ends, as "first..last".
    void note(const char *what, int first, int last)
    {
        entries.append(QStringLiteral("%1 %2..%3").arg(QLatin1String(what)).arg(first).arg(last));
    }
};

// The length of the longest common run of two lists of distinct ids (what a
// refresh can keep).
int commonRun(const QStringList &a, const QStringList &b)
{
    // Cell [i][j] holds the longest common subsequence of the first i ids of a and the first j ids
    // of b, with row and column 0 left at zero. The kept items need not be adjacent. For example,
    // a = 1 2 3 and b = 2 1 3 give 2.
    QVector<QVector<int>> run(a.size() + 1, QVector<int>(b.size() + 1));
    for (int i = 1; i <= a.size(); ++i)
        for (int j = 1; j <= b.size(); ++j)
            run[i][j] =
                a[i - 1] == b[j - 1] ? run[i - 1][j - 1] + 1 : qMax(run[i - 1][j], run[i][j - 1]);
    return run[a.size()][b.size()];
}

// Names as colleagues have them, from common characters.
QString generatedName(QRandomGenerator &random)
{
    // One surname, then one or two given characters (n is 1 + 0 or 1), so each name has two or
    // three characters. The same seed always yields the same names.
    static const QString surnames =
        QStringLiteral("张王李赵刘陈杨黄吴周徐孙马朱胡郭何高林罗曾单吕");
    static const QString given =
        QStringLiteral("伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂长乐");
    QString name = surnames.at(random.bounded(surnames.size()));
    for (int i = 0, n = 1 + random.bounded(2); i < n; ++i)
        name += given.at(random.bounded(given.size()));
    return name;
}

} // namespace

// Each slot builds its own directory, and search where needed, so no test sees another's rows.
class TestColleagueDirectory : public QObject
{
    Q_OBJECT
private slots:
    void readsTheList();
    void replies_data();
    void replies();
    void errorsInTheUsersLanguage();
    void listTooLongIsCut();
    void ownUserIdLeftOut();
    void refreshChangesOnlyWhatDiffers();
    void refreshMatchesAnyNewList_data();
    void refreshMatchesAnyNewList();
    void refreshOfMostRowsIsOneReset();
    void failedRefreshKeepsTheList();
    void failedFirstReplyShowsItsError();
    void lookups();
    void latestWaitingReplyWins();
    void clearDropsTheReplyBeingRead();
    void searchQueries_data();
    void searchQueries();
    void searchFollowsTheDirectory();
    void newQueryKeepsTheViewsRows_data();
    void newQueryKeepsTheViewsRows();
    void typingFindsWhatAFreshSearchFinds();
    void searchRestrictedToSomeColleagues();
};

void TestColleagueDirectory::readsTheList()
{
    ColleagueDirectory directory;
    QAbstractItemModelTester tester(&directory,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy loaded(&directory, &ColleagueDirectory::loaded);
    directory.load(replyOf({{"11", "张三", "o1", "在开会"}, {"12", "李四", "o2", ""}}));
    // loading() is already true straight after load() and false only once loaded has come, so the
    // reply is read after the call returns.
    QVERIFY(directory.loading());
    QTRY_COMPARE(loaded.count(), 1);
    QVERIFY(!directory.loading());
    QCOMPARE(directory.error(), QString());
    QCOMPARE(directory.count(), 2);
    QCOMPARE(idsOf(directory), (QStringList{"11", "12"}));
    QCOMPARE(column(directory, ColleagueDirectory::NameRole), (QStringList{"张三", "李四"}));
    QCOMPARE(column(directory, ColleagueDirectory::OrgIdRole), (QStringList{"o1", "o2"}));
    QCOMPARE(column(directory, ColleagueDirectory::SignatureRole), (QStringList{"在开会", ""}));
    QCOMPARE(directory.roleNames().value(ColleagueDirectory::SignatureRole),
             QByteArray("signature"));
    // The first argument of the single loaded emission carries the whole list as KnownPeer values:
    // peerId, name and org come from userId, name and orgId.
    const auto peers = loaded.first().first().value<QVector<KnownPeer>>();
    QCOMPARE(peers.size(), 2);
    QCOMPARE(peers[1].peerId, QStringLiteral("12"));
    QCOMPARE(peers[1].name, QStringLiteral("李四"));
    QCOMPARE(peers[1].org, QStringLiteral("o2"));
}

// Replies, good and bad: the error the user is shown, or the colleagues kept.
void TestColleagueDirectory::replies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("names");

    const QString unreadable = QStringLiteral("同事列表无法识别");
    // Wraps raw entry text in a "colleagues" array with no status field.
    const auto list = [](const char *entries) {
        return QStringLiteral("{\"colleagues\":[%1]}").arg(QString::fromUtf8(entries));
    };
    // An empty reply gets the network text, not the one for an unreadable list.
    QTest::newRow("no reply") << ""
                              << "无法获取同事列表，请检查网络" << QStringList() << QStringList();
    QTest::newRow("not JSON") << "<html>502</html>" << unreadable << QStringList() << QStringList();
    // left(20) cuts the text inside the first entry's key, leaving JSON that does not parse.
    QTest::newRow("cut short") << list("{\"userId\":\"1\"").left(20) << unreadable << QStringList()
                               << QStringList();
    QTest::newRow("an array") << "[{\"userId\":\"1\"}]" << unreadable << QStringList()
                              << QStringList();
    QTest::newRow("a string") << "\"colleagues\"" << unreadable << QStringList() << QStringList();
    QTest::newRow("no list") << "{\"status\":\"ok\"}" << unreadable << QStringList()
                             << QStringList();
    QTest::newRow("list of the wrong type")
        << "{\"colleagues\":{\"userId\":\"1\"}}" << unreadable << QStringList() << QStringList();
    // A known error code is shown with its own text instead of the generic one.
    QTest::newRow("known error code")
        << "{\"status\":\"error\",\"error\":\"no_session\"}"
        << "OA会话已失效，请重新登录" << QStringList() << QStringList();
    // flag false together with a msg: the server's message follows the generic text after a colon.
    QTest::newRow("error with a message")
        << "{\"flag\":false,\"msg\":\"维护中\"}"
        << "无法获取同事列表：维护中" << QStringList() << QStringList();
    // status "error" fails the reply even though an empty list is present, and without a message
    // only the generic text is shown.
    QTest::newRow("error without a message")
        << "{\"status\":\"error\",\"colleagues\":[]}"
        << "无法获取同事列表" << QStringList() << QStringList();
    // Of the 5000 characters in the message, only 1024 reach the user.
    QTest::newRow("error with a huge message")
        << QStringLiteral("{\"status\":\"error\",\"msg\":\"%1\"}").arg(QString(5000, 'x'))
        << QStringLiteral("无法获取同事列表：") + QString(1024, 'x') << QStringList()
        << QStringList();
    // The string "false" is not the boolean false, so the list is read.
    QTest::newRow("a flag that is not false")
        << "{\"flag\":\"false\",\"colleagues\":[{\"userId\":\"1\",\"name\":\"甲\"}]}"
        << "" << QStringList{"1"} << QStringList{"甲"};
    QTest::newRow("empty list") << list("") << "" << QStringList() << QStringList();
    // Only plain ASCII digits form an id. A letter, a sign, an empty id, a leading blank,
    // full-width digits or path characters each drop the entry. The name column reads "3" because
    // an entry without a name shows its id.
    QTest::newRow("user ids not of digits")
        << list("{\"userId\":\"12a\"},{\"userId\":\"-1\"},{\"userId\":\"\"},{\"userId\":\" 12\"},"
                "{\"userId\":\"１２\"},{\"userId\":\"1/../2\"},{\"userId\":\"3\"}")
        << "" << QStringList{"3"} << QStringList{"3"};
    // Only the whole number 7 is accepted, and it is read as "7". A fraction, a boolean, null, an
    // array, an object, a number as large as 1e21 or a missing id each drop the entry.
    QTest::newRow("user ids of the wrong type")
        << list("{\"userId\":1.5},{\"userId\":true},{\"userId\":null},{\"userId\":[\"12\"]},"
                "{\"userId\":{\"a\":1}},{\"userId\":1e21},{},{\"userId\":7}")
        << "" << QStringList{"7"} << QStringList{"7"};
    // 65 digits are too many and 64 are kept, so the limit is 64 characters.
    QTest::newRow("a user id too long")
        << list(QStringLiteral("{\"userId\":\"%1\"},{\"userId\":\"%2\"}")
                    .arg(QString(65, '1'), QString(64, '2'))
                    .toUtf8())
        << "" << QStringList{QString(64, '2')} << QStringList{QString(64, '2')};
    // Array items that are not objects are skipped without failing the reply.
    QTest::newRow("entries that are not objects")
        << list("\"1\",2,null,[],true,{\"userId\":\"4\",\"name\":\"丁\"}") << "" << QStringList{"4"}
        << QStringList{"丁"};
    // A missing, empty, null or object name falls back to the id. The number 5 given as a name
    // becomes the text "5", so the expected names are 1, 2, 5, 4, 5.
    QTest::newRow("names missing, empty or of the wrong type")
        << list("{\"userId\":\"1\"},{\"userId\":\"2\",\"name\":\"\"},{\"userId\":\"3\",\"name\":5},"
                "{\"userId\":\"4\",\"name\":{\"x\":1}},{\"userId\":\"5\",\"name\":null}")
        << "" << QStringList{"1", "2", "3", "4", "5"} << QStringList{"1", "2", "5", "4", "5"};
    // A later entry with the same id is dropped, not merged.
    QTest::newRow("repeated user ids: the first counts")
        << list("{\"userId\":\"1\",\"name\":\"甲\"},{\"userId\":\"1\",\"name\":\"乙\"}") << ""
        << QStringList{"1"} << QStringList{"甲"};
    // Tags are kept as they are, to be shown as text.
    QTest::newRow("markup is text")
        << list("{\"userId\":\"1\",\"name\":\"<b>甲</b><img src=x>\"}") << "" << QStringList{"1"}
        << QStringList{"<b>甲</b><img src=x>"};
    // 200000 copies of one character are cut to longestName copies.
    QTest::newRow("a huge name is cut")
        << list(QStringLiteral("{\"userId\":\"1\",\"name\":\"%1\"}")
                    .arg(QString(200000, QChar(0x91CD)))
                    .toUtf8())
        << "" << QStringList{"1"}
        << QStringList{QString(ColleagueDirectory::longestName, QChar(0x91CD))};
}

// On a fresh directory an error both sets error() and emits failed exactly once. A good reply does
// neither, and the rows are whatever was kept.
void TestColleagueDirectory::replies()
{
    QFETCH(QString, reply);
    QFETCH(QString, error);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, names);
    ColleagueDirectory directory;
    QSignalSpy failed(&directory, &ColleagueDirectory::failed);
    QVERIFY(loadAndWait(directory, reply));
    QCOMPARE(directory.error(), error);
    QCOMPARE(failed.count(), error.isEmpty() ? 0 : 1);
    QCOMPARE(idsOf(directory), ids);
    QCOMPARE(column(directory, ColleagueDirectory::NameRole), names);
}

// The error texts go through the program's catalogue, in the context the
// scene's reply reader used.
void TestColleagueDirectory::errorsInTheUsersLanguage()
{
    // The three texts checked below are those of the rows "no reply", "error with a message" and
    // "known error code". The same directory fails three times, and each failure replaces the
    // shown error.
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(KIV_APP_DIR "/translations/qt_en.qm")));
    QCoreApplication::installTranslator(&english);
    ColleagueDirectory directory;
    QVERIFY(loadAndWait(directory, QString()));
    QCOMPARE(directory.error(),
             QStringLiteral("The colleague list cannot be fetched; check the network"));
    QVERIFY(loadAndWait(directory, QStringLiteral("{\"flag\":false,\"msg\":\"维护中\"}")));
    QCOMPARE(directory.error(), QStringLiteral("The colleague list cannot be fetched: 维护中"));
    QVERIFY(
        loadAndWait(directory, QStringLiteral("{\"status\":\"error\",\"error\":\"no_session\"}")));
    QCOMPARE(directory.error(), QStringLiteral("The OA session has expired; sign in again"));
    // Removed so that the later tests, which compare Chinese texts, read them untranslated.
    QCoreApplication::removeTranslator(&english);
}

void TestColleagueDirectory::listTooLongIsCut()
{
    QString reply = QStringLiteral("{\"colleagues\":[");
    // Ids are sent as JSON numbers, which row "user ids of the wrong type" shows are accepted,
    // five more than mostColleagues.
    for (int id = 1; id <= ColleagueDirectory::mostColleagues + 5; ++id)
        reply += QStringLiteral("{\"userId\":%1},").arg(id);
    // Drops the trailing comma so the array stays valid JSON.
    reply.chop(1);
    reply += QStringLiteral("]}");
    ColleagueDirectory directory;
    QVERIFY(loadAndWait(directory, reply));
    // The first mostColleagues entries are kept in order, and the rest are dropped.
    QCOMPARE(directory.count(), ColleagueDirectory::mostColleagues);
    QCOMPARE(directory.at(directory.count() - 1).userId,
             QString::number(ColleagueDirectory::mostColleagues));
    QVERIFY(!directory.contains(QString::number(ColleagueDirectory::mostColleagues + 1)));
}

void TestColleagueDirectory::ownUserIdLeftOut()
{
    ColleagueDirectory directory;
    // Set before the reply, so id "2" never becomes a row.
    directory.setOwnUserId(QStringLiteral("2"));
    QVERIFY(loadAndWait(directory, replyOf(numbered(3))));
    QCOMPARE(idsOf(directory), (QStringList{"1", "3"}));
    QVERIFY(!directory.contains(QStringLiteral("2")));
}

// One colleague leaves, one comes, two change: the model says exactly that,
// and a row that stays is the same row afterwards.
void TestColleagueDirectory::refreshChangesOnlyWhatDiffers()
{
    // From 1..10, removing index 2 gives 1 2 4 5 6 7 8 9 10. Inserting at 4 gives 1 2 4 5 11 6 7 8
    // 9 10. Index 6 is then "7" and index 7 is "8", so both edits fall in the one range 6..7.
    ColleagueDirectory directory;
    QAbstractItemModelTester tester(&directory,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVector<Entry> entries = numbered(10);
    QVERIFY(loadAndWait(directory, replyOf(entries)));
    // A persistent index follows its row through inserts and removals. Still pointing at "10" in
    // row 9 shows that row was kept, not removed and made again.
    const QPersistentModelIndex last = directory.index(9);
    // Made after the first load, so only the refresh's signals are recorded.
    ChangeLog log(&directory);
    QSignalSpy loaded(&directory, &ColleagueDirectory::loaded);
    QSignalSpy loading(&directory, &ColleagueDirectory::loadingChanged);

    entries.remove(2);                                                 // "3" leaves
    entries.insert(4, {QStringLiteral("11"), QStringLiteral("新人")}); // after "5"
    entries[6].signature = QStringLiteral("出差");                     // "7"
    entries[7].name = QStringLiteral("改名");                          // "8"
    QVERIFY(loadAndWait(directory, replyOf(entries)));

    // The removal is numbered on the old list and the insert on the list after the removal.
    QCOMPARE(log.entries, (QStringList{"remove 2..2", "insert 4..4", "change 6..7"}));
    // loadingChanged does not fire again on a refresh.
    QCOMPARE(loading.count(), 0); // only the first list is "loading"
    QCOMPARE(idsOf(directory), idsOf(entries));
    QCOMPARE(directory.index(6).data(ColleagueDirectory::SignatureRole).toString(),
             QStringLiteral("出差"));
    QCOMPARE(last.row(), 9);
    QCOMPARE(last.data(ColleagueDirectory::UserIdRole).toString(), QStringLiteral("10"));
    // The message store is told of the new colleague and the new name only.
    const auto changed = loaded.first().first().value<QVector<KnownPeer>>();
    QStringList told;
    for (const KnownPeer &peer : changed)
        told.append(peer.peerId + QLatin1Char(' ') + peer.name);
    // "7" is absent: a new signature is not reported, while a new colleague and a new name are, in
    // list order.
    QCOMPARE(told, (QStringList{"11 新人", "8 改名"}));
}

// Random lists before and after: the model ends as the new list, the look-ups
// with it, and only the rows outside the longest common run leave or come.
void TestColleagueDirectory::refreshMatchesAnyNewList_data()
{
    // One data row per seed, so a failure names the seed that reproduces it.
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 24; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void TestColleagueDirectory::refreshMatchesAnyNewList()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    // Each id from 1 to 80 is kept with a chance of two in three, in ascending order, then up to
    // three entries move. Ids stay distinct, as commonRun needs. Both lists come from the one
    // generator in turn, so they differ.
    const auto randomList = [&] {
        QVector<Entry> entries;
        for (int id = 1; id <= 80; ++id) {
            if (random.bounded(3) != 0)
                entries.append({QString::number(id), generatedName(random)});
        }
        // Some move.
        for (int i = 0, n = random.bounded(4); i < n && entries.size() > 1; ++i)
            entries.move(random.bounded(entries.size()), random.bounded(entries.size()));
        return entries;
    };
    const QVector<Entry> before = randomList();
    QVector<Entry> after = randomList();
    ColleagueDirectory directory;
    QAbstractItemModelTester tester(&directory,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(loadAndWait(directory, replyOf(before)));
    ChangeLog log(&directory);
    QVERIFY(loadAndWait(directory, replyOf(after)));

    // Names are drawn again for each list, so a kept id mostly has a new name too. That must show
    // only as a change, never as a remove plus an insert.
    QCOMPARE(idsOf(directory), idsOf(after));
    QStringList names;
    for (const Entry &e : after)
        names.append(e.name);
    QCOMPARE(column(directory, ColleagueDirectory::NameRole), names);
    // Each look-up must match the new rows, not any cache from the first list.
    for (int row = 0; row < after.size(); ++row) {
        QCOMPARE(directory.indexOf(after[row].userId), row);
        QCOMPARE(directory.nameOf(after[row].userId), after[row].name);
    }
    for (const Entry &e : before) {
        if (!idsOf(after).contains(e.userId))
            QCOMPARE(directory.indexOf(e.userId), -1);
    }
    // Rows outside the longest common subsequence must be exactly those removed or inserted. For
    // example, before 1 2 3 and after 2 1 3 keep 2, so one row goes and one comes.
    const int kept = commonRun(idsOf(before), idsOf(after));
    QVERIFY(!log.entries.contains(QStringLiteral("reset")));
    QCOMPARE(log.rows("remove"), before.size() - kept);
    QCOMPARE(log.rows("insert"), after.size() - kept);
}

// 4000 rows, of which the even indices (ids "1", "3", and so on) get new ids 100000 + index. Half
// the rows are replaced, and the model must announce just one reset, with no row signals.
void TestColleagueDirectory::refreshOfMostRowsIsOneReset()
{
    ColleagueDirectory directory;
    QVector<Entry> entries = numbered(4000);
    QVERIFY(loadAndWait(directory, replyOf(entries)));
    for (int i = 0; i < entries.size(); i += 2)
        entries[i].userId = QString::number(100000 + i);
    ChangeLog log(&directory);
    QVERIFY(loadAndWait(directory, replyOf(entries)));
    QCOMPARE(log.entries, QStringList{"reset"});
    QCOMPARE(idsOf(directory), idsOf(entries));
    // Index 2 held "3" and now holds "100002".
    QCOMPARE(directory.indexOf(QStringLiteral("100002")), 2);
}

// A failed refresh emits failed with its text but leaves error() empty, the rows untouched and the
// model silent.
void TestColleagueDirectory::failedRefreshKeepsTheList()
{
    ColleagueDirectory directory;
    QVERIFY(loadAndWait(directory, replyOf(numbered(3))));
    QSignalSpy failed(&directory, &ColleagueDirectory::failed);
    ChangeLog log(&directory);
    QVERIFY(loadAndWait(directory, QStringLiteral("{\"status\":\"error\"}")));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("无法获取同事列表"));
    QCOMPARE(directory.error(), QString());
    QVERIFY(!directory.loading());
    QCOMPARE(idsOf(directory), (QStringList{"1", "2", "3"}));
    QCOMPARE(log.entries, QStringList());
}

// The error from the first reply is shown and a later good list clears it, so errorChanged fires
// twice: once set, once cleared.
void TestColleagueDirectory::failedFirstReplyShowsItsError()
{
    ColleagueDirectory directory;
    QSignalSpy errorChanged(&directory, &ColleagueDirectory::errorChanged);
    QVERIFY(loadAndWait(directory, QStringLiteral("nonsense")));
    QCOMPARE(directory.error(), QStringLiteral("同事列表无法识别"));
    QVERIFY(!directory.loading());
    QVERIFY(loadAndWait(directory, replyOf(numbered(1))));
    QCOMPARE(directory.error(), QString());
    QCOMPARE(errorChanged.count(), 2);
}

void TestColleagueDirectory::lookups()
{
    ColleagueDirectory directory;
    QVERIFY(
        loadAndWait(directory, replyOf({{"5", "张三", "orgA", ""}, {"6", "李四", "orgB", "忙"}})));
    QCOMPARE(directory.indexOf(QStringLiteral("6")), 1);
    QVERIFY(directory.contains(QStringLiteral("5")));
    QCOMPARE(directory.nameOf(QStringLiteral("6")), QStringLiteral("李四"));
    QCOMPARE(directory.orgOf(QStringLiteral("5")), QStringLiteral("orgA"));
    QCOMPARE(directory.at(1).signature, QStringLiteral("忙"));
    // The empty id, an id never sent and "5@x" each get -1, false and empty strings. An id with a
    // suffix does not match "5".
    for (const QString &unknown : {QString(), QStringLiteral("7"), QStringLiteral("5@x")}) {
        QCOMPARE(directory.indexOf(unknown), -1);
        QVERIFY(!directory.contains(unknown));
        QCOMPARE(directory.nameOf(unknown), QString());
        QCOMPARE(directory.orgOf(unknown), QString());
    }
    directory.clear();
    QCOMPARE(directory.count(), 0);
    QVERIFY(!directory.contains(QStringLiteral("5")));
}

// Replies that arrive while one is read wait; only the latest is read.
void TestColleagueDirectory::latestWaitingReplyWins()
{
    ColleagueDirectory directory;
    QSignalSpy loaded(&directory, &ColleagueDirectory::loaded);
    // 5000 entries keep the reader busy, so the next two replies arrive while it works. The reply
    // with 2 entries is replaced by the one with 3 before it is read.
    directory.load(replyOf(numbered(5000)));
    directory.load(replyOf(numbered(2)));
    directory.load(replyOf(numbered(3)));
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(directory), (QStringList{"1", "2", "3"}), 20000);
    // Two emissions: one for 5000 entries and one for 3, none for the superseded 2.
    QTRY_COMPARE(loaded.count(), 2);
    QVERIFY(!directory.loading());
}

// clear() right after load() ends loading at once, and the result for 5000 entries is never
// applied.
void TestColleagueDirectory::clearDropsTheReplyBeingRead()
{
    ColleagueDirectory directory;
    QSignalSpy loaded(&directory, &ColleagueDirectory::loaded);
    directory.load(replyOf(numbered(5000)));
    directory.clear();
    QVERIFY(!directory.loading());
    // The reading thread takes replies in order: once the second is in, the
    // first has come back and been dropped.
    directory.load(replyOf(numbered(2)));
    // Exactly one emission: the dropped first reply never sends loaded.
    QTRY_COMPARE(loaded.count(), 1);
    QCOMPARE(idsOf(directory), (QStringList{"1", "2"}));
}

// Pinyin for the directory in searchQueries: 张三 zhang san, 李四 li si, 张伟 zhang wei, 王五 wang wu,
// 测试3号. "zs" fits only 张三, since 张伟 gives zw. "4" finds nothing, since an id must match whole. "3"
// hits id 3 and the name of id 40.
void TestColleagueDirectory::searchQueries_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("empty: everyone") << "" << QStringList{"1", "2", "3", "12", "40"};
    QTest::newRow("pinyin") << "zhang" << QStringList{"1", "3"};
    QTest::newRow("initials") << "zs" << QStringList{"1"};
    QTest::newRow("a character") << "张" << QStringList{"1", "3"};
    QTest::newRow("a whole user id") << "12" << QStringList{"12"};
    QTest::newRow("a user id with blanks") << " 2 " << QStringList{"2"};
    QTest::newRow("a part of a user id") << "4" << QStringList();
    QTest::newRow("digits in a name") << "3" << QStringList{"3", "40"};
    QTest::newRow("nobody") << "qqqqx" << QStringList();
}

void TestColleagueDirectory::searchQueries()
{
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    ColleagueDirectory directory;
    QVERIFY(loadAndWait(
        directory,
        replyOf({{"1", "张三"}, {"2", "李四"}, {"3", "张伟"}, {"12", "王五"}, {"40", "测试3号"}})));
    ColleagueSearch search;
    QAbstractItemModelTester tester(&search,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // With no query, every colleague shows in directory order.
    search.setDirectory(&directory);
    QSignalSpy countChanged(&search, &ColleagueSearch::countChanged);
    search.setQuery(query);
    QCOMPARE(idsOf(search), ids);
    QCOMPARE(search.count(), ids.size());
    // Only the empty query keeps the count of five that the search had, and then countChanged does
    // not fire.
    QCOMPARE(countChanged.count(), ids.size() == 5 ? 0 : 1);
    // directoryRow maps a search row back to the directory's row for the same colleague.
    if (!ids.isEmpty())
        QCOMPARE(search.directoryRow(0), directory.indexOf(ids.first()));
}

// The search's rows follow what the directory's refreshes do.
void TestColleagueDirectory::searchFollowsTheDirectory()
{
    ColleagueDirectory directory;
    ColleagueSearch search;
    QAbstractItemModelTester tester(&search,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    search.setDirectory(&directory);
    // The query is set before the directory has any rows, and it applies once the list comes.
    search.setQuery(QStringLiteral("zhang"));
    QVector<Entry> entries = {{"1", "张三"}, {"2", "李四"}, {"3", "张伟"}, {"4", "赵六"}};
    QVERIFY(loadAndWait(directory, replyOf(entries)));
    QCOMPARE(idsOf(search), (QStringList{"1", "3"}));

    // The log begins after the first result, so only the refresh's changes are recorded.
    ChangeLog log(&search);
    entries[0].name = QStringLiteral("王三");                         // leaves the search
    entries[3].name = QStringLiteral("张六");                         // comes
    // The list becomes 1 2 5 3 4, so entries[3] below is "3", which stays in the search with a new
    // signature.
    entries.insert(2, {QStringLiteral("5"), QStringLiteral("张强")}); // comes
    entries[3].signature = QStringLiteral("新签名");                  // "3" stays, changed
    QVERIFY(loadAndWait(directory, replyOf(entries)));
    // Results stay in directory order: 5, then 3, then 4.
    QCOMPARE(idsOf(search), (QStringList{"5", "3", "4"}));
    QCOMPARE(search.index(1).data(ColleagueDirectory::SignatureRole).toString(),
             QStringLiteral("新签名"));
    QVERIFY(!log.entries.contains(QStringLiteral("reset")));

    entries.remove(2); // "5" leaves the directory
    QVERIFY(loadAndWait(directory, replyOf(entries)));
    QCOMPARE(idsOf(search), (QStringList{"3", "4"}));

    // Clearing the directory empties the search too.
    directory.clear();
    QCOMPARE(search.count(), 0);
}

// A new query's result takes the places of the rows shown: what is left over
// goes, what is missing comes, the rest changes (no reset).
void TestColleagueDirectory::newQueryKeepsTheViewsRows_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("changes");
    // Directory: 1 张三, 2 李四, 3 张伟, 4 赵六, 5 王五. "zhang" finds 1 and 3, "li" finds 2 and 4, "zs"
    // finds 1. Rows are matched by position: the first ones are kept as changes, removals come
    // before the change and insertions after. Even a row that shows the same colleague, as in
    // "fewer", is announced as changed.
    const struct
    {
        const char *tag, *before, *after;
        QStringList changes;
    } cases[] = {
        {"narrower", "", "zhang", {"remove 2..4", "change 0..1"}},
        {"wider", "zhang", "", {"change 0..1", "insert 2..4"}},
        {"as many (李四, 赵六)", "zhang", "li", {"change 0..1"}},
        {"fewer", "zhang", "zs", {"remove 1..1", "change 0..0"}},
        {"to none", "zhang", "qqqqx", {"remove 0..1"}},
        {"from none", "qqqqx", "zs", {"insert 0..0"}},
    };
    for (const auto &c : cases)
        QTest::newRow(c.tag) << QString::fromUtf8(c.before) << QString::fromUtf8(c.after)
                             << c.changes;
}

void TestColleagueDirectory::newQueryKeepsTheViewsRows()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QStringList, changes);
    ColleagueDirectory directory;
    QVERIFY(loadAndWait(
        directory,
        replyOf({{"1", "张三"}, {"2", "李四"}, {"3", "张伟"}, {"4", "赵六"}, {"5", "王五"}})));
    ColleagueSearch search;
    QAbstractItemModelTester tester(&search,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    search.setDirectory(&directory);
    search.setQuery(before);
    // Made after the first query, so only the switch to the second is recorded.
    ChangeLog log(&search);
    search.setQuery(after);
    QCOMPARE(log.entries, changes);
}

// Typing and deleting letter by letter over a list of generated names: every
// step shows what a search from nothing shows.
void TestColleagueDirectory::typingFindsWhatAFreshSearchFinds()
{
    // Seed 7 fixes the 3000 names. Index 100, id "101", gets a Latin name with digits.
    QRandomGenerator random(7);
    QVector<Entry> entries;
    for (int id = 1; id <= 3000; ++id)
        entries.append({QString::number(id), generatedName(random)});
    entries[100].name = QStringLiteral("Lv Bu 123");
    ColleagueDirectory directory;
    QVERIFY(loadAndWait(directory, replyOf(entries)));
    ColleagueSearch search;
    search.setDirectory(&directory);
    // Queries grow and shrink a letter at a time and jump between names and digits. Every step
    // must equal a search from nothing, computed here from Pinyin::matches on the name or an id
    // equal to the trimmed query, in directory order.
    const QStringList typed = {"z",  "zh",  "zha", "zhan", "zhang", "zhangw", "zhan", "z",   "",
                               "l",  "lv",  "lvb", "lvbu", "l",     "1",      "12",   "123", "1",
                               "曾", "曾l", "s",   "sh",   "shan",  "shanl",  "qqqqx"};
    for (const QString &query : typed) {
        search.setQuery(query);
        QStringList expected;
        for (const Entry &e : entries) {
            if (Pinyin::matches(e.name, query) || e.userId == query.trimmed())
                expected.append(e.userId);
        }
        QCOMPARE(idsOf(search), expected);
    }
}

void TestColleagueDirectory::searchRestrictedToSomeColleagues()
{
    ColleagueDirectory directory;
    QVERIFY(loadAndWait(directory,
                        replyOf({{"1", "张三"}, {"2", "李四"}, {"3", "张伟"}, {"4", "赵六"}})));
    ColleagueSearch search;
    search.setDirectory(&directory);
    // "9" is in no row and adds nothing. The restriction keeps directory order, not the order
    // given.
    search.restrictTo({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("9")});
    QCOMPARE(idsOf(search), (QStringList{"2", "3"}));
    search.setQuery(QStringLiteral("zhang"));
    // A query searches only inside the restriction: of 2 and 3, only 张伟 fits "zhang".
    QCOMPARE(idsOf(search), QStringList{"3"});
    // An empty restriction shows nobody, which differs from having none.
    search.restrictTo({});
    QCOMPARE(search.count(), 0);
    search.clearRestriction();
    // Without a restriction, the query applies to the whole directory again.
    QCOMPARE(idsOf(search), (QStringList{"1", "3"}));
}

// A core application is enough: the models, signals and translators need no GUI.
QTEST_GUILESS_MAIN(TestColleagueDirectory)
#include "tst_colleaguedirectory.moc"
