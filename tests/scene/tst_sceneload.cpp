// The scene as the program loads it, from beside the executable: it loads
// without a single QML warning, provides the functions the tray calls, and
// draws every page and kind of message, whether or not the back end's
// objects are published.
#include "scenetest.h"
#include "shell/scenerenderer.h"
#include "shell/startuptable.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QtTest>

namespace {

const char *const trayFunctions[] = {"morvane()", "about()",     "switchUser()",
                                     "relogin()", "main_quit()", "trayIconTriggered()"};

QString message(const QString &kind, const QString &data, const QString &uuid)
{
    return QStringLiteral(
               R"({"data": %1, "name": "李四", "send_time": "1700000000", "type": "%2", "uuid": "%3"})")
        .arg(data, kind, uuid);
}

} // namespace

class TestSceneLoad : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QStringList m_warnings;

    QObject *load(bool published)
    {
        m_warnings.clear();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        connect(m_engine.get(), &QQmlEngine::warnings, this,
                [this](const QList<QQmlError> &errors) {
                    for (const QQmlError &error : errors)
                        m_warnings << error.toString();
                });
        if (published)
            StartupTable::publish(m_engine->rootContext());
        m_engine->load(QUrl::fromLocalFile(QStringLiteral(KIV_APP_DIR "/qml/main.qml")));
        return m_engine->rootObjects().value(0);
    }

private slots:
    void initTestCase() { StartupTable::registerTypes(); }

    void cleanup() { m_engine.reset(); }

    void loads_data()
    {
        QTest::addColumn<bool>("published");
        QTest::newRow("nothing published") << false;
        QTest::newRow("everything published") << true;
    }
    void loads()
    {
        QFETCH(bool, published);
        QObject *root = load(published);
        QVERIFY(root);
        QVERIFY(qobject_cast<QQuickWindow *>(root));
        for (const char *function : trayFunctions)
            QVERIFY2(root->metaObject()->indexOfMethod(function) >= 0, function);
        QTRY_VERIFY(qobject_cast<QQuickWindow *>(root)->isExposed());
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // Signed in (the state a completed sign-in leaves), every kind of message
    // arrives and its conversation opens; then the tray's switch of user.
    void drawsEveryPage_data() { loads_data(); }
    void drawsEveryPage()
    {
        QFETCH(bool, published);
        QObject *root = load(published);
        QVERIFY(root);
        QObject *session = root->property("session").value<QObject *>();
        QObject *messenger = root->property("messenger").value<QObject *>();
        QVERIFY(session && messenger);
        session->setProperty("serverAddress", QStringLiteral("http://127.0.0.1:9"));
        // History is kept per account: each row signs in as a user of its own.
        session->setProperty("userId", published ? QStringLiteral("8") : QStringLiteral("7"));
        session->setProperty("orgId", QStringLiteral("1"));
        session->setProperty("displayName", QStringLiteral("我"));
        session->setProperty("connected", true);
        session->setProperty("phase", QStringLiteral("signedIn"));

        const QStringList bodies = {
            message(QStringLiteral("text"), QStringLiteral(R"("你好")"), QStringLiteral("m1")),
            message(QStringLiteral("file"),
                    QStringLiteral(R"({"url": "/f/1", "name": "a.pdf", "size": 5000})"),
                    QStringLiteral("m2")),
            message(QStringLiteral("img"),
                    QStringLiteral(R"({"url": "/f/2", "name": "p.png", "size": 10, "height": 4})"),
                    QStringLiteral("m3")),
            message(QStringLiteral("voice"),
                    QStringLiteral(R"({"url": "/f/3", "name": "v.amr", "size": 10})"),
                    QStringLiteral("m4")),
            message(QStringLiteral("shaking"), QStringLiteral(R"("发送了一个窗口抖动")"),
                    QStringLiteral("m5")),
            QStringLiteral("callbackmsg/none"),
            QStringLiteral("not a chat body"),
        };
        for (const QString &body : bodies)
            QVERIFY(QMetaObject::invokeMethod(messenger, "received", Q_ARG(QVariant, body),
                                              Q_ARG(QVariant, 25)));

        QVariant window;
        QVERIFY(QMetaObject::invokeMethod(messenger, "openChat", Q_RETURN_ARG(QVariant, window),
                                          Q_ARG(QVariant, QStringLiteral("25"))));
        auto *chat = qobject_cast<QQuickWindow *>(window.value<QObject *>());
        QVERIFY(chat);
        QTRY_VERIFY(chat->isExposed());
        QObject *list = chat->property("messageList").value<QObject *>();
        QVERIFY(list);
        QTRY_COMPARE(list->property("count").toInt(), 6);
        QTest::qWait(100); // a few frames of every bubble

        QVERIFY(QMetaObject::invokeMethod(root, "switchUser"));
        QCOMPARE(session->property("signedIn").toBool(), false);
        QTest::qWait(50);
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SceneRenderer::choose();
    TestSceneLoad test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sceneload.moc"
