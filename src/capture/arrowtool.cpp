/*
 * Draws an arrow. A shaft drawn with the shared stroke pen runs from the first point to where the
 * head begins, and a filled triangle has its tip on the second point.
 */
#include "capture/arrowtool.h"

#include "capture/toolfactory.h"

#include <QPainter>
#include <QPainterPath>

ArrowTool::ArrowTool(QObject *parent)
    : CaptureTool({ToolFactory::TypeArrow, true, TwoPoint,
                   QStringLiteral(":/resource/ScreenShot/Arrow.png"), QStringLiteral("箭头工具")},
                  parent)
{
}

void ArrowTool::processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &color,
                             int thickness)
{
    const QPointF start = points.value(0);
    const QPointF end = points.value(1);
    painter.setPen(strokePen(color, thickness));
    const qreal length = QLineF(start, end).length();
    // When start and end coincide there is no direction for the head, so only a zero-length line
    // is drawn.
    if (qFuzzyIsNull(length)) {
        painter.drawLine(start, end);
        return;
    }
    // The head is 18 + 2t long and 10 + 2t wide, its tip on the end point.
    const int headLength = 18 + 2 * thickness;
    const QPointF unit = (end - start) / length;
    painter.drawLine(start, start + unit * (length - headLength));
    // The base uses the length cut to whole pixels. With thickness 2 the head is 22 long and 14
    // wide, so on a 100-long arrow the base sits 78 along the line and reaches 7 to each side.
    const QPointF base = start + unit * (int(length) - headLength);
    const QPointF across = QPointF(-unit.y(), unit.x()) * ((2 * thickness + 10) / 2.0);
    QPainterPath head;
    head.addPolygon(QPolygonF(QVector<QPointF>{end, base + across, base - across, end}));
    painter.fillPath(head, color);
}
