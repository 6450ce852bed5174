// A tool that draws nothing: pressing its button sends the overlay its
// requests, in order.
#pragma once

#include "capture/capturetool.h"

#include <QList>

class RequestTool : public CaptureTool
{
    Q_OBJECT
public:
    RequestTool(const Look &look, const QList<Request> &requests, QObject *parent);

public slots:
    void onPressed() override;

private:
    QList<Request> m_requests;
};
