// One client per user: a second start finds the running one through its
// socket in the private runtime folder and brings it to the front; a socket
// left by a client that ended is no obstacle. A runtime folder another user
// could open or put in place is refused: $XDG_RUNTIME_DIR then gives way to a
// folder in the user's own cache, made 0700; when that one is hostile too,
// nothing is shared and every start runs. Also the real program: a second
// start ends at once.
#include "local/localpaths.h"
#include "shell/singleinstance.h"

#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// How a hostile folder is put in place before the client looks.
enum Hostile { Absent, Unset, Private, OpenToGroup, OpenToOthers, SymbolicLink, OtherOwner };

// Puts `path` in place as `how` says; false when this user cannot make it so.
bool prepare(const QString &path, Hostile how, const QString &elsewhere)
{
    const QByteArray name = QFile::encodeName(path);
    switch (how) {
    case Absent:
    case Unset:
        return true;
    case Private:
        return QDir().mkpath(path) && ::chmod(name.constData(), 0700) == 0;
    case OpenToGroup:
        return QDir().mkpath(path) && ::chmod(name.constData(), 0750) == 0;
    case OpenToOthers:
        return QDir().mkpath(path) && ::chmod(name.constData(), 0701) == 0;
    case SymbolicLink:
        // To a folder that is private in itself: the link is what is refused.
        return QDir().mkpath(elsewhere) && ::chmod(QFile::encodeName(elsewhere), 0700) == 0 &&
               QFile::link(elsewhere, path);
    case OtherOwner:
        return QDir().mkpath(path) && ::chmod(name.constData(), 0700) == 0 &&
               ::chown(name.constData(), 12345, 12345) == 0;
    }
    return false;
}

bool isPrivateFolder(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondStartBringsTheFirstToTheFront();
    void socketOfAnEndedClientIsTakenOver();
    void hostileRuntimeFolderIsRefused_data();
    void hostileRuntimeFolderIsRefused();
    void ruleHoldsWithoutXdgRuntimeDir();
    void secondProgramStartEndsAtOnce();
};

void TestSingleInstance::secondStartBringsTheFirstToTheFront()
{
    SingleInstance first;
    QVERIFY(!first.forwardToRunning());
    int raised = 0;
    QVERIFY(first.listen([&] { ++raised; }));
    QCOMPARE(QFileInfo(SingleInstance::socketPath()).permissions() &
                 (QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    SingleInstance second;
    QVERIFY(second.forwardToRunning());
    QTRY_COMPARE_WITH_TIMEOUT(raised, 1, 5000);
}

void TestSingleInstance::socketOfAnEndedClientIsTakenOver()
{
    // A socket file nobody listens on any more.
    {
        QLocalServer ended;
        QVERIFY(ended.listen(SingleInstance::socketPath()));
        ended.setMaxPendingConnections(0);
        ended.close();
    }
    QFile leftover(SingleInstance::socketPath());
    if (!leftover.exists()) {
        QVERIFY(leftover.open(QIODevice::WriteOnly)); // what a crash leaves behind
        leftover.close();
    }
    SingleInstance next;
    QVERIFY(!next.forwardToRunning());
    int raised = 0;
    QVERIFY(next.listen([&] { ++raised; }));
    QVERIFY(SingleInstance().forwardToRunning());
    QTRY_COMPARE_WITH_TIMEOUT(raised, 1, 5000);
}

void TestSingleInstance::hostileRuntimeFolderIsRefused_data()
{
    QTest::addColumn<int>("runtime");  // what $XDG_RUNTIME_DIR names
    QTest::addColumn<int>("fallback"); // what waits where the fallback goes
    QTest::addColumn<bool>("usable");  // whether a private folder is found
    QTest::newRow("own runtime folder") << int(Private) << int(Absent) << true;
    QTest::newRow("runtime unset") << int(Unset) << int(Absent) << true;
    QTest::newRow("runtime open to the group") << int(OpenToGroup) << int(Absent) << true;
    QTest::newRow("runtime open to others") << int(OpenToOthers) << int(Absent) << true;
    QTest::newRow("runtime a symbolic link") << int(SymbolicLink) << int(Absent) << true;
    QTest::newRow("runtime another user's") << int(OtherOwner) << int(Absent) << true;
    QTest::newRow("fallback open to the group") << int(Unset) << int(OpenToGroup) << false;
    QTest::newRow("fallback open to others") << int(OpenToGroup) << int(OpenToOthers) << false;
    QTest::newRow("fallback a symbolic link") << int(Unset) << int(SymbolicLink) << false;
    QTest::newRow("fallback another user's") << int(OtherOwner) << int(OtherOwner) << false;
}

void TestSingleInstance::hostileRuntimeFolderIsRefused()
{
    QFETCH(int, runtime);
    QFETCH(int, fallback);
    QFETCH(bool, usable);
    if ((runtime == OtherOwner || fallback == OtherOwner) && ::geteuid() != 0)
        QSKIP("only root can give a folder to another user");

    QTemporaryDir scratch;
    const QString given = scratch.filePath(QStringLiteral("runtime"));
    const QString fallbackFolder = LocalPaths::runtimeFallbackFolder();
    const QByteArray own = qgetenv("XDG_RUNTIME_DIR");
    const mode_t umaskBefore = ::umask(0); // the folder made is 0700 whatever the umask
    const auto restore = qScopeGuard([&] {
        ::umask(umaskBefore);
        qputenv("XDG_RUNTIME_DIR", own);
        QFile::remove(fallbackFolder); // a link
        QDir(fallbackFolder).removeRecursively();
    });
    if (runtime == Unset) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        QVERIFY(prepare(given, Hostile(runtime), scratch.filePath(QStringLiteral("elsewhere"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(given));
    }
    QVERIFY(
        prepare(fallbackFolder, Hostile(fallback), scratch.filePath(QStringLiteral("elsewhere2"))));

    if (runtime != Private && runtime != Unset)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^runtime folder %1 refused: ")
                                                    .arg(QRegularExpression::escape(given))));
    if (!usable)
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^runtime folder %1 refused: .* every start runs")
                                   .arg(QRegularExpression::escape(fallbackFolder))));
    const QString path = SingleInstance::socketPath();
    if (!usable) {
        QVERIFY2(path.isEmpty(), qPrintable(path));
        return;
    }
    const QString expected = runtime == Private ? given : fallbackFolder;
    QCOMPARE(QFileInfo(path).path(), expected);
    QVERIFY(isPrivateFolder(expected));
}

void TestSingleInstance::ruleHoldsWithoutXdgRuntimeDir()
{
    const QByteArray own = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", own); });
    qunsetenv("XDG_RUNTIME_DIR");
    SingleInstance first;
    QVERIFY(!first.forwardToRunning());
    int raised = 0;
    QVERIFY(first.listen([&] { ++raised; }));
    QVERIFY(SingleInstance::socketPath().startsWith(LocalPaths::runtimeFallbackFolder() + '/'));
    QVERIFY(SingleInstance().forwardToRunning());
    QTRY_COMPARE_WITH_TIMEOUT(raised, 1, 5000);
}

void TestSingleInstance::secondProgramStartEndsAtOnce()
{
    SingleInstance running;
    int raised = 0;
    QVERIFY(running.listen([&] { ++raised; }));
    QProcess second;
    second.setProgram(QStringLiteral(KIV_APP_DIR "/kiv"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start();
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(raised, 1, 5000);
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
