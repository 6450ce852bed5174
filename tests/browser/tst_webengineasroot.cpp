// The real program started as root: the OA home page opens in the tabbed
// browser, as ☰ → OA办公 opens it, and is drawn, with the web engine's sandbox
// off and one line in the program's log saying why, unless the environment
// already chose. Where the test is not root, the program is root in a user
// namespace of its own. The program shows its windows on an X server of the
// test's own, whose screen the test grabs.
#include "capturedesktop.h"
#include "drivenprogram.h"
#include "oadevserver.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// The scene's own OA pages with a session that is signed in to the OA server
// alone, so no messaging server is needed; it quits once the quit file has
// something in it.
const char driverScene[] = R"(
import QtQuick 2.12
import FileIo 1.0
import "scene/components"

// Arguments: "drive", OA address, session id, quit file.
Driver {
    id: driver
    readonly property var args: Qt.application.arguments

    QtObject {
        id: signedIn
        readonly property bool signedIn: true
        readonly property string serverAddress: driver.args[2]
        readonly property string sessionId: driver.args[3]
        signal signedOut()
    }

    OaPages {
        id: oaPages
        session: signedIn
    }

    FileIo { id: files }

    Timer {
        interval: 100
        repeat: true
        running: true
        onTriggered: if (files.getfilesize(driver.args[4]) > 0) Qt.quit()
    }

    Component.onCompleted: say(oaPages.openHome() ? "opened" : "not opened")
}
)";

const QString sandboxOffLine =
    QStringLiteral("running as root: the web engine runs without its sandbox");

// The pixels of the screen in the background colour of the OA pages' links.
int linkPixelsOnScreen()
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
    const QColor link(0xee, 0xf3, 0xfb);
    int count = 0;
    for (int y = 0; y < screen.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if (qAbs(qRed(line[x]) - link.red()) <= 2 &&
                qAbs(qGreen(line[x]) - link.green()) <= 2 &&
                qAbs(qBlue(line[x]) - link.blue()) <= 2)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestWebEngineAsRoot : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    OaDevServer m_oa;
    DrivenProgram m_program;
    QString m_session;
    QStringList m_asRoot; // what the program is started under to be root

    // Waits for `condition`, giving up early when the program has ended.
    template <class Condition>
    static bool waitWhileRunning(const QProcess &program, Condition condition, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (condition())
                return true;
            if (program.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(200);
        }
        return condition();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (geteuid() != 0) {
            m_asRoot = QStringList{QStringLiteral("unshare"), QStringLiteral("--user"),
                                   QStringLiteral("--map-root-user")};
            QProcess probe;
            probe.start(m_asRoot.first(), m_asRoot.mid(1) << QStringLiteral("true"));
            if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
                probe.exitCode() != 0)
                QSKIP("not root, and no user namespace to be root in (unshare --user "
                      "--map-root-user failed)");
        }

        QVERIFY(m_oa.start());
        m_session = m_oa.signIn(QStringLiteral("25"), QStringLiteral("kiv25"));
        QVERIFY(!m_session.isEmpty());

        QVERIFY(m_program.make(m_dir.filePath(QStringLiteral("app")), driverScene,
                               {QStringLiteral("kivwebengine.so")}));
    }

    void cleanupTestCase() { m_oa.stop(); }

    void theOaPageOpensAsRoot_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("sandboxOffLines");
        QTest::newRow("nothing decided") << QString() << QString() << 1;
        QTest::newRow("sandbox off by the environment") << "QTWEBENGINE_DISABLE_SANDBOX"
                                                        << "1" << 0;
        QTest::newRow("no sandbox among the engine's flags")
            << "QTWEBENGINE_CHROMIUM_FLAGS"
            << "--disable-logging --no-sandbox" << 0;
    }

    void theOaPageOpensAsRoot()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(int, sandboxOffLines);

        const QString home = m_dir.filePath(QStringLiteral("home-%1").arg(QTest::currentDataTag()));
        const QString runtime = home + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString quitFile = home + QStringLiteral("/quit");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The test scripts turn the sandbox off for every test run as root.
        environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        if (!variable.isEmpty())
            environment.insert(variable, value);
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);

        const int scriptsBefore = m_oa.log().count(QStringLiteral("GET /pages/kiv.js"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        const QStringList arguments = {QStringLiteral("drive"), m_oa.address(), m_session,
                                       quitFile};
        const QString kiv = m_program.executable();
        if (m_asRoot.isEmpty())
            program.start(kiv, arguments);
        else
            program.start(m_asRoot.first(), m_asRoot.mid(1) << kiv << arguments);
        QVERIFY(program.waitForStarted(10000));

        const auto said = [&](const QString &line) {
            return DrivenProgram::logText(home).contains(QStringLiteral("DRIVER ") + line);
        };
        QVERIFY2(waitWhileRunning(
                     program, [&] { return said(QStringLiteral("opened")); }, 60000),
                 qPrintable(DrivenProgram::logText(home)));
        // Loaded: the engine's page asked for the page's script; drawn: most
        // of the home page's six link blocks (some 160000 pixels) are on the
        // screen, where nothing else has their colour.
        QVERIFY2(waitWhileRunning(
                     program,
                     [&] {
                         return m_oa.log().count(QStringLiteral("GET /pages/kiv.js")) >
                                scriptsBefore;
                     },
                     60000),
                 qPrintable(DrivenProgram::logText(home) + m_oa.log()));
        QVERIFY2(waitWhileRunning(
                     program, [] { return linkPixelsOnScreen() > 50000; }, 60000),
                 qPrintable(DrivenProgram::logText(home)));
        QCOMPARE(program.state(), QProcess::Running);

        const QString log = DrivenProgram::logText(home);
        QVERIFY2(log.count(sandboxOffLine) == sandboxOffLines, qPrintable(log));

        QFile quit(quitFile);
        QVERIFY(quit.open(QIODevice::WriteOnly));
        QVERIFY(quit.write("quit\n") > 0);
        quit.close();
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

KIV_DESKTOP_TEST_MAIN(TestWebEngineAsRoot)
#include "tst_webengineasroot.moc"
