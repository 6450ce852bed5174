// The scene at rest draws nothing and wakes nothing: the text cursor stops
// blinking after a while without input (and blinks again at the next key),
// and a window sent to the tray while it signs in leaves no animation
// ticking behind it. The figures over whole screens are bench_idle's.
#include "sceneitems.h"
#include "scenetest.h"
#include "shell/cursorblinkrest.h"
#include "shell/startuptable.h"
#include "xserver.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kRestAfterMs = 400;

// The times this thread went to sleep and was woken, so far.
long ownWakeUps()
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(long(::syscall(SYS_gettid))));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLong();
    return -1;
}

// Runs the event loop for `ms` with nothing of the test's own waking it.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class TestSceneAtRest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;

    QQuickItem *item(const char *name) const
    {
        return findItem(m_window->contentItem(), QLatin1String(name));
    }

    int framesDuring(int ms)
    {
        int frames = 0;
        const QMetaObject::Connection counting =
            connect(m_window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; });
        idle(ms);
        disconnect(counting);
        return frames;
    }

private slots:
    void initTestCase() { StartupTable::registerTypes(); }

    void init()
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        StartupTable::publish(m_engine->rootContext());
        m_engine->load(QUrl::fromLocalFile(QStringLiteral(KIV_APP_DIR "/qml/main.qml")));
        QVERIFY(!m_engine->rootObjects().isEmpty());
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        QVERIFY(m_window);
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanup()
    {
        m_engine.reset();
        m_window = nullptr;
    }

    void cursorStopsBlinkingWithoutInput()
    {
        const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        QVERIFY(flashTime > 0);
        CursorBlinkRest rest(nullptr, kRestAfterMs);
        auto *userField = item("userField");
        QVERIFY(userField);
        userField->forceActiveFocus();
        QTRY_VERIFY(userField->hasActiveFocus());

        // Blinking: a frame every half period.
        QVERIFY(!rest.isResting());
        QTRY_VERIFY_WITH_TIMEOUT(rest.isResting(), 5000);
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 0);
        // The frame that shows the cursor steadily, however late, and then none.
        QTRY_VERIFY_WITH_TIMEOUT(framesDuring(flashTime / 2) == 0, 10000);
        QCOMPARE(framesDuring(2 * flashTime), 0);

        // A key blinks it again, and so does a click; each rests again.
        QTest::keyClick(m_window, Qt::Key_A);
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), flashTime);
        QVERIFY(framesDuring(2 * flashTime) >= 2);
        QTRY_VERIFY_WITH_TIMEOUT(rest.isResting(), 5000);
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier,
                          userField->mapToScene(QPointF(5, 5)).toPoint());
        QVERIFY(!rest.isResting());
        QTRY_VERIFY_WITH_TIMEOUT(rest.isResting(), 5000);
    }

    void flashTimeComesBackWithTheRest()
    {
        const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        {
            CursorBlinkRest rest(nullptr, kRestAfterMs);
            QTRY_VERIFY_WITH_TIMEOUT(rest.isResting(), 5000);
        }
        QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), flashTime);
    }

    // Sent to the tray while it signs in: the busy indicator stops turning
    // and nothing ticks while the window is hidden, neither then nor after
    // the sign-in ended.
    void hiddenWhileSigningInWakesNothing()
    {
        CursorBlinkRest rest(nullptr, kRestAfterMs); // the program's own
        // An OA server that takes the connection and never answers.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this,
                [&] { held << silent.nextPendingConnection(); });

        QObject *loginPage = m_window->property("loginPage").value<QObject *>();
        QObject *session = m_window->property("session").value<QObject *>();
        QVERIFY(loginPage && session);
        loginPage->property("networkBox").value<QObject *>()->setProperty("currentIndex", 0);
        loginPage->property("addressField")
            .value<QObject *>()
            ->setProperty("text", QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
        loginPage->property("userField").value<QObject *>()->setProperty("text", "25");
        loginPage->property("passwordField").value<QObject *>()->setProperty("text", "secret");
        QMetaObject::invokeMethod(loginPage, "signIn");
        QVERIFY(session->property("busy").toBool());
        auto *busyIndicator = item("busyIndicator");
        QVERIFY(busyIndicator);
        QTRY_VERIFY(busyIndicator->property("running").toBool());

        m_window->close();
        QVERIFY(!m_window->isVisible());
        QVERIFY(!busyIndicator->property("running").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(rest.isResting(), 5000);
        long before = ownWakeUps();
        idle(1000);
        QVERIFY2(ownWakeUps() - before <= 10,
                 qPrintable(QStringLiteral("%1 wake-ups").arg(ownWakeUps() - before)));

        // The sign-in given up while hidden.
        QMetaObject::invokeMethod(session, "signOut");
        QVERIFY(!session->property("busy").toBool());
        before = ownWakeUps();
        idle(1000);
        QVERIFY2(ownWakeUps() - before <= 10,
                 qPrintable(QStringLiteral("%1 wake-ups").arg(ownWakeUps() - before)));
        qDeleteAll(held);
    }
};

int main(int argc, char **argv)
{
    // Frames are counted on a display of the test's own: another test's
    // windows on a shared one expose and redraw this one.
    XServer display;
    if (!display.startAsOwnDisplay())
        return 1;
    // The scene opens web windows; their engine refuses its sandbox as root.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    // Drawn on the GUI thread, as the program does, so its frames are counted here.
    chooseOpenGlRenderer();
    TestSceneAtRest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sceneatrest.moc"
