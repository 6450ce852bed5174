// Blurs the rectangle between the press point and the pointer, hiding what it shows.
#pragma once

#include "capture/capturetool.h"

class BlurTool : public CaptureTool
{
    Q_OBJECT
public:
    explicit BlurTool(QObject *parent = nullptr);

    void processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &color,
                      int thickness) override;
};
