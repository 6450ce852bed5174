/*
 * Keeps two pictures of the desktop grab: a base that strokes never touch, and a current picture
 * holding committed strokes. A finished stroke is painted into the current picture. A stroke in
 * progress is painted on a copy, or straight into a caller's painter. Undo rebuilds the current
 * picture from the base and the strokes that remain, each painted through its own tool's
 * processImage.
 */
#include "capture/capturepicture.h"

#include "capture/capturemodification.h"
#include "capture/capturetool.h"
#include "capture/toolfactory.h"

#include <QPainter>

Screenshot::Screenshot(const QPixmap &pixmap, QObject *parent)
    : QObject(parent), m_base(pixmap), m_current(pixmap)
{
}

QPixmap Screenshot::croppedScreenshot(const QRect &rect) const
{
    const qreal ratio = m_current.devicePixelRatio();
    // At ratio 1.5, the overlay rectangle (100,100) 200×100 becomes (150,150) 300×150 in device
    // pixels. toAlignedRect rounds any fraction outwards.
    QPixmap cropped = m_current.copy(
        QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect());
    // With the ratio set back, the crop keeps its size in overlay units.
    cropped.setDevicePixelRatio(ratio);
    return cropped;
}

void Screenshot::setScreenshot(const QPixmap &pixmap)
{
    m_base = pixmap;
    m_current = pixmap;
}

void Screenshot::paintInPainter(QPainter &painter, const CaptureModification *modification) const
{
    // A stroke without a tool paints nothing.
    if (CaptureTool *tool = modification->tool())
        tool->processImage(painter, modification->points(), modification->color(),
                           modification->thickness());
}

void Screenshot::paint(QPixmap &target, const CaptureModification *modification,
                       bool antialiased) const
{
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    paintInPainter(painter, modification);
}

QPixmap Screenshot::paintModification(const CaptureModification *modification)
{
    paint(m_current, modification, true);
    return m_current;
}

QPixmap Screenshot::paintTemporalModification(const CaptureModification *modification) const
{
    // The stroke goes on separate pixels so m_current is unchanged. The ratio is set so the
    // painter works in overlay units.
    QPixmap preview = m_current.copy();
    preview.setDevicePixelRatio(m_current.devicePixelRatio());
    // A pencil stroke is previewed without antialiasing but committed with it.
    paint(preview, modification, modification->buttonType() != ToolFactory::TypePencil);
    return preview;
}

QPixmap Screenshot::overrideModifications(const QList<CaptureModification *> &modifications)
{
    // Starting from the base makes removed strokes vanish. An empty list gives back the bare grab.
    m_current = m_base.copy();
    m_current.setDevicePixelRatio(m_base.devicePixelRatio());
    for (const CaptureModification *modification : modifications)
        paint(m_current, modification, true);
    return m_current;
}
