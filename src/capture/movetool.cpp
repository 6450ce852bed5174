/*
 * Sets up a tool that draws nothing and, when pressed, asks only to return to selection mode.
 */
#include "capture/movetool.h"

#include "capture/toolfactory.h"

MoveTool::MoveTool(QObject *parent)
    : RequestTool({ToolFactory::TypeMove, false, ActsOnPress,
                   QStringLiteral(":/resource/ScreenShot/cursor-move.png"),
                   QStringLiteral("移动截图区域")},
                  {SelectionMode}, parent)
{
}
