// The editable capture: the grabbed desktop picture, never painted on, and
// the current picture, which holds every committed stroke.
#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRect>

class CaptureModification;
class QPainter;

class Screenshot : public QObject
{
    Q_OBJECT
public:
    explicit Screenshot(const QPixmap &pixmap, QObject *parent = nullptr);

    QPixmap baseScreenshot() const { return m_base; }
    QPixmap screenshot() const { return m_current; }
    // The part of the current picture under `rect` (overlay coordinates), in
    // device pixels.
    QPixmap croppedScreenshot(const QRect &rect) const;
    void setScreenshot(const QPixmap &pixmap);

    void paintInPainter(QPainter &painter, const CaptureModification *modification) const;
    // Paints the stroke into the current picture for good.
    QPixmap paintModification(const CaptureModification *modification);
    // The current picture with the stroke on top, for showing while it is drawn.
    QPixmap paintTemporalModification(const CaptureModification *modification) const;
    // The base picture with these strokes, in order: what remains after undo.
    QPixmap overrideModifications(const QList<CaptureModification *> &modifications);

private:
    void paint(QPixmap &target, const CaptureModification *modification, bool antialiased) const;

    QPixmap m_base;
    QPixmap m_current;
};
