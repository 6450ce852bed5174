/*
 * Registers the two-point rectangle button's tool, which strokes an unfilled outline of the box
 * spanned by the first two points.
 */
#include "capture/selectiontool.h"

#include "capture/toolfactory.h"

#include <QPainter>

SelectionTool::SelectionTool(QObject *parent)
    : CaptureTool({ToolFactory::TypeRectangle, true, TwoPoint,
                   QStringLiteral(":/resource/ScreenShot/Rectangle.png"),
                   QStringLiteral("矩形工具")},
                  parent)
{
}

void SelectionTool::processImage(QPainter &painter, const QVector<QPoint> &points,
                                 const QColor &color, int thickness)
{
    painter.setPen(strokePen(color, thickness));
    painter.setBrush(Qt::NoBrush);
    // `QPoint` values missing from `points` come back as (0,0), and `normalized()` gives the same
    // box when the drag runs up or left.
    painter.drawRect(QRect(points.value(0), points.value(1)).normalized());
}
