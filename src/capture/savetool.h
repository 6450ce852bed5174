// Finishes the capture, to be sent into the chat.
#pragma once

#include "capture/requesttool.h"

class SaveTool : public RequestTool
{
    Q_OBJECT
public:
    explicit SaveTool(QObject *parent = nullptr);
};
