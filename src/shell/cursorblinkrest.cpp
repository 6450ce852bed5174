#include "shell/cursorblinkrest.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

CursorBlinkRest::CursorBlinkRest(QObject *parent, int restAfterMs)
    : QObject(parent), m_flashTime(QGuiApplication::styleHints()->cursorFlashTime())
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(restAfterMs);
    connect(&m_idle, &QTimer::timeout, this, &CursorBlinkRest::rest);
    qApp->installEventFilter(this);
    m_idle.start();
}

CursorBlinkRest::~CursorBlinkRest()
{
    wake();
}

bool CursorBlinkRest::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::FocusIn:
        wake();
        m_idle.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlinkRest::rest()
{
    if (m_resting || m_flashTime <= 0)
        return;
    m_resting = true;
    // A flash time of 0 shows the cursor steadily.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CursorBlinkRest::wake()
{
    if (!m_resting)
        return;
    m_resting = false;
    QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}
