// Back to selection mode, where the selection is moved and resized.
#pragma once

#include "capture/requesttool.h"

class MoveTool : public RequestTool
{
    Q_OBJECT
public:
    explicit MoveTool(QObject *parent = nullptr);
};
