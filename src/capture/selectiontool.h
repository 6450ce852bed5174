// The outline of the rectangle between the press point and the pointer.
#pragma once

#include "capture/capturetool.h"

class SelectionTool : public CaptureTool
{
    Q_OBJECT
public:
    explicit SelectionTool(QObject *parent = nullptr);

    void processImage(QPainter &painter, const QVector<QPoint> &points, const QColor &color,
                      int thickness) override;
};
