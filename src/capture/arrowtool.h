// An arrow from the press point to the pointer, its head growing with the thickness.
#pragma once

#include "capture/capturetool.h"

class ArrowTool : public CaptureTool
{
    Q_OBJECT
public:
    explicit ArrowTool(QObject *parent = nullptr);

    void processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &color,
                      int thickness) override;
};
