// Free-hand strokes through every point of the pointer's path.
#pragma once

#include "capture/capturetool.h"

class PencilTool : public CaptureTool
{
    Q_OBJECT
public:
    explicit PencilTool(QObject *parent = nullptr);

    void processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &color,
                      int thickness) override;
};
