// A button of the capture overlay's bar, with the tool it stands for.
#pragma once

#include "capture/toolfactory.h"

#include <QPushButton>

class CaptureTool;

class CaptureButton : public QPushButton
{
    Q_OBJECT
public:
    using ButtonType = ToolFactory::ButtonType;
    static constexpr int baseSize = 20;

    CaptureButton(ButtonType type, QWidget *parent = nullptr);

    ButtonType buttonType() const { return m_type; }
    CaptureTool *tool() const { return m_tool; }
    void setColor(const QColor &color);

signals:
    void pressedButton(CaptureButton *button);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    // The overlay decides which button shows checked: a click never checks
    // one, while the exclusive group may still uncheck it.
    void nextCheckState() override;

private:
    ButtonType m_type;
    CaptureTool *m_tool;
};
