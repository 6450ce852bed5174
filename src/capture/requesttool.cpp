/*
 * Keeps the request list given at construction and, on each press, emits requestAction once per
 * entry in list order.
 */
#include "capture/requesttool.h"

RequestTool::RequestTool(const Look &look, const QList<Request> &requests, QObject *parent)
    : CaptureTool(look, parent), m_requests(requests)
{
}

void RequestTool::onPressed()
{
    for (Request request : m_requests)
        emit requestAction(request);
}
