/*
 * A bar button built from its tool. The tool gives the icon and tooltip and receives every press
 * through onPressed. A left press also reports the button through pressedButton, so the overlay
 * can change its drawing state.
 */
#include "capture/capturebutton.h"

#include "capture/capturetool.h"

#include <QMouseEvent>

CaptureButton::CaptureButton(ButtonType type, QWidget *parent)
    : QPushButton(parent), m_type(type), m_tool(ToolFactory().CreateTool(type, this))
{
    setFixedSize(baseSize, baseSize);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // Types up to TypeMove in ToolFactory's order can be checked. Later types are plain push
    // buttons.
    setCheckable(type <= ToolFactory::TypeMove);
    setToolTip(m_tool->description());
    // The icon URL is used twice, so the icon stays when the button is pressed or checked and only
    // a border image is added.
    setStyleSheet(
        QStringLiteral(
            "QPushButton {background-color:transparent;background-image:url(%1);"
            "background-position:center;}QPushButton:hover {border:1px solid #cccccc;}"
            "QPushButton:pressed, QPushButton:checked {background-image:url(%1);"
            "background-position:center;"
            "border-image:url(:/resource/ScreenShot/2014_btn_down.gft.png);border-width:2px;}")
            .arg(m_tool->iconName()));
    // Every press reaches the tool, which is how tools that act on press do their work without
    // becoming the overlay's state.
    connect(this, &QPushButton::pressed, m_tool, &CaptureTool::onPressed);
}

void CaptureButton::setColor(const QColor &color)
{
    QPalette colors = palette();
    colors.setColor(QPalette::Button, color);
    setPalette(colors);
}

void CaptureButton::mousePressEvent(QMouseEvent *event)
{
    // The button's own press (its tool acts, the picker shows) comes first, so
    // a state change that follows from it has the last word.
    QPushButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit pressedButton(this);
}

void CaptureButton::nextCheckState()
{
    // A click unchecks a checked button and leaves an unchecked one alone. Checks come only from
    // setChecked calls in the overlay.
    if (isChecked())
        setChecked(false);
}
