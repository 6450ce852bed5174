/*
 * Sets up the undo button as a request tool that acts on press and asks for `Undo`.
 */
#include "capture/undotool.h"

#include "capture/toolfactory.h"

UndoTool::UndoTool(QObject *parent)
    : RequestTool({ToolFactory::TypeUndo, false, ActsOnPress,
                   QStringLiteral(":/resource/ScreenShot/Undo.png"), QStringLiteral("撤销编辑")},
                  {Undo}, parent)
{
}
