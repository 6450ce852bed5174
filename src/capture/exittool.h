// Abandons the capture.
#pragma once

#include "capture/requesttool.h"

class ExitTool : public RequestTool
{
    Q_OBJECT
public:
    // Passing a parent lets QObject delete the tool along with it.
    explicit ExitTool(QObject *parent = nullptr);
};
