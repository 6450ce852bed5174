/*
 * Turns a bar button number into a new tool. The tool is parented to the given object, which then
 * deletes it under `QObject` ownership. Any number outside the enum yields null, which callers
 * must check.
 */
#include "capture/toolfactory.h"

#include "capture/arrowtool.h"
#include "capture/blurtool.h"
#include "capture/circletool.h"
#include "capture/copytool.h"
#include "capture/exittool.h"
#include "capture/movetool.h"
#include "capture/penciltool.h"
#include "capture/savetool.h"
#include "capture/selectiontool.h"
#include "capture/undotool.h"

ToolFactory::ToolFactory(QObject *parent) : QObject(parent) {}

CaptureTool *ToolFactory::CreateTool(int type, QObject *parent) const
{
    switch (type) {
    case TypePencil:
        return new PencilTool(parent);
    case TypeArrow:
        return new ArrowTool(parent);
    case TypeRectangle:
        return new SelectionTool(parent);
    case TypeCircle:
        return new CircleTool(parent);
    case TypeBlur:
        return new BlurTool(parent);
    case TypeMove:
        return new MoveTool(parent);
    case TypeUndo:
        return new UndoTool(parent);
    case TypeSaveToFile:
        return new CopyTool(parent);
    case TypeFinish:
        return new SaveTool(parent);
    case TypeExit:
        return new ExitTool(parent);
    // Because the parameter is a plain int, values such as `buttonTypeCount` or negatives can
    // arrive here.
    default:
        return nullptr;
    }
}
