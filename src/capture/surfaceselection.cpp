/*
 * Tracks one selection rectangle through press, move and release as a small state machine. A first
 * press anchors a new selection, and moves stretch it. Once released, a press on one of eight
 * handle squares resizes it, a press inside moves it, and a press elsewhere leaves it alone. Moves
 * and resizes are always recomputed from the rectangle saved at the press, not added up step by
 * step. `reset` must supply the bounds that moves and resizes are clamped to.
 */
#include "capture/surfaceselection.h"

void SurfaceSelection::reset(const QRect &bounds)
{
    m_bounds = bounds;
    m_state = NoSelection;
    m_rect = QRect();
    m_handle = NoHandle;
}

// True while moving or resizing as well, unlike `isFixed`, which needs the drag to be released.
bool SurfaceSelection::hasSelection() const
{
    return m_state != NoSelection && m_state != Selecting;
}

bool SurfaceSelection::isFixed() const
{
    return m_state == Selected || m_state == Moved || m_state == Resized;
}

void SurfaceSelection::press(const QPoint &point)
{
    // The first press only records the anchor; the rectangle stays empty until the first move.
    if (m_state == NoSelection) {
        m_pressPoint = point;
        m_state = Selecting;
        return;
    }
    // Presses during an unreleased drag are ignored.
    if (!isFixed())
        return;
    m_handle = handleAt(point);
    m_rectAtPress = m_rect;
    m_moveOrigin = point;
    // Handles are tested before the interior, so a handle square inside the rectangle resizes. A
    // press outside both leaves the state fixed, and later moves return false.
    if (m_handle != NoHandle)
        m_state = Resizing;
    else if (m_rect.contains(point))
        m_state = Moving;
}

bool SurfaceSelection::move(const QPoint &point)
{
    switch (m_state) {
    case Selecting:
        // Example: press at x 10, pointer at x 16 gives left 10, width 6, right 15. The pointer's
        // column is excluded. `qMax` turns a press with no motion into a 1×1 rectangle.
        m_rect = QRect(qMin(m_pressPoint.x(), point.x()), qMin(m_pressPoint.y(), point.y()),
                       qMax(1, qAbs(point.x() - m_pressPoint.x())),
                       qMax(1, qAbs(point.y() - m_pressPoint.y())));
        return true;
    case Moving: {
        // The offset is clamped so that the selection stays on the background.
        const QPoint offset = point - m_moveOrigin;
        // Example: bounds 0..1919, saved rectangle 100..299, offset −150. The lower limit is −100,
        // so `dx` is −100 and the rectangle stops at the left edge.
        const int dx = qBound(m_bounds.left() - m_rectAtPress.left(), offset.x(),
                              m_bounds.right() - m_rectAtPress.right());
        const int dy = qBound(m_bounds.top() - m_rectAtPress.top(), offset.y(),
                              m_bounds.bottom() - m_rectAtPress.bottom());
        m_rect = m_rectAtPress.translated(dx, dy);
        return true;
    }
    case Resizing:
        resizeTo(point);
        return true;
    default:
        return false;
    }
}

void SurfaceSelection::resizeTo(const QPoint &point)
{
    // The pointer is clamped first, so no dragged edge leaves the bounds.
    const QPoint p(qBound(m_bounds.left(), point.x(), m_bounds.right()),
                   qBound(m_bounds.top(), point.y(), m_bounds.bottom()));
    // Starting from the press snapshot sets the dragged edge absolutely on each move.
    QRect r = m_rectAtPress;
    switch (m_handle) {
    case TopLeft:
        r.setTopLeft(p);
        break;
    case TopMiddle:
        r.setTop(p.y());
        break;
    case TopRight:
        r.setTopRight(p);
        break;
    case RightMiddle:
        r.setRight(p.x());
        break;
    case BottomRight:
        r.setBottomRight(p);
        break;
    case BottomMiddle:
        r.setBottom(p.y());
        break;
    case BottomLeft:
        r.setBottomLeft(p);
        break;
    case LeftMiddle:
        r.setLeft(p.x());
        break;
    case NoHandle:
        return;
    }
    // A handle dragged past the opposite edge flips the rectangle here, while `draggedHandle`
    // still reports the handle first grabbed.
    m_rect = r.normalized();
}

// Returns false when no drag was under way, for example after a press outside the selection.
bool SurfaceSelection::release()
{
    switch (m_state) {
    case Selecting:
        m_state = Selected;
        return true;
    case Moving:
        m_state = Moved;
        return true;
    case Resizing:
        m_state = Resized;
        return true;
    default:
        return false;
    }
}

QRect SurfaceSelection::handleRect(Handle handle) const
{
    const QRect r = m_rect;
    // Integer division puts the middle handles half a pixel left or up on odd sizes.
    const int midX = r.left() + r.width() / 2;
    const int midY = r.top() + r.height() / 2;
    const int right = r.left() + r.width(); // the edge, one past the last column
    const int bottom = r.top() + r.height();
    // A handle spans 3 before to 2 after its point; on the right and bottom
    // edges 2 before to 3 after.
    const auto square = [](int x, bool rightSide, int y, bool bottomSide) {
        // Example: left 10 gives a square over columns 7..12; a width of 100 gives right 110 and
        // columns 108..113.
        return QRect(x - (rightSide ? 2 : 3), y - (bottomSide ? 2 : 3), handleSize, handleSize);
    };
    switch (handle) {
    case TopLeft:
        return square(r.left(), false, r.top(), false);
    case TopMiddle:
        return square(midX, false, r.top(), false);
    case TopRight:
        return square(right, true, r.top(), false);
    case RightMiddle:
        return square(right, true, midY, false);
    case BottomRight:
        return square(right, true, bottom, true);
    case BottomMiddle:
        return square(midX, false, bottom, true);
    case BottomLeft:
        return square(r.left(), false, bottom, true);
    case LeftMiddle:
        return square(r.left(), false, midY, false);
    case NoHandle:
        break;
    }
    return QRect();
}

SurfaceSelection::Handle SurfaceSelection::handleAt(const QPoint &point) const
{
    // No handles exist until the first drag is released.
    if (m_state == NoSelection || m_state == Selecting)
        return NoHandle;
    // The first match wins where squares overlap on a tiny rectangle, so TopLeft beats TopMiddle
    // on a 4-pixel-wide one.
    for (int handle = TopLeft; handle <= LeftMiddle; ++handle) {
        if (handleRect(Handle(handle)).contains(point))
            return Handle(handle);
    }
    return NoHandle;
}
