// Saves the capture to a file the user names, then closes the overlay.
#pragma once

#include "capture/requesttool.h"

class CopyTool : public RequestTool
{
    Q_OBJECT
public:
    explicit CopyTool(QObject *parent = nullptr);
};
