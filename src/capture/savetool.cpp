/*
 * Sets up a RequestTool whose only request is Finish, shown with the finish icon and its tooltip
 * text, acting on press.
 */
#include "capture/savetool.h"

#include "capture/toolfactory.h"

SaveTool::SaveTool(QObject *parent)
    : RequestTool({ToolFactory::TypeFinish, false, ActsOnPress,
                   QStringLiteral(":/resource/ScreenShot/Finish.png"),
                   QStringLiteral("完成截图并发送")},
                  {Finish}, parent)
{
}
