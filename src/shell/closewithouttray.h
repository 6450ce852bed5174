// Without a system tray a hidden client could not be reached again: closing
// the main window then quits, through the scene's own quit, which signs out
// first.
#pragma once

#include <QObject>

class CloseWithoutTray : public QObject
{
    Q_OBJECT
public:
    // Watches `window`; `root` provides the scene's "main_quit".
    CloseWithoutTray(QObject *window, QObject *root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *m_root;
};
