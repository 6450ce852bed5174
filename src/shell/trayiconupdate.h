// Lets the scene change the tray icon's picture and tool-tip.
#pragma once

#include <QObject>

class QSystemTrayIcon;

class TrayIconUpdate : public QObject
{
    Q_OBJECT
public:
    explicit TrayIconUpdate(QObject *parent = nullptr);

    Q_INVOKABLE void updateTrayIcon(const QString &strIcon);
    Q_INVOKABLE void updateTrayIconTips(const QString &strTips);

private:
    static QSystemTrayIcon *findTrayIcon();
};
