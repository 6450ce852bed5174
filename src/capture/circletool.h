// The outline of the ellipse inside the rectangle between the press point and the pointer.
#pragma once

#include "capture/capturetool.h"

class CircleTool : public CaptureTool
{
    Q_OBJECT
public:
    explicit CircleTool(QObject *parent = nullptr);

    void processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &color,
                      int thickness) override;
};
