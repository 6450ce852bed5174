/*
 * Draws the outline of an ellipse fitted into the rectangle spanned by a stroke's first two
 * points.
 */
#include "capture/circletool.h"

#include "capture/toolfactory.h"

#include <QPainter>

CircleTool::CircleTool(QObject *parent)
    : CaptureTool({ToolFactory::TypeCircle, true, TwoPoint,
                   QStringLiteral(":/resource/ScreenShot/Circle.png"), QStringLiteral("椭圆工具")},
                  parent)
{
}

void CircleTool::processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &color,
                              int thickness)
{
    painter.setPen(strokePen(color, thickness));
    painter.setBrush(Qt::NoBrush);
    // normalized() lets the drag go in any direction, and value() yields a zero point for a
    // missing second point.
    painter.drawEllipse(QRect(points.value(0), points.value(1)).normalized());
}
