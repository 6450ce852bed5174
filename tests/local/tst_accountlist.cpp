// The user's list of signed-in accounts, seen from two real processes: this
// test and a peer (this same executable started with --peer) that reads
// commands on its standard input and answers one line each. Also: a client
// that ended blocks nothing, another user's objects are refused, and a client
// that froze holding the list's lock freezes nobody.
#include "local/accountlist.h"
#include "local/fileio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Writes bytes into the list behind FileIo's back, as a foreign or broken
// client could.
bool overwriteSegment(char fill)
{
    QFile list(AccountList::listFile());
    if (!list.exists() || !list.open(QIODevice::ReadWrite))
        return false;
    return list.write(QByteArray(1000, fill)) == 1000;
}

// A client that froze while holding the list's lock: the peer's "freeze".
int frozenList = -1;

bool freezeList()
{
    frozenList = ::open(QFile::encodeName(AccountList::listFile()).constData(), O_RDWR);
    return frozenList >= 0 && ::flock(frozenList, LOCK_EX) == 0;
}

void thawList()
{
    if (frozenList >= 0)
        ::close(frozenList);
    frozenList = -1;
}

// Runs a command as another user (nobody), as root can.
bool runAsNobody(const QStringList &command)
{
    return QProcess::execute(QStringLiteral("setpriv"),
                             QStringList{QStringLiteral("--reuid=65534"),
                                         QStringLiteral("--regid=65534"),
                                         QStringLiteral("--clear-groups")} +
                                 command) == 0;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The peer's command loop: "save NAME", "quit NAME", "read", "find NAME",
// "fill" (the whole list without a terminating zero), "wipe", "freeze" (takes
// the list's lock and keeps it), "thaw", "exit".
int runPeer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    QTextStream out(stdout);
    in.setCodec("UTF-8");
    out.setCodec("UTF-8");
    QString line;
    while (in.readLineInto(&line)) {
        // A FileIo made for every command, as the scene's objects come and go.
        FileIo io;
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString name = line.section(QLatin1Char(' '), 1);
        if (command == QLatin1String("save"))
            io.exesavesharememory(name);
        else if (command == QLatin1String("quit"))
            io.exequitsharememory(name);
        else if (command == QLatin1String("find"))
            out << (io.findstrusersharememory(name) ? "true" : "false") << '\n';
        else if (command == QLatin1String("fill"))
            out << (overwriteSegment('x') ? "filled" : "no segment") << '\n';
        else if (command == QLatin1String("wipe"))
            out << (overwriteSegment('\0') ? "wiped" : "no segment") << '\n';
        else if (command == QLatin1String("freeze"))
            out << (freezeList() ? "frozen" : "no list") << '\n';
        else if (command == QLatin1String("thaw"))
            thawList();
        else if (command == QLatin1String("exit"))
            return 0;
        // Every answer ends with the list as the peer reads it now.
        out << "list:" << io.exereadsharememory() << '\n';
        out.flush();
    }
    return 0;
}

} // namespace

class TestAccountList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void noSegmentYet();
    void bothProcessesSeeOneList();
    void savedTwiceRemovedTogether();
    void removalTakesWholeEntriesOnly();
    void findMatchesWholeEntries_data();
    void findMatchesWholeEntries();
    void overflowIsRefused_data();
    void overflowIsRefused();
    void unterminatedSegmentIsReadWithinBounds();
    void accountOfAnEndedClientIsFree();
    void anotherUsersRuntimeFolderIsRefused();
    void anotherUsersListIsRefused();
    void frozenHolderDoesNotFreezeUs();

private:
    // Sends one command to the peer and returns its answer lines.
    QStringList ask(const QString &command);
    QString peerList(const QString &command);

    QProcess m_peer;
};

void TestAccountList::initTestCase()
{
    // The list lives in the test's own runtime folder, which the peer shares.
    QVERIFY(!AccountList::listFile().isEmpty());
    m_peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
    QVERIFY(m_peer.waitForStarted());
}

void TestAccountList::cleanupTestCase()
{
    m_peer.write("exit\n");
    QVERIFY(m_peer.waitForFinished());
    QCOMPARE(m_peer.exitCode(), 0);
}

void TestAccountList::init()
{
    // Each case starts from an empty list (or none at all, before the first save).
    const QString wiped = ask(QStringLiteral("wipe")).value(0);
    QVERIFY2(wiped == QLatin1String("wiped") || wiped == QLatin1String("no segment"),
             qPrintable(wiped));
}

QStringList TestAccountList::ask(const QString &command)
{
    m_peer.write(command.toUtf8() + '\n');
    QStringList lines;
    while (lines.isEmpty() || !lines.last().startsWith(QLatin1String("list:"))) {
        if (!m_peer.canReadLine() && !m_peer.waitForReadyRead(10000))
            return lines;
        while (m_peer.canReadLine())
            lines << QString::fromUtf8(m_peer.readLine()).chopped(1);
    }
    return lines;
}

QString TestAccountList::peerList(const QString &command)
{
    const QStringList answer = ask(command);
    const QString last = answer.isEmpty() ? QStringLiteral("no answer") : answer.last();
    return last.startsWith(QLatin1String("list:")) ? last.mid(5) : last;
}

void TestAccountList::noSegmentYet()
{
    FileIo io;
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("can not attach")));
    QCOMPARE(io.exereadsharememory(), QString());
    QVERIFY(!io.findstrusersharememory(QStringLiteral("alice")));
    io.exequitsharememory(QStringLiteral("alice")); // must not make a list
    QVERIFY(!QFile::exists(AccountList::listFile()));
    QCOMPARE(ask(QStringLiteral("wipe")).value(0), QStringLiteral("no segment"));
}

void TestAccountList::bothProcessesSeeOneList()
{
    // The peer makes the segment with an object it drops at once; the list
    // stays for as long as the peer runs.
    QCOMPARE(peerList(QStringLiteral("save 张三")), QStringLiteral("----张三"));
    FileIo io;
    QCOMPARE(io.exereadsharememory(), QStringLiteral("----张三"));
    io.exesavesharememory(QStringLiteral("alice"));
    QCOMPARE(peerList(QStringLiteral("read")), QStringLiteral("----张三----alice"));
    QVERIFY(io.findstrusersharememory(QStringLiteral("张三")));
    QCOMPARE(ask(QStringLiteral("find alice")).value(0), QStringLiteral("true"));

    QCOMPARE(peerList(QStringLiteral("quit 张三")), QStringLiteral("----alice"));
    QVERIFY(!io.findstrusersharememory(QStringLiteral("张三")));
    QCOMPARE(io.exereadsharememory(), QStringLiteral("----alice"));
}

void TestAccountList::savedTwiceRemovedTogether()
{
    FileIo io;
    io.exesavesharememory(QStringLiteral("alice"));
    QCOMPARE(peerList(QStringLiteral("save alice")), QStringLiteral("----alice----alice"));
    io.exesavesharememory(QStringLiteral("bob"));
    io.exequitsharememory(QStringLiteral("alice"));
    QCOMPARE(peerList(QStringLiteral("read")), QStringLiteral("----bob"));
    // An empty name removes nothing.
    QCOMPARE(peerList(QStringLiteral("quit ")), QStringLiteral("----bob"));
}

void TestAccountList::removalTakesWholeEntriesOnly()
{
    FileIo io;
    io.exesavesharememory(QStringLiteral("alice"));
    io.exesavesharememory(QStringLiteral("ali"));
    io.exesavesharememory(QStringLiteral("alice2"));
    QCOMPARE(peerList(QStringLiteral("quit ali")), QStringLiteral("----alice----alice2"));
    QCOMPARE(peerList(QStringLiteral("quit alice")), QStringLiteral("----alice2"));
}

void TestAccountList::findMatchesWholeEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("listed") << QStringLiteral("alice") << true;
    QTest::newRow("prefix") << QStringLiteral("ali") << false;
    QTest::newRow("longer") << QStringLiteral("alice2") << false;
    QTest::newRow("with the mark") << QStringLiteral("----alice") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestAccountList::findMatchesWholeEntries()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    QCOMPARE(peerList(QStringLiteral("save alice")), QStringLiteral("----alice"));
    QCOMPARE(FileIo().findstrusersharememory(name), found);
}

void TestAccountList::overflowIsRefused_data()
{
    // The segment holds 999 bytes of text and the terminating zero.
    QTest::addColumn<int>("fillerBytes"); // text already in the list
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("ends at byte 999") << 985 << QStringLiteral("0123456789") << true;
    QTest::newRow("one byte too many") << 985 << QStringLiteral("0123456789a") << false;
    QTest::newRow("multibyte name too long") << 985 << QStringLiteral("账号名字") << false;
    QTest::newRow("far too long") << 10 << QString(2000, QLatin1Char('n')) << false;
}

void TestAccountList::overflowIsRefused()
{
    QFETCH(int, fillerBytes);
    QFETCH(QString, name);
    QFETCH(bool, accepted);

    const QString filler = QStringLiteral("----") + QString(fillerBytes - 4, QLatin1Char('f'));
    FileIo io;
    io.exesavesharememory(filler.mid(4));
    QCOMPARE(io.exereadsharememory(), filler);

    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("list full")));
    io.exesavesharememory(name);
    const QString expected = accepted ? filler + QStringLiteral("----") + name : filler;
    QCOMPARE(peerList(QStringLiteral("read")), expected);
    QCOMPARE(io.findstrusersharememory(name), accepted);

    QCOMPARE(QFileInfo(AccountList::listFile()).size(), 1000);
}

void TestAccountList::unterminatedSegmentIsReadWithinBounds()
{
    FileIo io;
    io.exesavesharememory(QStringLiteral("alice"));
    QCOMPARE(peerList(QStringLiteral("fill")), QString(1000, QLatin1Char('x')));
    QCOMPARE(io.exereadsharememory(), QString(1000, QLatin1Char('x')));
    QVERIFY(!io.findstrusersharememory(QStringLiteral("alice")));

    // A full list takes no more entries.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("list full")));
    io.exesavesharememory(QStringLiteral("bob"));
    QCOMPARE(peerList(QStringLiteral("read")), QString(1000, QLatin1Char('x')));
}

void TestAccountList::accountOfAnEndedClientIsFree()
{
    // A client that ends without taking its account off the list (a crash).
    QProcess ended;
    ended.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ended.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
    QVERIFY(ended.waitForStarted());
    ended.write("save carol\nexit\n");
    QVERIFY(ended.waitForFinished());
    QCOMPARE(peerList(QStringLiteral("read")), QStringLiteral("----carol"));
    // A running client's account stays taken.
    QCOMPARE(peerList(QStringLiteral("save dave")), QStringLiteral("----carol----dave"));

    FileIo io;
    QVERIFY(!io.findstrusersharememory(QStringLiteral("carol")));
    QVERIFY(io.findstrusersharememory(QStringLiteral("dave")));
    QCOMPARE(io.exereadsharememory(), QStringLiteral("----dave"));
}

void TestAccountList::anotherUsersRuntimeFolderIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as a second user");
    QTemporaryDir parent;
    QVERIFY(QFile::setPermissions(parent.path(), QFileDevice::Permissions(0x7777)));
    const QString foreign = parent.filePath(QStringLiteral("runtime"));
    // The other user makes the folder first, open to all, with a list in it.
    QVERIFY(runAsNobody({QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("umask 0; mkdir '%1' && printf -- '----planted' > "
                                        "'%1/kiv-accounts'")
                             .arg(foreign)}));
    const QByteArray planted = fileBytes(foreign + QStringLiteral("/kiv-accounts"));
    const QByteArray ownRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(foreign));
    // (The client falls back to the runtime folder in the user's own cache.)
    FileIo io;
    const bool blocked = io.findstrusersharememory(QStringLiteral("planted"));
    const QString mine = QStringLiteral("tst-%1").arg(QCoreApplication::applicationPid());
    io.exesavesharememory(mine);
    const QString read = io.exereadsharememory();
    io.exequitsharememory(mine);
    qputenv("XDG_RUNTIME_DIR", ownRuntime);
    QVERIFY(!blocked); // the other user cannot block the sign-in
    QVERIFY(!read.contains(QStringLiteral("planted")));
    QCOMPARE(fileBytes(foreign + QStringLiteral("/kiv-accounts")), planted);
}

void TestAccountList::anotherUsersListIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as a second user");
    QCOMPARE(peerList(QStringLiteral("save 25")), QStringLiteral("----25"));
    const QString list = AccountList::listFile();
    QVERIFY(::chown(QFile::encodeName(list).constData(), 65534, 65534) == 0);
    const QByteArray before = fileBytes(list);
    FileIo io;
    QVERIFY(!io.findstrusersharememory(QStringLiteral("25")));
    io.exesavesharememory(QStringLiteral("26"));
    QCOMPARE(io.exereadsharememory(), QString());
    QCOMPARE(fileBytes(list), before);
    QVERIFY(::chown(QFile::encodeName(list).constData(), ::geteuid(), ::getegid()) == 0);
    QVERIFY(io.findstrusersharememory(QStringLiteral("25")));
}

void TestAccountList::frozenHolderDoesNotFreezeUs()
{
    QCOMPARE(peerList(QStringLiteral("save alice")), QStringLiteral("----alice"));
    QCOMPARE(ask(QStringLiteral("freeze")).value(0), QStringLiteral("frozen"));
    AccountList::setLockTimeoutForTests(500);
    FileIo io;
    QElapsedTimer clock;
    clock.start();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("still locked")));
    io.exesavesharememory(QStringLiteral("bob"));
    const qint64 took = clock.elapsed();
    AccountList::setLockTimeoutForTests(3000);
    ask(QStringLiteral("thaw"));
    QVERIFY2(took >= 400 && took < 2000, qPrintable(QString::number(took)));
    QCOMPARE(io.exereadsharememory(), QStringLiteral("----alice"));
    io.exesavesharememory(QStringLiteral("bob"));
    QCOMPARE(peerList(QStringLiteral("read")), QStringLiteral("----alice----bob"));
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--peer") == 0)
        return runPeer(argc, argv);
    QCoreApplication app(argc, argv);
    TestAccountList test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accountlist.moc"
