// The browser as the program starts it: its rows in the start-up table, the
// OA server's origin taken from the sign-in, and the web engine loaded as a
// module only when the first web window opens.
#include "browser/browsermodule.h"
#include "browser/webrunplatform.h"
#include "oa/loginwebserver.h"
#include "shell/startuptable.h"
#include "webtest.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

class TestBrowserModule : public QObject
{
    Q_OBJECT

private:
    static QByteArray maps()
    {
        QFile file(QStringLiteral("/proc/self/maps"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QWidget *shownWindowOfClass(const char *name)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qstrcmp(widget->metaObject()->className(), name) == 0)
                return widget;
        }
        return nullptr;
    }

private slots:
    // The OpenGL context the engine shares comes with the first sign-in, where
    // the scene is drawn with OpenGL (none where Qt Quick's software renderer
    // draws it, pages included); the engine itself only with the first web window.
    void signingInMakesTheSharedContext()
    {
        QVERIFY(!QOpenGLContext::globalShareContext());
        BrowserModule::setSignInAddress(QStringLiteral("http://oa.example.com/api/login"));
        QCOMPARE(QOpenGLContext::globalShareContext() != nullptr,
                 QQuickWindow::sceneGraphBackend() != QLatin1String("software"));
        QVERIFY(!BrowserModule::isLoaded());
        QVERIFY(!maps().contains("libQt5WebEngineCore"));
    }

    void browserRowsOfTheStartupTable()
    {
        const QStringList types = StartupTable::typeNames();
        QVERIFY(types.indexOf(QStringLiteral("LoginWebServer")) >= 0);
        QCOMPARE(types.indexOf(QStringLiteral("Interface")),
                 types.indexOf(QStringLiteral("LoginWebServer")) + 1);
        QCOMPARE(types.indexOf(QStringLiteral("WebIEPlatform")),
                 types.indexOf(QStringLiteral("Interface")) + 1);
        QCOMPARE(types.indexOf(QStringLiteral("WebRunPlatform")),
                 types.indexOf(QStringLiteral("WebIEPlatform")) + 1);
        QCOMPARE(types.indexOf(QStringLiteral("GetClientversion")),
                 types.indexOf(QStringLiteral("WebRunPlatform")) + 1);
        const QStringList properties = StartupTable::propertyNames();
        QCOMPARE(properties.indexOf(QStringLiteral("parseHtml")),
                 properties.indexOf(QStringLiteral("conversationList")) + 1);
        QCOMPARE(properties.indexOf(QStringLiteral("transData")),
                 properties.indexOf(QStringLiteral("parseHtml")) + 1);
    }

    void oaOriginIsThatOfTheSignIn_data()
    {
        QTest::addColumn<QString>("signIn");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("trusted");
        const QString oa = QStringLiteral("http://oa.example.com/api/login?username=25");
        QTest::newRow("same server") << oa << "http://oa.example.com/pages/home" << true;
        QTest::newRow("default port written") << oa << "http://oa.example.com:80/x" << true;
        QTest::newRow("host letter case") << oa << "http://OA.Example.com/x" << true;
        QTest::newRow("other scheme") << oa << "https://oa.example.com/x" << false;
        QTest::newRow("other port") << oa << "http://oa.example.com:8080/x" << false;
        QTest::newRow("longer host") << oa << "http://oa.example.com.evil.test/x" << false;
        QTest::newRow("user part") << oa << "http://oa.example.com@evil.test/x" << false;
        QTest::newRow("loopback by name") << "http://127.0.0.1:8090/api/login"
                                          << "http://localhost:8090/x" << false;
        QTest::newRow("https default port") << "https://oa.example.com:443/api/login"
                                            << "https://oa.example.com/x" << true;
        QTest::newRow("no scheme signed in") << "oa.example.com:8090/api/login"
                                             << "http://oa.example.com:8090/x" << false;
        QTest::newRow("no sign-in") << ""
                                    << "http://oa.example.com/x" << false;
    }

    void oaOriginIsThatOfTheSignIn()
    {
        QFETCH(QString, signIn);
        QFETCH(QString, page);
        QFETCH(bool, trusted);
        BrowserModule::setSignInAddress(signIn);
        QCOMPARE(BrowserModule::isOaOrigin(QUrl(page)), trusted);
    }

    void signingInTellsTheBrowser()
    {
        StartupTable::connectSubsystems();
        LoginWebServer login;
        login.loginWebServer(QStringLiteral("http://127.0.0.1:9/api/login?username=25"));
        QVERIFY(BrowserModule::isOaOrigin(QUrl(QStringLiteral("http://127.0.0.1:9/pages/home"))));
        QVERIFY(!BrowserModule::isOaOrigin(QUrl(QStringLiteral("http://127.0.0.1:8/pages/home"))));
    }

    // Qt WebEngine would end the program without its helper program; the
    // user is told instead, and nothing of the engine is loaded.
    void aMissingHelperProgramCostsOnlyTheWebWindow()
    {
        QTemporaryDir folder;
        const QString missing = folder.filePath(QStringLiteral("QtWebEngineProcess"));
        qputenv("QTWEBENGINEPROCESS_PATH", missing.toLocal8Bit());
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(QStringLiteral("the web engine's helper program is missing: ") + missing));
        WebRunPlatform platform;
        platform._vNewWindows(QStringLiteral("data:text/html,<title>no helper</title>"),
                              QStringLiteral("oa办公"), false);
        qunsetenv("QTWEBENGINEPROCESS_PATH");

        QVERIFY(!BrowserModule::isLoaded());
        QVERIFY(!maps().contains("libQt5WebEngineCore"));
        QVERIFY(!shownWindowOfClass("sigWebEngnie"));
        auto *box = qobject_cast<QMessageBox *>(shownWindowOfClass("QMessageBox"));
        QVERIFY(box);
        QVERIFY2(box->text().contains(missing), qPrintable(box->text()));
        box->close();
    }

    void theEngineLoadsWithTheFirstWebWindow()
    {
        QVERIFY(!BrowserModule::isLoaded());
        QVERIFY(!maps().contains("libQt5WebEngineCore"));
        WebRunPlatform platform;
        QVERIFY(!maps().contains("libQt5WebEngineCore"));

        platform._vNewWindows(
            QStringLiteral("data:text/html,<title>module</title><body style='background:red'>"),
            QStringLiteral("oa办公"), false);
        QVERIFY(BrowserModule::isLoaded());
        QVERIFY(maps().contains("libQt5WebEngineCore"));
        QVERIFY(maps().contains("/kivwebengine.so"));
        QWidget *window = shownWindowOfClass("sigWebEngnie");
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("module"), 30000);
        // The page is drawn.
        const auto middle = [window] {
            return window->grab().toImage().pixelColor(window->rect().center());
        };
        QTRY_COMPARE_WITH_TIMEOUT(middle(), QColor(Qt::red), 30000);
        QSignalSpy closed(&platform, &WebRunPlatform::_sig_close);
        window->close();
        QVERIFY(closed.wait(10000));
    }
};

int main(int argc, char *argv[])
{
    return WebTest::run<TestBrowserModule>(argc, argv);
}

#include "tst_browsermodule.moc"
