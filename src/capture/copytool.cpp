/*
 * Sets up a tool that draws nothing and, when pressed, asks to save to a file and then close.
 */
#include "capture/copytool.h"

#include "capture/toolfactory.h"

CopyTool::CopyTool(QObject *parent)
    : RequestTool({ToolFactory::TypeSaveToFile, false, ActsOnPress,
                   QStringLiteral(":/resource/ScreenShot/Save.png"), QStringLiteral("保存截图")},
                  {SaveToFile, Close}, parent)
{
}
