// Platform windows and the page bridge end to end, with the real web engine
// and real pages of the OA development server: what pages send reaches the
// scene through WebRunPlatform and TransData, the command table acts on every
// listening window, and only the OA server's pages reach the bridge.
#include "browser/browsermodule.h"
#include "browser/engine/sigwebengnie.h"
#include "browser/engine/webengine.h"
#include "browser/transdata.h"
#include "browser/webrunplatform.h"
#include "httptestserver.h"
#include "oadevserver.h"
#include "pagescript.h"
#include "signalwait.h"
#include "webtest.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QWebEnginePage>
#include <QtTest>

class TestPageBridge : public QObject
{
    Q_OBJECT

private:
    OaDevServer m_server;
    QString m_session;
    QStringList m_events; // what reached the scene, in order

    QString page(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2/pages/%3").arg(host).arg(m_server.port()).arg(path);
    }

    static QList<sigWebEngnie *> windows() { return WebTest::shown<sigWebEngnie>(); }

    static sigWebEngnie *windowAt(const QString &url)
    {
        sigWebEngnie *found = nullptr;
        SignalWait::until(
            [&] {
                for (sigWebEngnie *window : windows()) {
                    if (window->url() == QUrl(url))
                        found = window;
                }
                return found != nullptr;
            },
            30000);
        return found;
    }

    // Loaded, with its page script telling whether the bridge is there.
    static bool ready(sigWebEngnie *window, const QString &bridge = QStringLiteral("ready"))
    {
        return window && PageScript::waitFor(window->page(),
                                             QStringLiteral("document.documentElement.getAttribute("
                                                            "'data-bridge') === '%1'")
                                                 .arg(bridge));
    }

    static void send(sigWebEngnie *window, const QString &msg1, const QString &msg2,
                     const QString &msg3)
    {
        PageScript::run(
            window->page(),
            QStringLiteral("kivSend(%1, %2, %3)").arg(quoted(msg1), quoted(msg2), quoted(msg3)));
    }

    static QString quoted(const QString &text)
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("t"), text}})
                                     .toJson(QJsonDocument::Compact))
            .mid(5)
            .chopped(1);
    }

    void record(WebRunPlatform *platform)
    {
        connect(platform, &WebRunPlatform::_sig_webgetDatal, this,
                [this](const QString &a, const QString &b, const QString &c) {
                    m_events << QStringLiteral("webgetDatal %1|%2|%3").arg(a, b, c);
                });
        connect(platform, &WebRunPlatform::sigReplyMessage, this,
                [this](const QString &a) { m_events << QStringLiteral("reply %1").arg(a); });
        connect(platform, &WebRunPlatform::_sig_close, this,
                [this] { m_events << QStringLiteral("close"); });
    }

    // Messages of pages of other sites that the bridge refused so far.
    static int &refusals()
    {
        static int count = 0;
        return count;
    }

    static QtMessageHandler &testLog()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static bool refused(int count)
    {
        return SignalWait::until([&] { return refusals() >= count; }, 30000);
    }

    // Every page message before this one has been handled once it arrives.
    bool handledUpTo(sigWebEngnie *window)
    {
        m_events.clear();
        send(window, QStringLiteral("marker"), QString(), QStringLiteral("DEL_GROUPUSER_LIST"));
        return SignalWait::until([&] { return m_events.contains(QStringLiteral("reply marker")); },
                                 30000);
    }

private slots:
    void initTestCase()
    {
        // Under QtTest's own handler, which logs what it is given.
        testLog() = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (text.startsWith(QLatin1String("page bridge: not heard")))
                    ++refusals();
                testLog()(type, context, text);
            });
        QVERIFY(m_server.start());
        const QString signIn =
            m_server.address() + QStringLiteral("/api/login?username=25&password=kiv25");
        BrowserModule::setSignInAddress(signIn);
        m_session = m_server.signIn(QStringLiteral("25"), QStringLiteral("kiv25"));
        QVERIFY(!m_session.isEmpty());
        connect(TransData::getInstance(), &TransData::_sig_trigger, this,
                [this](const QString &a, const QString &b, const QString &c) {
                    m_events << QStringLiteral("trigger %1|%2|%3").arg(a, b, c);
                });
    }

    void init()
    {
        m_events.clear();
        refusals() = 0;
    }

    void cleanup()
    {
        for (sigWebEngnie *window : windows())
            window->close();
        QTRY_VERIFY(windows().isEmpty());
        WebRunPlatform()._slot_setStat(false);
    }

    void addingMembersClosesThePickerAndReachesTheScene()
    {
        WebRunPlatform platform;
        record(&platform);
        QVERIFY(!platform._slot_returnStat());
        const QString url =
            page(QStringLiteral("member-picker?action=add&members=25&JSESSIONID1=") + m_session);
        platform._vNewWindows(url, QStringLiteral("选择成员"), false);
        QPointer<sigWebEngnie> picker = windowAt(url);
        QVERIFY(ready(picker));
        PageScript::run(picker->page(),
                        QStringLiteral("document.querySelector('input[value=\"26\"]').checked = "
                                       "document.querySelector('input[value=\"28\"]').checked = "
                                       "true"));
        QVERIFY(PageScript::click(picker, QStringLiteral("#confirm")));

        QTRY_VERIFY_WITH_TIMEOUT(picker.isNull(), 30000);
        QTRY_COMPARE(m_events.size(), 4);
        QCOMPARE(
            m_events,
            QStringList({QStringLiteral("webgetDatal 26,28|李娜,Alice Martin|ADD_GROUPUSER_LIST"),
                         QStringLiteral("reply 26,28"),
                         QStringLiteral("trigger 26,28|李娜,Alice Martin|ADD_GROUPUSER_LIST"),
                         QStringLiteral("close")}));
        QVERIFY(platform._slot_returnStat());
        QVERIFY(WebRunPlatform()._slot_returnStat()); // one flag for the process
        platform._slot_setStat(true);                 // clears, whatever it is given
        QVERIFY(!platform._slot_returnStat());
    }

    void removingMembersKeepsThePickerOpen()
    {
        WebRunPlatform platform;
        record(&platform);
        const QString url =
            page(QStringLiteral("member-picker?action=remove&members=25,26,27&JSESSIONID1=") +
                 m_session);
        platform._vNewWindows(url, QStringLiteral("移出成员"), false);
        sigWebEngnie *picker = windowAt(url);
        QVERIFY(ready(picker));
        PageScript::run(
            picker->page(),
            QStringLiteral("document.querySelector('input[value=\"27\"]').checked = true"));
        QVERIFY(PageScript::click(picker, QStringLiteral("#confirm")));
        QTRY_VERIFY_WITH_TIMEOUT(m_events.contains(QStringLiteral("reply 27")), 30000);
        QVERIFY(m_events.contains(QStringLiteral("webgetDatal 27|王芳|DEL_GROUPUSER_LIST")));
        QVERIFY(picker->isVisible());
        QVERIFY(!platform._slot_returnStat());
    }

    void closeWindowsNeedsTheExactAddress_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("closes");
        QTest::newRow("its address") << page(QStringLiteral("close-self")) << true;
        QTest::newRow("trailing slash") << page(QStringLiteral("close-self/")) << false;
        QTest::newRow("letter case") << page(QStringLiteral("Close-self")) << false;
        QTest::newRow("another window's") << page(QStringLiteral("child")) << false;
    }

    void closeWindowsNeedsTheExactAddress()
    {
        QFETCH(QString, sent);
        QFETCH(bool, closes);
        WebRunPlatform platform;
        record(&platform);
        platform._vNewWindows(page(QStringLiteral("close-self")));
        QPointer<sigWebEngnie> window = windowAt(page(QStringLiteral("close-self")));
        QVERIFY(ready(window));
        send(window, QString(), sent, QStringLiteral("CLOSEWINDOWS"));
        if (closes) {
            QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
        } else {
            QVERIFY(handledUpTo(window));
            QVERIFY(window->isVisible());
        }
    }

    void closeButtonOfThePage()
    {
        WebRunPlatform platform;
        platform._vNewWindows(page(QStringLiteral("close-self")));
        QPointer<sigWebEngnie> window = windowAt(page(QStringLiteral("close-self")));
        QVERIFY(ready(window));
        QVERIFY(PageScript::click(window, QStringLiteral("#close")));
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
    }

    void sendMsgReachesTheSceneFromEveryWindow_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("closes");
        QTest::newRow("a colleague") << "26" << true;
        QTest::newRow("room name") << "clickRoomNameWeb:dev" << false;
        QTest::newRow("dismiss") << "dismissRoom:dev" << false;
        QTest::newRow("recover") << "recoverRoom:dev" << false;
    }

    void sendMsgReachesTheSceneFromEveryWindow()
    {
        QFETCH(QString, target);
        QFETCH(bool, closes);
        WebRunPlatform platform;
        record(&platform);
        const QString first = page(QStringLiteral("send-message?to=26&JSESSIONID1=") + m_session);
        const QString second = page(QStringLiteral("send-message?to=27&JSESSIONID1=") + m_session);
        platform._vNewWindows(first, QString(), false);
        platform._vNewWindows(second, QString(), false);
        QPointer<sigWebEngnie> one = windowAt(first);
        QPointer<sigWebEngnie> other = windowAt(second);
        QVERIFY(ready(one));
        QVERIFY(ready(other));

        send(one, target, QStringLiteral("你好"), QStringLiteral("SEND_MSG"));
        const QString trigger = QStringLiteral("trigger %1|你好|SEND_MSG").arg(target);
        QTRY_COMPARE_WITH_TIMEOUT(m_events.count(trigger), 2, 30000);
        if (closes) {
            QTRY_VERIFY(one.isNull() && other.isNull());
            QTRY_COMPARE(m_events.count(QStringLiteral("close")), 2);
            QCOMPARE(m_events.size(), 4); // the scene hears it through TransData alone
        } else {
            QCOMPARE(m_events.size(), 2);
            QVERIFY(one->isVisible());
            QVERIFY(other->isVisible());
        }
    }

    void childWindowsLoadUnderTheHead_data()
    {
        QTest::addColumn<QString>("urlHead");
        QTest::addColumn<QString>("path");
        QTest::newRow("with a head") << page(QString()) << "child?from=head";
        QTest::newRow("without") << QString() << page(QStringLiteral("child?from=whole"));
    }

    void childWindowsLoadUnderTheHead()
    {
        QFETCH(QString, urlHead);
        QFETCH(QString, path);
        WebRunPlatform platform;
        const QString links =
            page(QStringLiteral("child-link?path=") + QUrl::toPercentEncoding(path));
        platform._vNewWindows(links, QString(), false, urlHead);
        sigWebEngnie *opener = windowAt(links);
        QVERIFY(ready(opener));
        QVERIFY(PageScript::click(opener, QStringLiteral("#child")));
        sigWebEngnie *child = windowAt(urlHead + path);
        QVERIFY(child);
        // Titled by the message, not by its page; a bridge nobody listens to.
        QVERIFY(ready(child));
        QCOMPARE(child->windowTitle(), QStringLiteral("子窗口"));
        QVERIFY(child->urlHead().isEmpty());
    }

    void pagesOfOtherSitesAreNotHeard()
    {
        WebRunPlatform platform;
        record(&platform);
        const QString foreign = page(QStringLiteral("close-self"), QStringLiteral("localhost"));
        platform._vNewWindows(foreign, QString(), false);
        QPointer<sigWebEngnie> stranger = windowAt(foreign);
        QVERIFY(ready(stranger));
        QVERIFY(PageScript::click(stranger, QStringLiteral("#close")));
        QVERIFY(refused(1));
        send(stranger, QStringLiteral("26,27"), QString(), QStringLiteral("ADD_GROUPUSER_LIST"));
        QVERIFY(refused(2));

        // An OA window that goes to the other site is not heard there, and is
        // again when it comes back.
        const QString own = page(QStringLiteral("close-self"));
        platform._vNewWindows(own, QString(), false);
        QPointer<sigWebEngnie> window = windowAt(own);
        QVERIFY(ready(window));
        window->load(QUrl(foreign + QStringLiteral("?away")));
        QVERIFY(SignalWait::until(
            [&] { return window->url() == QUrl(foreign + QStringLiteral("?away")); }, 30000));
        QVERIFY(ready(window));
        send(window, QStringLiteral("26,27"), QString(), QStringLiteral("ADD_GROUPUSER_LIST"));
        QVERIFY(refused(3));
        window->back();
        QVERIFY(SignalWait::until([&] { return window->url() == QUrl(own); }, 30000));
        QVERIFY(ready(window));
        QVERIFY(handledUpTo(window));
        QVERIFY(!stranger.isNull() && stranger->isVisible());
        QVERIFY(!window.isNull() && window->isVisible());
        QVERIFY(!platform._slot_returnStat());
    }

    // A page of another site that sends the window to the OA server is still
    // that site's page until the OA page arrives.
    void aPageLeavingForTheOaServerIsNotHeardBeforeItArrives()
    {
        HttpTestServer oa;
        QVERIFY(oa.listen());
        oa.setHandler([](const HttpRecordedRequest &) {
            HttpCannedReply reply = HttpCannedReply::held(
                "<html><head><title>oa</title><script src=\"qrc:///qtwebchannel/qwebchannel.js\">"
                "</script><script>new QWebChannel(qt.webChannelTransport, function (c) {"
                " c.objects.interface.kiv_sms('marker', '', 'DEL_GROUPUSER_LIST'); });</script>"
                "</head><body></body></html>");
            reply.headers << qMakePair(QByteArray("Content-Type"), QByteArray("text/html"));
            return reply;
        });
        BrowserModule::setSignInAddress(oa.url(QStringLiteral("/api/login")));

        WebRunPlatform platform;
        record(&platform);
        const QString foreign = page(QStringLiteral("close-self"));
        platform._vNewWindows(foreign, QString(), false);
        QPointer<sigWebEngnie> window = windowAt(foreign);
        QVERIFY(ready(window));
        PageScript::run(window->page(), QStringLiteral("location.href = %1; true")
                                            .arg(quoted(oa.url(QStringLiteral("/held")))));
        QVERIFY(oa.waitForRequests(1, 30000));
        send(window, QStringLiteral("26,27"), QString(), QStringLiteral("ADD_GROUPUSER_LIST"));
        QVERIFY(refused(1));
        oa.release(0);
        QTRY_VERIFY_WITH_TIMEOUT(m_events.contains(QStringLiteral("reply marker")), 30000);
        QCOMPARE(m_events.filter(QStringLiteral("ADD_GROUPUSER_LIST")), QStringList());
        QVERIFY(window->isVisible());
        BrowserModule::setSignInAddress(m_server.address() + QStringLiteral("/api/login"));
    }

    void windowTitleAndPlacement()
    {
        WebRunPlatform platform;
        const QString url = page(QStringLiteral("child"));
        platform._vNewWindows(url);
        sigWebEngnie *window = windowAt(url);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("oa办公"));
        QVERIFY(window->isMaximized());
        QVERIFY(window->maxshow());
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("子页面"), 30000);
        // Only the first load names the window.
        window->load(QUrl(page(QStringLiteral("close-self"))));
        QVERIFY(ready(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("子页面"));

        const QString small = page(QStringLiteral("child?small"));
        platform._vNewWindows(small, QStringLiteral("小窗口"), false);
        sigWebEngnie *centred = windowAt(small);
        QVERIFY(centred);
        QVERIFY(!centred->isMaximized());
        const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
        QCOMPARE(centred->geometry(),
                 QRect((desktop.width() - 1000) / 2, (desktop.height() - 600) / 2, 1000, 600));
        QCOMPARE(centred->windowTitle(), QStringLiteral("小窗口"));
    }
};

int main(int argc, char *argv[])
{
    WebEngine engine;
    return WebTest::run<TestPageBridge>(argc, argv, [&] { BrowserModule::install(&engine); });
}

#include "tst_pagebridge.moc"
