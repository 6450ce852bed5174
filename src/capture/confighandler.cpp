/*
 * Lists every button type from 0 up to ToolFactory::buttonTypeCount minus one, in ascending order.
 */
#include "capture/confighandler.h"

#include "capture/toolfactory.h"

QList<int> ConfigHandler::buttons()
{
    QList<int> types;
    for (int type = 0; type < ToolFactory::buttonTypeCount; ++type)
        types << type;
    return types;
}
