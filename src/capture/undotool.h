// Takes back the last stroke.
#pragma once

#include "capture/requesttool.h"

class UndoTool : public RequestTool
{
    Q_OBJECT
public:
    explicit UndoTool(QObject *parent = nullptr);
};
