/*
 * Blurs a rectangle of the picture being painted on. It copies the device pixels under the
 * rectangle and renders them through a blur effect in a temporary scene back onto the same place.
 * A clip keeps the result inside the rectangle.
 */
#include "capture/blurtool.h"

#include "capture/toolfactory.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

BlurTool::BlurTool(QObject *parent)
    : CaptureTool({ToolFactory::TypeBlur, true, TwoPoint,
                   QStringLiteral(":/resource/ScreenShot/Mosaic.png"),
                   QStringLiteral("马赛克工具")},
                  parent)
{
}

void BlurTool::processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &, int)
{
    // Reads back what lies under the rectangle, so it needs the picture itself.
    const auto *picture = dynamic_cast<const QPixmap *>(painter.device());
    const QRect area = QRect(points.value(0), points.value(1)).normalized();
    if (!picture || area.isEmpty())
        return;
    const qreal ratio = picture->devicePixelRatio();
    // Overlay coordinates times the ratio give device pixels. At ratio 2, the area (10,10) 50×20
    // copies (20,20) 100×40.
    QPixmap source = picture->copy(
        QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio).toAlignedRect());
    source.setDevicePixelRatio(ratio);

    QGraphicsScene scene;
    QGraphicsPixmapItem *item = scene.addPixmap(source);
    auto *blur = new QGraphicsBlurEffect; // owned by the item
    item->setGraphicsEffect(blur);
    // The scene is drawn from its origin over the area's size in overlay units into the area.
    const QRectF sourceRect(QPointF(0, 0), QSizeF(area.size()));
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    // The copy is rendered twice, at radius 10 and then 15, the second render painted over the
    // first.
    for (qreal radius : {10.0, 15.0}) {
        blur->setBlurRadius(radius);
        scene.render(&painter, area, sourceRect, Qt::IgnoreAspectRatio);
    }
    painter.restore();
}
