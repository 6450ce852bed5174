// The tray icon, its menu, and the small helpers the scene calls.
#include "openglscene.h"
#include "shell/resizeqmlwindow.h"
#include "shell/startuptable.h"
#include "shell/translator.h"
#include "shell/trayicon.h"
#include "shell/trayiconupdate.h"

#include <QAction>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

namespace {
// A minimal QML window whose functions only record their own names in calls, so each test can tell
// which scene functions the tray and its menu invoked, and in what order. note assigns the array
// back to calls, so the property itself is written and not only the array changed.
const char scene[] = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
Window {
    property var calls: []
    function note(name) { var c = calls; c.push(name); calls = c }
    function morvane() { note("morvane") }
    function captureScreen() { note("captureScreen") }
    function about() { note("about") }
    function switchUser() { note("switchUser") }
    function relogin() { note("relogin") }
    function main_quit() { note("main_quit") }
    function trayIconTriggered() { note("trayIconTriggered") }
}
)";
}

// All test functions share one engine and one tray icon, made once in initTestCase, and they run
// in declaration order. The language one test leaves loaded is the one the next test starts from.
class TestTray : public QObject
{
    Q_OBJECT

    QQmlApplicationEngine *m_engine = nullptr;
    // The tests expect it to be a child of the scene's root object, so the test class does not
    // delete it.
    TrayIcon *m_tray = nullptr;

    // Returns the names the scene recorded since the last call and empties the list. Each test
    // calls it once before acting to throw away earlier calls, so that it counts only its own.
    QStringList takeCalls()
    {
        const QStringList calls = rootObject->property("calls").toStringList();
        rootObject->setProperty("calls", QVariantList());
        return calls;
    }

private slots:
    // Types are registered and context properties published before loadData, because the scene is
    // compiled during loadData. If the scene fails to load, QVERIFY returns before the tray is
    // installed.
    void initTestCase()
    {
        // With OpenGL: it also keeps the OpenGL driver that the web
        // engine's start-up loaded until the leak check at exit.
        chooseOpenGlRenderer();
        StartupTable::registerTypes();
        m_engine = new QQmlApplicationEngine(this);
        StartupTable::publish(m_engine->rootContext());
        m_engine->loadData(scene);
        QVERIFY(!m_engine->rootObjects().isEmpty());
        rootObject = m_engine->rootObjects().first();
        // Every later test reads this tray, either directly or through the menu it builds.
        m_tray = TrayIcon::install(rootObject);
    }

    // Checks what install sets up: the tray hangs under the root object, is named "TrayIcon", has
    // its tooltip and has a non-null icon.
    void trayIconSetUp()
    {
        QCOMPARE(m_tray->parent(), rootObject);
        QCOMPARE(m_tray->objectName(), QStringLiteral("TrayIcon"));
        QCOMPARE(m_tray->toolTip(), QStringLiteral("OA办公Morvane"));
        QVERIFY(!m_tray->icon().isNull());
    }

    // Only a Trigger is expected to reach the scene, and as two trayIconTriggered calls. All other
    // reasons are expected to call nothing, so a row of 0 needs an empty list.
    void activation_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("calls");
        QTest::newRow("single click") << int(QSystemTrayIcon::Trigger) << 2;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 0;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0;
        QTest::newRow("context") << int(QSystemTrayIcon::Context) << 0;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << 0;
    }
    void activation()
    {
        QFETCH(int, reason);
        QFETCH(int, calls);
        // Clears calls left over from earlier rows.
        takeCalls();
        // Emits the signal directly, as the platform would on a click. The data columns are int,
        // so the reason is cast back to the enum.
        emit m_tray->activated(QSystemTrayIcon::ActivationReason(reason));
        const QStringList made = takeCalls();
        QCOMPARE(made.size(), calls);
        QCOMPARE(made.count(QStringLiteral("trayIconTriggered")), calls);
    }

    // Triggers every menu action in menu order. Each entry is expected to make exactly one scene
    // call, in the same order, so the i-th text matches the i-th name. For example, "退出" leads to
    // main_quit. Each action must also carry an icon and be parented to the root object.
    void menuEntriesCallTheScene()
    {
        const QList<QAction *> actions = m_tray->contextMenu()->actions();
        QStringList texts;
        for (QAction *action : actions) {
            texts << action->text();
            QVERIFY(!action->icon().isNull());
            QCOMPARE(action->parent(), rootObject);
            action->trigger();
        }
        QCOMPARE(texts, QStringList({"Morvane导航", "截图", "关于OA办公Morvane", "切换用户",
                                     "重新登录", "退出"}));
        QCOMPARE(takeCalls(), QStringList({"morvane", "captureScreen", "about", "switchUser",
                                           "relogin", "main_quit"}));
    }

    // The menu follows the language the scene loads, back and forth.
    void menuFollowsTheLanguage()
    {
        // Reads the texts again on each call, so it sees the menu as it is after a load.
        const auto texts = [this]() {
            QStringList shown;
            for (QAction *action : m_tray->contextMenu()->actions())
                shown << action->text();
            return shown;
        };
        // Ends on "zh", so the menu and the application's texts are back in Chinese for the tests
        // that follow.
        Translator::instance()->load(QStringLiteral("en"));
        QCOMPARE(texts(), QStringList({"Morvane home", "Screenshot", "About OA Morvane",
                                       "Switch user", "Sign in again", "Quit"}));
        Translator::instance()->load(QStringLiteral("zh"));
        QCOMPARE(texts(), QStringList({"Morvane导航", "截图", "关于OA办公Morvane", "切换用户",
                                       "重新登录", "退出"}));
    }

    // The updater is built here with no pointer to the tray. The test expects it to find the tray
    // under the root object by its object name.
    void trayIconUpdate()
    {
        TrayIconUpdate update;
        update.updateTrayIconTips(QStringLiteral("3 new messages"));
        QCOMPARE(m_tray->toolTip(), QStringLiteral("3 new messages"));
        update.updateTrayIcon(QStringLiteral(":/resource/images/main/common/quit.png"));
        // QIcon has no equality operator, so both icons are rendered at 32 pixels and compared as
        // images.
        QCOMPARE(m_tray->icon().pixmap(32).toImage(),
                 QIcon(":/resource/images/main/common/quit.png").pixmap(32).toImage());

        // Without a tray icon under the root object the calls do nothing.
        m_tray->setObjectName(QStringLiteral("other"));
        update.updateTrayIconTips(QStringLiteral("ignored"));
        QCOMPARE(m_tray->toolTip(), QStringLiteral("3 new messages"));
        // Restores the name, so later lookups of the tray still find it.
        m_tray->setObjectName(QStringLiteral("TrayIcon"));
    }

    // Directions 1 to 9 are paired around 5: 1 and 9 map to SizeFDiag, 2 and 8 to SizeVer, 3 and 7
    // to SizeBDiag, 4 and 6 to SizeHor, and 5 to Arrow. The out-of-range values 0, 10 and -1 must
    // leave the cursor as it was.
    void resizeCursor_data()
    {
        QTest::addColumn<int>("direct");
        QTest::addColumn<int>("shape");
        const int unchanged = int(Qt::WaitCursor);
        QTest::newRow("0") << 0 << unchanged;
        QTest::newRow("1") << 1 << int(Qt::SizeFDiagCursor);
        QTest::newRow("2") << 2 << int(Qt::SizeVerCursor);
        QTest::newRow("3") << 3 << int(Qt::SizeBDiagCursor);
        QTest::newRow("4") << 4 << int(Qt::SizeHorCursor);
        QTest::newRow("5") << 5 << int(Qt::ArrowCursor);
        QTest::newRow("6") << 6 << int(Qt::SizeHorCursor);
        QTest::newRow("7") << 7 << int(Qt::SizeBDiagCursor);
        QTest::newRow("8") << 8 << int(Qt::SizeVerCursor);
        QTest::newRow("9") << 9 << int(Qt::SizeFDiagCursor);
        QTest::newRow("10") << 10 << unchanged;
        QTest::newRow("-1") << -1 << unchanged;
    }
    void resizeCursor()
    {
        QFETCH(int, direct);
        QFETCH(int, shape);
        auto *window = qobject_cast<QWindow *>(rootObject);
        QVERIFY(window);
        // Presets WaitCursor, a shape that no valid direction produces, so an unchanged cursor can
        // be told from a changed one.
        window->setCursor(Qt::WaitCursor);
        // A fresh resizer for each row, so no row depends on the cursor set by the one before.
        ResizeQmlWindow resize;
        resize.setWindow(window);
        resize.setMyCursor(direct);
        QCOMPARE(int(window->cursor().shape()), shape);
    }

    // Rows run in order. The "en" row looks up an application text with a Chinese source. The "zh"
    // row looks up one of Qt's own texts. The "fr" row follows "zh" and still expects the Chinese
    // answer.
    void translatorLoad_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("translated");
        QTest::newRow("en") << "en"
                            << "退出"
                            << "MainPage"
                            << "Quit";
        QTest::newRow("zh") << "zh"
                            << "Cancel"
                            << "QPlatformTheme"
                            << "取消";
        QTest::newRow("other") << "fr"
                               << "Cancel"
                               << "QPlatformTheme"
                               << "取消"; // nothing loaded
    }
    void translatorLoad()
    {
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(QString, context);
        QFETCH(QString, translated);
        Translator *translator = Translator::instance();
        // The spy is made before load, so it catches the signal emitted during load. Exactly one
        // emission is expected, carrying the requested code, even for "fr".
        QSignalSpy spy(translator, &Translator::languageChanged);
        translator->load(language);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), language);
        QCOMPARE(translator->strGetCurLanguageType(), language);
        // Checked twice: once on the translator itself and once through the application, where
        // scene texts are looked up.
        QCOMPARE(translator->translate(context.toUtf8(), source.toUtf8()), translated);
        // Installed on the application, where the scene's texts are looked up.
        QCOMPARE(QCoreApplication::translate(context.toUtf8(), source.toUtf8()), translated);
    }

    // After English, Chinese again: the application no longer answers in English.
    void translatorSwitchesBack()
    {
        Translator *translator = Translator::instance();
        translator->load(QStringLiteral("en"));
        QCOMPARE(QCoreApplication::translate("MainPage", "退出"), QStringLiteral("Quit"));
        translator->load(QStringLiteral("zh"));
        QCOMPARE(QCoreApplication::translate("MainPage", "退出"), QStringLiteral("退出"));
        translator->load(QStringLiteral("en"));
        // After the translator is removed from the application, the source text comes back. This
        // shows that the English answer came from this translator object.
        QCoreApplication::removeTranslator(translator);
        QCOMPARE(QCoreApplication::translate("MainPage", "退出"), QStringLiteral("退出"));
    }

    // Qt's own texts (file dialogs, buttons) speak the language the scene
    // chose, back and forth.
    void qtTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lookIn"); // the file dialog's folder label
        QTest::newRow("en") << "en"
                            << "Look in:";
        QTest::newRow("zh") << "zh"
                            << "查找范围：";
        // Goes back from Chinese, so the Chinese Qt texts must give way again. The "zh" row
        // expects a Chinese answer even though translatorSwitchesBack removed the translator, so
        // load is expected to install it again.
        QTest::newRow("en again") << "en"
                                  << "Look in:";
    }
    void qtTextsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, lookIn);
        Translator::instance()->load(language);
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), lookIn);
    }

    // Checks the names published to the scene: "translator" is the singleton, the type list starts
    // with FileIo, and chatVoiceMessage sits between chatGetUserInfo and chatMessageToServer. The
    // check voice > 0 makes voice - 1 a valid index.
    void publishedNames()
    {
        QCOMPARE(m_engine->rootContext()->contextProperty("translator").value<QObject *>(),
                 static_cast<QObject *>(Translator::instance()));
        QVERIFY(StartupTable::typeNames().startsWith(QStringLiteral("FileIo")));
        const QStringList properties = StartupTable::propertyNames();
        const int voice = properties.indexOf(QStringLiteral("chatVoiceMessage"));
        QVERIFY(voice > 0);
        QCOMPARE(properties.at(voice - 1), QStringLiteral("chatGetUserInfo"));
        QCOMPARE(properties.at(voice + 1), QStringLiteral("chatMessageToServer"));
    }
};

// The class is declared in this .cpp file, so its moc output is included at the end.
QTEST_MAIN(TestTray)
#include "tst_tray.moc"
