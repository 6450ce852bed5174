/*
 * Finds the tray icon afresh on each call, as the child named "TrayIcon" of the scene's root
 * object. Until the root is set and the icon is installed, every call does nothing.
 */
#include "shell/trayiconupdate.h"

#include "shell/trayicon.h"

#include <QIcon>
#include <QSystemTrayIcon>

TrayIconUpdate::TrayIconUpdate(QObject *parent) : QObject(parent) {}

QSystemTrayIcon *TrayIconUpdate::findTrayIcon()
{
    if (!rootObject)
        return nullptr;
    // Searches recursively, so the tray is found wherever it sits below the root.
    return rootObject->findChild<QSystemTrayIcon *>(QStringLiteral("TrayIcon"));
}

void TrayIconUpdate::updateTrayIcon(const QString &strIcon)
{
    if (QSystemTrayIcon *tray = findTrayIcon())
        tray->setIcon(QIcon(strIcon));
}

void TrayIconUpdate::updateTrayIconTips(const QString &strTips)
{
    if (QSystemTrayIcon *tray = findTrayIcon())
        tray->setToolTip(strTips);
}

void TrayIconUpdate::showTrayMessage(const QString &strTitle, const QString &strText)
{
    if (QSystemTrayIcon *tray = findTrayIcon())
        tray->showMessage(strTitle, strText);
}
