// One client per user: a second start finds the running one through its
// socket in the private runtime folder and brings it to the front; a socket
// left by a client that ended is no obstacle; without a private runtime
// folder every start runs. Also the real program: a second start ends at once.
#include "shell/singleinstance.h"

#include <QLocalServer>
#include <QProcess>
#include <QtTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void secondStartBringsTheFirstToTheFront();
    void socketOfAnEndedClientIsTakenOver();
    void noPrivateRuntimeFolderLetsEveryStartRun();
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

void TestSingleInstance::noPrivateRuntimeFolderLetsEveryStartRun()
{
    QTemporaryDir open;
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    const QByteArray own = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open.path() + QStringLiteral("/missing/..")));
    // Qt makes up a folder of its own when the given one is unusable, or none.
    const QString path = SingleInstance::socketPath();
    qputenv("XDG_RUNTIME_DIR", own);
    QVERIFY(!path.startsWith(open.path()));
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
