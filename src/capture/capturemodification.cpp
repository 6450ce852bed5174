#include "capture/capturemodification.h"

#include "capture/capturetool.h"
#include "capture/toolfactory.h"

#include <QPolygon>

CaptureModification::CaptureModification(int buttonType, const QPoint &point, const QColor &color,
                                         int thickness, QObject *parent)
    : QObject(parent), m_type(buttonType), m_color(color), m_thickness(thickness),
      m_tool(ToolFactory().CreateTool(buttonType, this))
{
    m_points.append(point);
    if (m_tool && m_tool->isSelectable())
        m_points.append(point); // a two-point shape starts with start = end
}

void CaptureModification::addPoint(const QPoint &point)
{
    if (m_tool && m_tool->toolType() == CaptureTool::TwoPoint)
        m_points[1] = point;
    else
        m_points.append(point);
}

QRect CaptureModification::paintedArea() const
{
    // The pen reaches (t + 2) / 2 past a point, the head 5 + t beside the shaft.
    const int margin = m_thickness + 8;
    return QPolygon(m_points).boundingRect().adjusted(-margin, -margin, margin, margin);
}
