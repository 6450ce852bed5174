// The selection of the screenshot facade's own surface: the rectangle dragged
// out on a background picture, moved or resized by one of eight handles,
// always inside the background.
#pragma once

#include <QPoint>
#include <QRect>
#include <QVector>

class SurfaceSelection
{
public:
    enum State {
        NoSelection = 0,
        Selecting = 1,
        Selected = 2,
        Moving = 4,
        Moved = 5,
        Resizing = 6,
        Resized = 7,
    };
    // Handles in hit-test order; NoHandle where none is hit.
    enum Handle {
        NoHandle = 0,
        TopLeft = 1,
        TopMiddle,
        TopRight,
        RightMiddle,
        BottomRight,
        BottomMiddle,
        BottomLeft,
        LeftMiddle,
    };
    static constexpr int handleSize = 6;

    void reset(const QRect &bounds);
    void reset() { reset(m_bounds); }

    State state() const { return m_state; }
    QRect rect() const { return m_rect; }
    bool hasSelection() const;
    bool isFixed() const; // released: selected, moved or resized

    // Left button; answers whether the selection changed.
    void press(const QPoint &point);
    bool move(const QPoint &point);
    bool release();

    QRect handleRect(Handle handle) const;
    Handle handleAt(const QPoint &point) const;
    Handle draggedHandle() const { return m_handle; }

private:
    void resizeTo(const QPoint &point);

    State m_state = NoSelection;
    QRect m_bounds;
    QRect m_rect;
    QPoint m_pressPoint;
    QPoint m_moveOrigin;
    QRect m_rectAtPress;
    Handle m_handle = NoHandle;
};
