#include "shell/resizeqmlwindow.h"

#include <QCursor>

ResizeQmlWindow::ResizeQmlWindow(QObject *parent) : QObject(parent) {}

void ResizeQmlWindow::setWindow(QWindow *window)
{
    m_window = window;
}

void ResizeQmlWindow::setMyCursor(int direct)
{
    static const Qt::CursorShape shapes[] = {
        Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
        Qt::SizeHorCursor,   Qt::ArrowCursor,   Qt::SizeHorCursor,
        Qt::SizeBDiagCursor, Qt::SizeVerCursor, Qt::SizeFDiagCursor,
    };
    if (!m_window || direct < 1 || direct > 9)
        return;
    m_window->setCursor(QCursor(shapes[direct - 1]));
}
