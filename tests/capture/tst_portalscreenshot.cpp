// The Wayland grab: the real D-Bus exchange with a desktop portal of the
// test's own, on a private session bus.
#include "capture/capturewidget.h"
#include "capture/screengrabber.h"
#include "capture/screenshot.h"

#include "capturedesktop.h"
#include "signalwait.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Answers org.freedesktop.portal.Screenshot as the portal does: a request
// object named after the caller and its token, whose Response follows.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    // The portal keeps its own copy of the connection, so its Response signal goes out on the bus
    // the request arrived on.
    explicit FakePortal(const QDBusConnection &bus) : m_bus(bus) {}

    // "absent" is one more mode, handled by servePortal: it never exports this object, so no call
    // reaches it.
    QString mode;        // "picture", "refuse" or "error"
    QString uri;         // what a "picture" answer names
    // The test reads this after the grab to check the interactive flag and the handle_token the
    // grabber sent.
    QVariantMap options; // of the last call

public slots:
    // In error mode the portal sends a D-Bus error reply and returns an empty path. Otherwise it
    // builds the request path, queues the Response signal and returns the path at once, the way a
    // real portal replies before the user answers.
    QDBusObjectPath Screenshot(const QString &parentWindow, const QVariantMap &callOptions)
    {
        Q_UNUSED(parentWindow)
        options = callOptions;
        if (mode == QLatin1String("error")) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("screenshots not allowed"));
            return QDBusObjectPath();
        }
        // The caller's unique name loses its leading colon and has its dots turned into
        // underscores. For example ":1.42" becomes "1_42", the form a caller expects inside the
        // request path.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                .arg(sender, callOptions.value(QStringLiteral("handle_token")).toString());
        // Response 0 carries the uri in its results. 2 is a refusal and carries no results. Error
        // mode has already returned above.
        const uint response = mode == QLatin1String("refuse") ? 2 : 0;
        QVariantMap results;
        if (response == 0)
            results.insert(QStringLiteral("uri"), uri);
        // The zero-delay timer sends the signal on a later turn of the event loop. This lets the
        // method reply carrying the request path leave before the Response that refers to it.
        QTimer::singleShot(0, this, [this, path, response, results]() {
            QDBusMessage signal = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << results;
            m_bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    // This is a handle to the separately named "portal" connection, not to the default session
    // bus.
    QDBusConnection m_bus;
};

} // namespace

class TestPortalScreenshot : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The dbus-daemon child process for this test. The bus address it prints on startup is read
    // into m_address.
    QProcess m_daemon;
    QString m_address;
    QImage m_picture; // what the portal hands out
    QString m_pictureFile;

    // The portal on a connection of its own, as another process would be.
    std::unique_ptr<FakePortal> servePortal(const QString &mode, const QString &uri)
    {
        // The named connection is separate from the default one the grabber uses, so the grabber
        // sees the portal as a different peer on the bus. stopPortal closes the connection by the
        // same name.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        auto portal = std::make_unique<FakePortal>(bus);
        portal->mode = mode;
        portal->uri = uri;
        // In "absent" mode neither the object nor the service name is registered, so the grabber's
        // call finds no portal.
        if (mode != QLatin1String("absent")) {
            bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal.get(),
                               QDBusConnection::ExportAllSlots);
            bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        }
        return portal;
    }

    // cleanup() runs this after every row, so the next servePortal can register the same object
    // path and service name again.
    void stopPortal() { QDBusConnection::disconnectFromBus(QStringLiteral("portal")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A bus of this test alone, which starts no services of its own.
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The config declares a session bus listening in the temporary directory. Its default
        // policy allows any send, eavesdropping and owning any name, so the fake portal can claim
        // the portal's name.
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" "
                                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        // --nofork keeps the daemon as the QProcess child, so terminate() reaches it.
        // --print-address writes the bus address as a line on stdout, which the next steps wait
        // for and read.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        QVERIFY2(m_daemon.waitForStarted(), "dbus-daemon is installed");
        QVERIFY(SignalWait::until([this]() { return m_daemon.canReadLine(); }, 10000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        // Both variables are set before anything opens the default session bus, so the grabber
        // connects to this private daemon. The Wayland type is checked right after through
        // isWaylandSession().
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        qputenv("XDG_SESSION_TYPE", "wayland");
        QVERIFY(ScreenGrabber::isWaylandSession());

        // The portal's picture is a known pattern as large as the primary screen, saved as PNG in
        // the temporary directory. The "picture" rows name this file.
        m_picture = PatternDesktop::pattern(QGuiApplication::primaryScreen()->size());
        m_pictureFile = m_dir.filePath(QStringLiteral("portal screenshot.png"));
        QVERIFY(m_picture.save(m_pictureFile));
    }

    void cleanupTestCase()
    {
        // The default session connection is closed before the daemon it points at is stopped.
        QDBusConnection::disconnectFromBus(QStringLiteral("qt_default_session_bus"));
        m_daemon.terminate(); // by its process id
        m_daemon.waitForFinished();
    }

    void cleanup() { stopPortal(); }

    void grab_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("taken");
        // Every failing row goes wrong in a different place: a refusal, an error reply, no service
        // at all, a non-file URL, a missing file, and a file that is not an image (the bus
        // config).
        const QString file = QUrl::fromLocalFile(m_pictureFile).toString();
        QTest::newRow("picture") << "picture" << file << true;
        QTest::newRow("refused") << "refuse" << file << false;
        QTest::newRow("error reply") << "error" << file << false;
        QTest::newRow("no portal") << "absent" << file << false;
        QTest::newRow("not a local file") << "picture"
                                          << "https://example.invalid/a.png" << false;
        QTest::newRow("missing file")
            << "picture"
            << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none.png"))).toString() << false;
        QTest::newRow("not a picture")
            << "picture"
            << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("bus.conf"))).toString() << false;
    }

    void grab()
    {
        QFETCH(QString, mode);
        QFETCH(QString, uri);
        QFETCH(bool, taken);
        // The portal lives until this function returns. cleanup() then closes its connection.
        const std::unique_ptr<FakePortal> portal = servePortal(mode, uri);
        ScreenGrabber grabber;
        QSignalSpy grabbed(&grabber, &ScreenGrabber::desktopGrabbed);
        QSignalSpy failed(&grabber, &ScreenGrabber::grabFailed);
        grabber.grab();
        // The wait allows up to 20 s for either signal. qWait(0) then gives a late second signal
        // the chance to arrive, so the count check below would catch two answers.
        QVERIFY(SignalWait::until([&]() { return grabbed.count() + failed.count() > 0; }, 20000));
        QTest::qWait(0);
        QCOMPARE(grabbed.count() + failed.count(), 1);
        QCOMPARE(grabbed.count(), int(taken));
        if (taken) {
            // The first argument of desktopGrabbed, taken as a QPixmap. Its RGB pixels must equal
            // the portal's file, and its pixel ratio must match the primary screen's.
            const QPixmap picture = grabbed.at(0).at(0).value<QPixmap>();
            QCOMPARE(PatternDesktop::rgb(picture), m_picture);
            QCOMPARE(picture.devicePixelRatio(),
                     QGuiApplication::primaryScreen()->devicePixelRatio());
        } else {
            // A failure must carry a non-empty reason as its first argument.
            QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        }
        if (mode != QLatin1String("absent")) {
            // Whenever a portal received the call, the grab must have asked for a non-interactive
            // screenshot with a handle_token beginning "kiv".
            QCOMPARE(portal->options.value(QStringLiteral("interactive")), QVariant(false));
            QVERIFY(portal->options.value(QStringLiteral("handle_token"))
                        .toString()
                        .startsWith(QStringLiteral("kiv")));
        }
    }

    // Through the facade: a refusal opens no overlay and reports the failure
    // for the partner; a picture is what the overlay shows and saves.
    void facade()
    {
        // One ScreenShot handles a refused grab first and then a successful one, so its spies
        // collect both answers in order.
        ScreenShot shot;
        QSignalSpy finished(&shot, &ScreenShot::finishPixmap);
        QSignalSpy failed(&shot, &ScreenShot::shotFailed);
        {
            const std::unique_ptr<FakePortal> portal =
                servePortal(QStringLiteral("refuse"), QString());
            // The refusal is expected to log a warning with this prefix. Declaring it here keeps
            // the message out of the test's failure output.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^截图失败: ")));
            shot.startShot(QStringLiteral("25"));
            QVERIFY(SignalWait::until([&]() { return finished.count() == 1; }, 20000));
            // A refusal still answers through finishPixmap, with an empty path and the partner id
            // passed to startShot.
            QCOMPARE(finished.at(0), (QList<QVariant>{QString(), QStringLiteral("25")}));
            QCOMPARE(failed.count(), 1);
            QVERIFY(shot.findChildren<CaptureWidget *>().isEmpty());
            // The refusing portal is stopped inside the block, before the next servePortal
            // registers the same name.
            stopPortal();
        }
        const std::unique_ptr<FakePortal> portal =
            servePortal(QStringLiteral("picture"), QUrl::fromLocalFile(m_pictureFile).toString());
        shot.startShot(QStringLiteral("26"));
        QVERIFY(SignalWait::until([&]() { return !shot.findChildren<CaptureWidget *>().isEmpty(); },
                                  20000));
        CaptureWidget *overlay = shot.findChildren<CaptureWidget *>().first();
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        // Both corners are inclusive, so the selection is 100 by 60 pixels with its top left at
        // (40, 30).
        const QRect selection(QPoint(40, 30), QPoint(139, 89));
        OverlayInput::drag(overlay->windowHandle(), selection.topLeft(), selection.bottomRight());
        // The overlay's result must match exactly the same rectangle cut from the portal's
        // picture. This shows the overlay displays the portal image unscaled.
        QCOMPARE(PatternDesktop::rgb(overlay->resultPicture()), m_picture.copy(selection));
        QTest::mouseDClick(overlay->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           selection.center());
        QVERIFY(SignalWait::until([&]() { return finished.count() == 2; }, 10000));
        // The second answer names partner "26" and a path to a file that exists.
        QCOMPARE(finished.at(1).at(1).toString(), QStringLiteral("26"));
        QVERIFY(QFileInfo(finished.at(1).at(0).toString()).isFile());
    }
};

QTEST_MAIN(TestPortalScreenshot)
#include "tst_portalscreenshot.moc"
