/*
 * Sets up a tool that draws nothing and, when pressed, asks only to close the overlay.
 */
#include "capture/exittool.h"

#include "capture/toolfactory.h"

ExitTool::ExitTool(QObject *parent)
    : RequestTool({ToolFactory::TypeExit, false, ActsOnPress,
                   QStringLiteral(":/resource/ScreenShot/Exit.png"), QStringLiteral("退出截图")},
                  {Close}, parent)
{
}
