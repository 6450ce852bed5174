#include "shell/closewithouttray.h"

#include <QDebug>
#include <QEvent>
#include <QSystemTrayIcon>

CloseWithoutTray::CloseWithoutTray(QObject *window, QObject *root) : QObject(window), m_root(root)
{
    window->installEventFilter(this);
}

bool CloseWithoutTray::eventFilter(QObject *watched, QEvent *event)
{
    // Asked at every close: a tray may come or go while the client runs.
    if (event->type() == QEvent::Close && !QSystemTrayIcon::isSystemTrayAvailable()) {
        qDebug() << "no system tray: closing the main window quits";
        QMetaObject::invokeMethod(m_root, "main_quit", Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}
