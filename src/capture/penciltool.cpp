/*
 * Draws a free-hand stroke through the collected points of the pointer's path, using the shared
 * stroke pen in the given colour and thickness.
 */
#include "capture/penciltool.h"

#include "capture/toolfactory.h"

#include <QPainter>

PencilTool::PencilTool(QObject *parent)
    : CaptureTool({ToolFactory::TypePencil, true, Path,
                   QStringLiteral(":/resource/ScreenShot/Brush.PNG"), QStringLiteral("画刷工具")},
                  parent)
{
}

void PencilTool::processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &color,
                              int thickness)
{
    painter.setPen(strokePen(color, thickness));
    // A path of exactly two points becomes a single line. A longer path is joined point to point
    // through drawPolyline.
    if (points.size() == 2)
        painter.drawLine(points.at(0), points.at(1));
    else
        painter.drawPolyline(points.constData(), points.size());
}
