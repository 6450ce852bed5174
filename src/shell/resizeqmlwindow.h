// Sets the root window's cursor for the scene's own frameless resize handles.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

class ResizeQmlWindow : public QObject
{
    Q_OBJECT
public:
    explicit ResizeQmlWindow(QObject *parent = nullptr);

    void setWindow(QWindow *window);

    // direct: 1..9, the cells of a 3x3 grid over the window in reading order.
    Q_INVOKABLE void setMyCursor(int direct);

private:
    QPointer<QWindow> m_window;
};
