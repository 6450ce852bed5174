// Lets the scene change the tray icon's picture and tool-tip, and show a
// passing message from it.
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
    // For what the user started from the tray and no window shows.
    Q_INVOKABLE void showTrayMessage(const QString &strTitle, const QString &strText);

private:
    static QSystemTrayIcon *findTrayIcon();
};
