// One drawing action on the capture: its tool, colour, thickness and points
// (in the overlay's coordinates).
#pragma once

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QVector>

class CaptureTool;

class CaptureModification : public QObject
{
    Q_OBJECT
public:
    CaptureModification(int buttonType, const QPoint &point, const QColor &color, int thickness,
                        QObject *parent = nullptr);

    int buttonType() const { return m_type; }
    QColor color() const { return m_color; }
    int thickness() const { return m_thickness; }
    CaptureTool *tool() const { return m_tool; }
    const QVector<QPoint> &points() const { return m_points; }

    // A two-point shape follows the pointer with its end point; a path grows.
    void addPoint(const QPoint &point);

    // Where the stroke may paint: its points with room for the pen and an
    // arrow head, so the overlay repaints no more than that.
    QRect paintedArea() const;

private:
    int m_type;
    QColor m_color;
    int m_thickness;
    CaptureTool *m_tool;
    QVector<QPoint> m_points;
};
