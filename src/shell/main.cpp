// The entry function: prepares the process, publishes the back end to the
// scene, loads the scene from disk, and puts the client in the tray.
#include "local/desktopopener.h"
#include "local/privatefolder.h"
#include "local/settingsfile.h"
#include "shell/closewithouttray.h"
#include "shell/cursorblinkrest.h"
#include "shell/logsink.h"
#include "shell/resizeqmlwindow.h"
#include "shell/scenerenderer.h"
#include "shell/singleinstance.h"
#include "shell/startuptable.h"
#include "shell/trayicon.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QStandardPaths>
#include <QTextCodec>
#include <QWindow>

#include <memory>

namespace {
const QString versionText = QStringLiteral(KIV_VERSION); // the project's version
}

int main(int argc, char *argv[])
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    qputenv("QT_LOGGING_RULES", "qml=true");
    QApplication app(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, true);

    SettingsFile::restore();
    const QString login = QStringLiteral("login");
    const QString brenic = QStringLiteral("brenic");
    if (SettingsFile::read(login, brenic).isEmpty()) {
        qInstallMessageHandler(LogSink::outputMessage);
        QDir::setCurrent(QCoreApplication::applicationDirPath());
    }

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setApplicationName(QStringLiteral("KIV"));
    QCoreApplication::setOrganizationName(QStringLiteral("OA办公Morvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("OA办公Morvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resource/logo.ico")));

    const QStringList arguments = QCoreApplication::arguments();
    qDebug() << "Application FilePath:" << arguments.value(0);
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("switchUser"))
        SettingsFile::write(login, QStringLiteral("switchUser"), QStringLiteral("1"));

    qDebug().noquote() << QStringLiteral("------") + QStringLiteral("OA办公Morvane版本号:") +
                              versionText + QStringLiteral("------");
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start for the same user brings the running client to the front.
    SingleInstance single;
    if (single.forwardToRunning())
        return 0;

    const QString def = QStringLiteral("def");
    const QString autologinMode = QStringLiteral("autologinMode");
    if (SettingsFile::read(def, autologinMode) != versionText)
        SettingsFile::write(def, autologinMode, versionText);

    StartupTable::connectSubsystems();
    // Local files open through xdg-open, which says when no program took one.
    DesktopOpener::instance()->install();
    StartupTable::registerTypes();
    SceneRenderer::choose();
    QQmlApplicationEngine engine;
    StartupTable::publish(engine.rootContext());
    // The chat history (the scene's local storage) is the user's alone.
    PrivateFolder::make(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QDirIterator history(engine.offlineStoragePath(), QDir::Files, QDirIterator::Subdirectories);
    while (history.hasNext())
        PrivateFolder::restrictFile(history.next());

    if (SettingsFile::read(login, brenic).isEmpty())
        engine.load(QUrl(QStringLiteral("qml/main.qml")));
    else
        engine.load(QUrl(QStringLiteral("../morvane_kiv_linux/qml/main.qml")));
    if (engine.rootObjects().isEmpty())
        return -1;

    rootObject = engine.rootObjects().first();
    // The tray menu has no parent; it lives until the event loop ends.
    const std::unique_ptr<QMenu> trayMenu(TrayIcon::install(rootObject)->contextMenu());
    new CloseWithoutTray(rootObject, rootObject);
    single.listen([] { QMetaObject::invokeMethod(rootObject, "raiseWindow"); });

    CursorBlinkRest blinkRest;
    ResizeQmlWindow resize;
    if (auto *window = qobject_cast<QWindow *>(rootObject)) {
        resize.setWindow(window);
        engine.rootContext()->setContextProperty(QStringLiteral("Resize"), &resize);
    }

    return app.exec();
}
