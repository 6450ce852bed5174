// The tray icon with its menu; every entry calls a function of the scene's root object
// and is shown in the language the scene chose.
#pragma once

#include <QSystemTrayIcon>

// The scene's root object once it is loaded; parent of the tray icon.
extern QObject *rootObject;

class TrayIcon : public QSystemTrayIcon
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);

    // Builds the menu and the icon under the given root object and shows it.
    static TrayIcon *install(QObject *root);

public slots:
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);

signals:
    void triggered();
};
