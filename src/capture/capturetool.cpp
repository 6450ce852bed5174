/*
 * Each accessor returns a field of the Look given at construction, and both name and description
 * return its name. processImage and onPressed do nothing here, so a tool paints or acts only
 * through its own overrides.
 */
#include "capture/capturetool.h"

#include <QPainter>

CaptureTool::CaptureTool(const Look &look, QObject *parent) : QObject(parent), m_look(look)
{
    // Registered once for all tools, so Request can also travel through queued connections.
    static const int requestType = qRegisterMetaType<CaptureTool::Request>();
    Q_UNUSED(requestType)
}

int CaptureTool::id() const
{
    return m_look.id;
}

bool CaptureTool::isSelectable() const
{
    return m_look.selectable;
}

int CaptureTool::toolType() const
{
    return m_look.kind;
}

QString CaptureTool::iconName() const
{
    return m_look.icon;
}

QString CaptureTool::name() const
{
    return m_look.name;
}

QString CaptureTool::description() const
{
    return m_look.name;
}

void CaptureTool::processImage(QPainter &, const QVector<QPoint> &, const QColor &, int) {}

void CaptureTool::onPressed() {}

QPen CaptureTool::strokePen(const QColor &color, int thickness)
{
    // A thickness of 0 still strokes 2 wide. Square caps reach half the width past each end point.
    return QPen(color, thickness + 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
