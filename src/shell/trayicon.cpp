/*
 * Builds the tray icon and its menu from a fixed table of text, icon and root-object slot. Each
 * entry becomes an action connected by name to that slot on the scene's root, and its text is
 * looked up again in the catalogue whenever the translator announces a language change. A single
 * click on the icon is turned into the class's own `triggered` signal, which `install` forwards to
 * the root's `trayIconTriggered`.
 */
#include "shell/trayicon.h"

#include "shell/translator.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

// Null until set; code that reads it must check for null first.
QObject *rootObject = nullptr;

namespace {
// The menu's texts are looked up in the catalogue under this context.
const char trayContext[] = "TrayIcon";
} // namespace

TrayIcon::TrayIcon(QObject *parent) : QSystemTrayIcon(parent) {}

TrayIcon *TrayIcon::install(QObject *root)
{
    struct Entry
    {
        const char *text;
        const char *icon;
        const char *function; // on the scene's root object, connected by name
    };
    // QT_TRANSLATE_NOOP only marks the texts for the catalogue; they are translated when used,
    // under trayContext, which must stay equal to the "TrayIcon" context written here.
    static const Entry entries[] = {
        {QT_TRANSLATE_NOOP("TrayIcon", "Morvane导航"),
         ":/resource/images/main/common/mainpanel.png", SLOT(morvane())},
        {QT_TRANSLATE_NOOP("TrayIcon", "截图"), ":/resource/images/main/common/screenshot.png",
         SLOT(captureScreen())},
        {QT_TRANSLATE_NOOP("TrayIcon", "关于OA办公Morvane"),
         ":/resource/images/main/common/about.png", SLOT(about())},
        {QT_TRANSLATE_NOOP("TrayIcon", "切换用户"), ":/resource/images/main/common/switch.png",
         SLOT(switchUser())},
        {QT_TRANSLATE_NOOP("TrayIcon", "重新登录"), ":/resource/images/main/common/relogin.png",
         SLOT(relogin())},
        {QT_TRANSLATE_NOOP("TrayIcon", "退出"), ":/resource/images/main/common/quit.png",
         SLOT(main_quit())},
    };

    auto *menu = new QMenu; // lives until exit, like its actions
    for (const Entry &entry : entries) {
        // Actions are parented to the root, so they are destroyed with it; the menu has no parent.
        auto *action = new QAction(QIcon(QString::fromUtf8(entry.icon)),
                                   QCoreApplication::translate(trayContext, entry.text), root);
        // A string-based connection: if the root has no such function, Qt only warns at run time
        // and the entry does nothing.
        QObject::connect(action, SIGNAL(triggered()), root, entry.function);
        // The language the scene chooses holds for the menu too.
        QObject::connect(Translator::instance(), &Translator::languageChanged, action,
                         [action, text = entry.text]() {
                             action->setText(QCoreApplication::translate(trayContext, text));
                         });
        menu->addAction(action);
    }

    // Parented to the root; the object name set below is how TrayIconUpdate finds it, so the two
    // strings must match.
    auto *tray = new TrayIcon(root);
    connect(tray, &QSystemTrayIcon::activated, tray, &TrayIcon::trayIconActivated);
    QObject::connect(tray, SIGNAL(triggered()), root, SLOT(trayIconTriggered()));
    tray->setObjectName(QStringLiteral("TrayIcon"));
    tray->setContextMenu(menu);
    tray->setIcon(QIcon(QStringLiteral(":/resource/logo.ico")));
    tray->setVisible(true);
    tray->setToolTip(QStringLiteral("OA办公Morvane"));
    return tray;
}

// Only a single click counts; double clicks, context clicks and middle clicks are ignored.
void TrayIcon::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    // The scene expects the single click twice.
    emit triggered();
    emit triggered();
}
