// Makes the tool behind each button type of the capture overlay's bar.
#pragma once

#include <QObject>

class CaptureTool;

class ToolFactory : public QObject
{
    Q_OBJECT
public:
    // The buttons of the bar, in their order; each names its tool.
    enum ButtonType {
        TypePencil = 0,
        TypeArrow = 1,
        TypeRectangle = 2,
        TypeCircle = 3,
        TypeBlur = 4,
        TypeMove = 5,
        TypeUndo = 6,
        TypeSaveToFile = 7,
        TypeFinish = 8,
        TypeExit = 9,
    };
    Q_ENUM(ButtonType)
    static constexpr int buttonTypeCount = 10;

    explicit ToolFactory(QObject *parent = nullptr);

    // The tool for `type`, owned by `parent`; null for any other number.
    CaptureTool *CreateTool(int type, QObject *parent = nullptr) const;
};
