// Two real kiv processes on one display, each with a home folder of its own,
// exchange a message through the local stack (Prosody and the OA development
// server), on a display with OpenGL and on displays without it, where the
// program draws the scene with the software renderer. Each runs a copy of the program whose scene
// folder holds the real scene under "scene/" and, as its main.qml, a driver that signs in through
// the sign-in page, sends or waits, and quits through the tray's quit; the
// driver takes its orders from the command line, which the program ignores.
#include "drivenprogram.h"
#include "local/fileio.h"
#include "oadevserver.h"
#include "prosodyserver.h"
#include "shell/scenerenderer.h"
#include "xserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char driverScene[] = R"(
import QtQuick 2.12

// Arguments: "drive", OA address, user, password, peer, role ("send" or "wait").
Driver {
    id: driver
    readonly property var args: Qt.application.arguments
    readonly property string peer: args[5]
    readonly property string text: "你好，来自另一个客户端"
    property string sentUuid: ""

    Component.onCompleted: {
        if (!makeScene()) {
            Qt.quit();
            return;
        }
        scene.frameSwapped.connect(function drawn() {
            scene.frameSwapped.disconnect(drawn);
            say("drawn");
        });
        signIn(args[2], args[3], args[4]);
    }

    Connections {
        target: driver.scene ? driver.scene.session : null
        function onPhaseChanged() {
            var session = driver.scene.session;
            if (session.signedIn) {
                driver.say("signed in");
                if (driver.args[6] === "send")
                    sendTimer.start();
            } else if (session.failed) {
                driver.say("failed " + session.message);
            }
        }
    }

    Connections {
        target: driver.scene ? driver.scene.messenger : null
        function onMessagesArrived(peerId, count) {
            var model = driver.scene.messenger.modelFor(peerId);
            driver.say("received from " + peerId + ": " + model.get(model.count - 1).text);
            quitTimer.start();
        }
    }

    Timer {
        id: sendTimer
        interval: 300
        onTriggered: {
            var messenger = driver.scene.messenger;
            messenger.sendText(driver.peer, driver.text);
            driver.say("sent");
            deliveryWatch.start();
        }
    }

    Timer {
        id: deliveryWatch
        interval: 100
        repeat: true
        onTriggered: {
            // The message is in the list once it is on disk.
            var model = driver.scene.messenger.modelFor(driver.peer);
            if (driver.sentUuid === "" && model.count > 0)
                driver.sentUuid = model.get(model.count - 1).uuid;
            var row = driver.scene.messenger.rowOf(driver.peer, driver.sentUuid);
            if (row !== null && row.model.get(row.index).status === "delivered") {
                stop();
                driver.say("delivered");
                quitTimer.start();
            }
        }
    }

    Timer {
        id: quitTimer
        interval: 500
        onTriggered: driver.main_quit()
    }
}
)";

const QString organisation = QStringLiteral("1");
const QString softwareRendererLine =
    QStringLiteral(": the scene is drawn by Qt Quick's software renderer");
const QString noOpenGlLine = QStringLiteral("OpenGL is not available here");

// The displays the clients meet. In every row but the first the settings ask
// for OpenGL, so that the program tries it whatever draws it here.
enum class Display {
    Chosen, // the program chooses: no graphics processor, no OpenGL driver loaded
    OpenGl,
    Offscreen,   // the offscreen platform with no X display to borrow OpenGL from
    XWithoutGl,  // an X server without GLX, and no EGL driver either
    XRefusingGl, // a remote X session: GLX contexts only indirect, which the server refuses
};

QJsonObject colleague(const QString &id, const QString &name)
{
    return {{QStringLiteral("userId"), id},
            {QStringLiteral("orgId"), organisation},
            {QStringLiteral("name"), name},
            {QStringLiteral("password"), QStringLiteral("pw") + id}};
}

// One client: its home folder, its process, and what it logged.
struct Client
{
    QString user;
    QString home;
    QProcess process;

    QString logText() const { return DrivenProgram::logText(home); }

    QString accountLog() const
    {
        const QDir logs(home + QStringLiteral("/Documents/morvane_kiv/log"));
        const QStringList names =
            logs.entryList({QStringLiteral("*") + user + QStringLiteral(".txt")});
        QFile file(names.isEmpty() ? QString() : logs.filePath(names.first()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

Q_DECLARE_METATYPE(Display)

class TestTwoClients : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ProsodyServer m_prosody;
    OaDevServer m_oa;
    XServer m_withoutGlx;
    DrivenProgram m_program;
    FileIo m_accounts; // keeps the computer's account list alive while the
                       // clients come and go

    void prepare(Client &client, const QString &user)
    {
        client.user = user;
        client.home = m_dir.filePath(QStringLiteral("home-") + user);
        QDir(client.home).removeRecursively(); // left by the row before
        QDir().mkpath(client.home + QStringLiteral("/Documents/morvane_kiv"));
        QSettings settings(client.home + QStringLiteral("/Documents/morvane_kiv/setting.ini"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("IM/xmppPort"), QString::number(m_prosody.port()));
        settings.sync();
        ProsodyServer::trustIn(settings.fileName());
        // The accounts exist already: registration goes to the default port.
        settings.setValue(QStringLiteral("IMRegistered/") + organisation + QStringLiteral("pq") +
                              user,
                          QStringLiteral("1"));
    }

    void start(Client &client, const QString &peer, const QString &role, Display display)
    {
        if (display != Display::Chosen) {
            QSettings settings(client.home + QStringLiteral("/Documents/morvane_kiv/setting.ini"),
                               QSettings::IniFormat);
            settings.setValue(QStringLiteral("display/renderer"), QStringLiteral("opengl"));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        switch (display) {
        case Display::Chosen:
        case Display::OpenGl:
            break;
        case Display::Offscreen:
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            environment.remove(QStringLiteral("DISPLAY"));
            break;
        case Display::XWithoutGl:
            environment.insert(QStringLiteral("DISPLAY"), m_withoutGlx.display());
            // Mesa's EGL would draw on it all the same.
            environment.insert(QStringLiteral("__EGL_VENDOR_LIBRARY_FILENAMES"),
                               m_dir.filePath(QStringLiteral("no-egl-vendor.json")));
            break;
        case Display::XRefusingGl:
            environment.insert(QStringLiteral("LIBGL_ALWAYS_INDIRECT"), QStringLiteral("1"));
            break;
        }
        environment.insert(QStringLiteral("HOME"), client.home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           client.home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           client.home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           client.home + QStringLiteral("/.cache"));
        // Qt 5.15 itself leaves blocks in reference cycles at exit without
        // OpenGL: the offscreen platform never removes its screen, and the
        // software renderer's textures hold each other. The program's own
        // leak check runs in the OpenGL row.
        if (display != Display::OpenGl)
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                   QStringLiteral(":detect_leaks=0"));
        client.process.setProcessEnvironment(environment);
        client.process.setProcessChannelMode(QProcess::ForwardedChannels);
        client.process.start(m_program.executable(),
                             {QStringLiteral("drive"), m_oa.address(), client.user,
                              QStringLiteral("pw") + client.user, peer, role});
    }

    static bool logged(const Client &client, const QString &line, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (client.logText().contains(QStringLiteral("DRIVER ") + line))
                return true;
            if (client.process.state() == QProcess::NotRunning)
                return client.logText().contains(QStringLiteral("DRIVER ") + line);
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_withoutGlx.start({QStringLiteral("-extension"), QStringLiteral("GLX")}));
        QVERIFY(m_prosody.start());
        QVERIFY(m_oa.start({colleague(QStringLiteral("9125"), QStringLiteral("发送者")),
                            colleague(QStringLiteral("9126"), QStringLiteral("接收者"))}));
        for (const QString &user : {QStringLiteral("9125"), QStringLiteral("9126")}) {
            QVERIFY(m_prosody.addUser(organisation + QStringLiteral("pq") + user,
                                      QStringLiteral("574913")));
            m_accounts.exequitsharememory(user); // a crashed earlier run may have left it
        }
        m_accounts.exesavesharememory(QStringLiteral("twoclients-keeper"));

        // A copy of the program with the driver as its scene and the real scene
        // beside it.
        QVERIFY(m_program.make(m_dir.filePath(QStringLiteral("app")), driverScene));
    }

    void cleanupTestCase()
    {
        m_accounts.exequitsharememory(QStringLiteral("twoclients-keeper"));
        m_oa.stop();
        m_prosody.stop();
        m_withoutGlx.stop();
    }

    void aMessageGoesFromOneClientToTheOther_data()
    {
        QTest::addColumn<Display>("display");
        QTest::newRow("chosen by the program") << Display::Chosen;
        QTest::newRow("OpenGL") << Display::OpenGl;
        QTest::newRow("offscreen platform") << Display::Offscreen;
        QTest::newRow("X without GLX and EGL") << Display::XWithoutGl;
        QTest::newRow("X refusing GL contexts") << Display::XRefusingGl;
    }
    void aMessageGoesFromOneClientToTheOther()
    {
        QFETCH(Display, display);
        Client sender;
        Client receiver;
        prepare(sender, QStringLiteral("9125"));
        prepare(receiver, QStringLiteral("9126"));

        start(receiver, sender.user, QStringLiteral("wait"), display);
        QVERIFY2(logged(receiver, QStringLiteral("signed in"), 60000),
                 qPrintable(receiver.logText()));
        start(sender, receiver.user, QStringLiteral("send"), display);
        QVERIFY2(logged(sender, QStringLiteral("signed in"), 60000), qPrintable(sender.logText()));
        QVERIFY(m_accounts.findstrusersharememory(sender.user));
        QVERIFY(m_accounts.findstrusersharememory(receiver.user));

        QVERIFY2(
            logged(receiver, QStringLiteral("received from 9125: 你好，来自另一个客户端"), 30000),
            qPrintable(receiver.logText()));
        QVERIFY2(logged(sender, QStringLiteral("delivered"), 30000), qPrintable(sender.logText()));

        // Both quit through the tray's quit: signed out, off the computer's list.
        for (Client *client : {&sender, &receiver}) {
            QVERIFY(client->process.waitForFinished(30000));
            QCOMPARE(client->process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(client->process.exitCode(), 0);
            QVERIFY(!m_accounts.findstrusersharememory(client->user));
            // After sign-in the log goes to the account's own file.
            const QString log = client->accountLog();
            QVERIFY2(log.contains(QStringLiteral("开始保存到共享内存账号: ") + client->user),
                     qPrintable(log));
            QVERIFY(log.contains(QStringLiteral("DRIVER signed in")));
            // The scene was drawn, with OpenGL where it was asked for and there is some.
            const QString all = client->logText();
            QVERIFY(all.contains(QStringLiteral("DRIVER drawn")));
            if (display == Display::Chosen) {
                // Without a graphics processor OpenGL would run on the
                // processor: the program does not even load its driver.
                if (!SceneRenderer::hasGraphicsProcessor(QStringLiteral("/dev")))
                    QCOMPARE(all.count(QStringLiteral("no graphics processor here") +
                                       softwareRendererLine),
                             1);
                QVERIFY(all.count(softwareRendererLine) <= 1);
                QVERIFY(!all.contains(noOpenGlLine));
            } else {
                QCOMPARE(all.count(softwareRendererLine), display == Display::OpenGl ? 0 : 1);
                QCOMPARE(all.count(noOpenGlLine), display == Display::OpenGl ? 0 : 1);
            }
        }
    }
};

QTEST_MAIN(TestTwoClients)
#include "tst_twoclients.moc"
