/*
 * Keeps the tool bar and the colour picker next to the selection. updatePosition remembers the
 * selection and moves both. The picker's show and hide slots re-run it with the remembered
 * selection, because a shown picker needs more room. Colour and thickness are read straight from
 * the picker.
 */
#include "capture/buttonhandler.h"

#include "capture/capturebutton.h"
#include "capture/qcolorpicker.h"

#include <QWidget>

ButtonHandler::ButtonHandler(QWidget *bar, QColorPicker *picker, const QRect &screen,
                             QObject *parent)
    : QObject(parent), m_bar(bar), m_picker(picker), m_screen(screen)
{
}

void ButtonHandler::setButtons(const QList<CaptureButton *> &buttons)
{
    m_buttons = buttons;
    // The width leaves room for one button more than there are. Ten buttons of 20 give 24 × 11 =
    // 264.
    m_bar->setFixedSize((m_buttonSize + 4) * (buttons.size() + 1), barHeight);
}

void ButtonHandler::updatePosition(const QRect &selection)
{
    m_selection = selection;
    if (m_buttons.isEmpty())
        return;
    // Room for the bar and its gap, and for the picker below it when shown.
    const int space = m_picker->isHidden() ? 44 : 92;
    // The bar's right edge lines up with the selection's, but the bar never starts left of x 0.
    const int x = qMax(0, selection.right() - m_bar->width());
    QPoint bar;
    // On a 1080-high screen (bottom 1079) with the picker shown, a selection ending at 1000 gives
    // 1092, which is not below 1079. The bar therefore goes 92 above the selection's top if the
    // top is at least 92, else to y 0.
    if (selection.bottom() + space < m_screen.bottom())
        bar = QPoint(x, selection.bottom() + 12);
    else if (selection.top() >= space)
        bar = QPoint(x, selection.top() - space);
    else
        bar = QPoint(x, 0);
    m_bar->move(bar);
    // The picker sits 38 below the bar's top, which is 6 below its 32-pixel height.
    m_picker->move(bar + QPoint(0, 38));
}

void ButtonHandler::show()
{
    m_bar->show();
    m_bar->raise();
}

void ButtonHandler::hide()
{
    m_bar->hide();
    m_picker->hide();
}

bool ButtonHandler::isVisible() const
{
    return !m_bar->isHidden();
}

QColor ButtonHandler::drawColor() const
{
    return m_picker->drawColor();
}

int ButtonHandler::thickNess() const
{
    return m_picker->thickNess();
}

void ButtonHandler::onShowColorPicker()
{
    m_picker->show();
    m_picker->raise();
    updatePosition(m_selection);
}

void ButtonHandler::onHideColorPicker()
{
    m_picker->hide();
    updatePosition(m_selection);
}
