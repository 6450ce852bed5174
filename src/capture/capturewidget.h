// The full-screen capture overlay: the frozen desktop, darkened outside the
// selection, with handles to move and resize it, a tool bar to draw on it,
// and the result reported once, when the overlay goes away.
#pragma once

#include "capture/capturetool.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QWidget>

class AmplifierWidget;
class ButtonHandler;
class CaptureButton;
class CaptureModification;
class QButtonGroup;
class QColorPicker;
class Screenshot;

class CaptureWidget : public QWidget
{
    Q_OBJECT
public:
    // `desktop` is the grabbed desktop at the screen's device-pixel ratio.
    explicit CaptureWidget(const QPixmap &desktop, QWidget *parent = nullptr);
    ~CaptureWidget() override;

    // The areas that grab the selection's corners and edges.
    enum HitArea {
        NoArea = -1,
        TopLeft = 0,
        TopRight,
        BottomLeft,
        BottomRight,
        LeftStrip,
        TopStrip,
        RightStrip,
        BottomStrip,
    };

    QRect selection() const { return m_selection; }
    int state() const { return m_state; }
    const ButtonHandler *buttonHandler() const { return m_buttonHandler; }
    QList<CaptureButton *> buttons() const;
    QColorPicker *colorPicker() const { return m_picker; }
    QWidget *buttonBar() const { return m_bar; }
    AmplifierWidget *amplifier() const { return m_amplifier; }
    // The picture as it would be reported now, in device pixels.
    QPixmap resultPicture() const;

signals:
    // Emitted once, from the destructor: closeFlag 0 finished, 1 abandoned.
    void capturePixmap(const QPixmap &pixmap, int closeFlag);

public slots:
    void startShot(const QString &Userid);

private slots:
    void saveScreenshot();
    void copyScreenshot();
    bool undo();
    void leftResize();
    void rightResize();
    void upResize();
    void downResize();
    void setState(CaptureButton *button);
    void handleButtonSignal(CaptureTool::Request r);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Nothing shows the focus: taking it repaints nothing.
    void focusInEvent(QFocusEvent *) override {}
    void focusOutEvent(QFocusEvent *) override {}

private:
    bool hasSelection() const { return m_selection.isValid(); }
    void updateButtons();
    void updateHandles();
    void updateCursor();
    HitArea hitAreaAt(const QPoint &point) const;
    void resizeSelection(const QPoint &pointer, bool symmetric);
    void moveSelection(const QPoint &pointer);
    void showAmplifier();
    void backToSelectionMode();
    // Repaints what a change of the selection or the pointer touched.
    void refresh(const QRect &selectionBefore, const QPoint &pointerBefore);
    QRect tipsRect(const QPoint &pointer) const;
    void afterKeyboardChange(const QRect &before);
    void moveRightAndBottom(int dx, int dy);

    Screenshot *m_picture;
    QRect m_selection;
    QPoint m_dragStart;
    QRect m_selectionAtPress;
    QPoint m_pointer;
    QPoint m_lastPointer; // where the last move of the selection left off
    HitArea m_grabbed = NoArea;
    bool m_leftHeld = false;
    bool m_rightHeld = false;
    bool m_newSelection = false;
    bool m_adjusting = false; // moving or resizing the selection
    bool m_drawing = false;   // a stroke is in progress
    bool m_previewOn = false;
    int m_state;
    QList<CaptureModification *> m_modifications;
    QRect m_handles[8];  // top-left, top-right, bottom-left, bottom-right, left, top, right, bottom
    QRect m_hitAreas[8]; // in HitArea order
    QWidget *m_bar = nullptr;
    QColorPicker *m_picker = nullptr;
    ButtonHandler *m_buttonHandler = nullptr;
    QButtonGroup *m_group = nullptr;
    CaptureButton *m_activeButton = nullptr;
    AmplifierWidget *m_amplifier = nullptr;
    qreal m_ratio = 1;
    int m_opacity;
    QColor m_uiColor;
    QColor m_contrastColor;
    int m_closeFlag = 1;
    QString m_userId;
};
