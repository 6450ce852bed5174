/*
 * The full-screen capture overlay: it shows the grabbed desktop, lets the user drag, move or
 * resize a selection, and draw strokes with the bar's tools. m_state switches the mouse handlers
 * between selection mode (TypeMove) and drawing. Each stroke becomes a CaptureModification in
 * m_modifications. A stroke is previewed while dragged and painted into the Screenshot on release.
 * Repaints cover only what changed, found by refresh and paintedArea. The overlay ends by closing,
 * and its destructor emits the result picture with m_closeFlag, which stays 1 unless saving sets
 * it to 0.
 */
#include "capture/capturewidget.h"

#include "capture/amplifierwidget.h"
#include "capture/buttonhandler.h"
#include "capture/capturebutton.h"
#include "capture/capturemodification.h"
#include "capture/capturepicture.h"
#include "capture/confighandler.h"
#include "capture/qcolorpicker.h"
#include "local/fileio.h"

#include <QButtonGroup>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>

namespace {
constexpr int handleSize = 6;
constexpr int frameMargin = 8; // the outline and the handles lie within this of the edges
} // namespace

CaptureWidget::CaptureWidget(const QPixmap &desktop, QWidget *parent)
    : QWidget(parent), m_picture(new Screenshot(desktop, this)), m_state(ToolFactory::TypeMove),
      m_opacity(ConfigHandler::contrastOpacity()), m_uiColor(ConfigHandler::uiMainColor()),
      m_contrastColor(ConfigHandler::uiContrastColor())
{
    QScreen *primary = QGuiApplication::primaryScreen();
    // Turns pointer positions into device pixels of the grab for the magnifier.
    m_ratio = primary ? primary->devicePixelRatio() : 1;
    // Only sizes are set here; updateHandles places them.
    for (QRect &handle : m_handles)
        handle.setSize(QSize(handleSize, handleSize));
    for (QRect &area : m_hitAreas)
        area.setSize(QSize(handleSize, handleSize));

    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel comes from the picture
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    // The same colours whether active or not: becoming active just after it
    // is shown then repaints nothing (a second full paint at 4K otherwise).
    QPalette colours = palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role)
        colours.setBrush(QPalette::Inactive, QPalette::ColorRole(role),
                         colours.brush(QPalette::Active, QPalette::ColorRole(role)));
    setPalette(colours);
    // The overlay's size is the grab's in device-independent units. A 3840×2160 grab at ratio 2
    // gives 1920×1080.
    setGeometry(QRect(QPoint(0, 0), desktop.size() / desktop.devicePixelRatio()));
    // The tips box starts beside the pointer, not at the corner.
    m_pointer = mapFromGlobal(QCursor::pos());

    // Builds the bar, picker and handler, which must exist before the handler is hidden below.
    updateButtons();
    m_buttonHandler->hide();
    m_amplifier = new AmplifierWidget(this);
    m_amplifier->hide();
    // Stays 1 through every way of closing except saveScreenshot.
    m_closeFlag = 1;
    showFullScreen();
    activateWindow();
}

CaptureWidget::~CaptureWidget()
{
    // With WA_DeleteOnClose every close deletes the overlay, so the picture is sent however it
    // ends: Escape, right click, a tool request or saving.
    emit capturePixmap(resultPicture(), m_closeFlag);
}

QPixmap CaptureWidget::resultPicture() const
{
    // Without a selection this is the whole current picture, strokes included.
    return hasSelection() ? m_picture->croppedScreenshot(m_selection) : m_picture->screenshot();
}

QList<CaptureButton *> CaptureWidget::buttons() const
{
    return m_buttonHandler->buttons();
}

void CaptureWidget::startShot(const QString &Userid)
{
    m_userId = Userid;
    showFullScreen();
    activateWindow();
}

void CaptureWidget::updateButtons()
{
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("buttonWidget"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral(
        "QWidget#buttonWidget{background-color:rgb(229,240,239);border-radius:2px;}"));
    auto *layout = new QHBoxLayout(m_bar);
    // Ten buttons of 20 with these margins fit the bar's 264 only with this spacing.
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(4);
    m_picker = new QColorPicker(this);
    m_picker->hide();
    QScreen *primary = QGuiApplication::primaryScreen();
    m_buttonHandler =
        new ButtonHandler(m_bar, m_picker, primary ? primary->geometry() : rect(), this);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);

    QList<CaptureButton *> buttons;
    // Buttons appear in the order ConfigHandler::buttons lists their types.
    for (int type : ConfigHandler::buttons()) {
        auto *button = new CaptureButton(CaptureButton::ButtonType(type), m_bar);
        m_group->addButton(button);
        layout->addWidget(button);
        button->setColor(m_uiColor);
        // Types up to TypeCircle draw with colour and thickness, so pressing them shows the
        // picker. The blur uses neither, so it hides the picker.
        if (type <= ToolFactory::TypeCircle)
            connect(button, &QPushButton::pressed, m_buttonHandler,
                    &ButtonHandler::onShowColorPicker);
        else if (type == ToolFactory::TypeBlur)
            connect(button, &QPushButton::pressed, m_buttonHandler,
                    &ButtonHandler::onHideColorPicker);
        // Checked on press because nextCheckState never checks a button. The exclusive group then
        // unchecks the others.
        connect(button, &QPushButton::pressed, button, [button]() { button->setChecked(true); });
        connect(button, &CaptureButton::pressedButton, this, &CaptureWidget::setState);
        connect(button->tool(), &CaptureTool::requestAction, this,
                &CaptureWidget::handleButtonSignal);
        buttons << button;
        if (type == ToolFactory::TypeMove)
            button->setChecked(true); // selection mode is where the overlay starts
    }
    m_buttonHandler->setButtons(buttons);
}

void CaptureWidget::updateHandles()
{
    // The hit areas are 6×6 squares around the corners, with strips joining them along each edge.
    // Handles 4 to 7 sit at the edge midpoints. For the selection (100,100)-(199,149), the
    // top-left square covers 97..102 on both axes and the bottom-right one covers x 197..202, y
    // 146..151.
    const QRect r = m_selection.normalized();
    const int left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    const int midX = left + (right - left) / 2;
    const int midY = top + (bottom - top) / 2;
    QRect &topLeft = m_hitAreas[TopLeft], &topRight = m_hitAreas[TopRight];
    QRect &bottomLeft = m_hitAreas[BottomLeft], &bottomRight = m_hitAreas[BottomRight];
    topLeft.moveTopLeft(QPoint(left - 3, top - 3));
    topRight.moveTopRight(QPoint(right + 2, top - 3));
    bottomLeft.moveBottomLeft(QPoint(left - 3, bottom + 2));
    bottomRight.moveBottomRight(QPoint(right + 3, bottom + 2));
    m_hitAreas[LeftStrip] = QRect(QPoint(topLeft.left(), topLeft.bottom()),
                                  QPoint(bottomLeft.right(), bottomLeft.top()));
    m_hitAreas[TopStrip] =
        QRect(QPoint(topLeft.right(), topLeft.top()), QPoint(topRight.left(), topRight.bottom()));
    m_hitAreas[RightStrip] = QRect(QPoint(topRight.left(), topRight.bottom()),
                                   QPoint(topRight.right(), bottomRight.top()));
    m_hitAreas[BottomStrip] = QRect(QPoint(bottomLeft.right(), bottomLeft.top()),
                                    QPoint(bottomRight.left(), bottomLeft.bottom()));
    // The middle handles are only drawn. Their spots already lie inside the strips, so hit testing
    // uses the strips.
    for (int corner = TopLeft; corner <= BottomRight; ++corner)
        m_handles[corner] = m_hitAreas[corner];
    m_handles[4].moveTopLeft(QPoint(left - 3, midY - 3));
    m_handles[5].moveTopLeft(QPoint(midX - 3, top - 3));
    m_handles[6].moveTopRight(QPoint(right + 2, midY - 3));
    m_handles[7].moveBottomLeft(QPoint(midX - 3, bottom + 2));
}

CaptureWidget::HitArea CaptureWidget::hitAreaAt(const QPoint &point) const
{
    if (!hasSelection())
        return NoArea;
    // Corners are tested before strips, so a corner wins where they overlap.
    for (int area = TopLeft; area <= BottomStrip; ++area) {
        if (m_hitAreas[area].contains(point))
            return HitArea(area);
    }
    return NoArea;
}

void CaptureWidget::updateCursor()
{
    // Resize cursors appear only in selection mode. Any tool, or a held right button, shows the
    // arrow.
    if (m_state != ToolFactory::TypeMove || m_rightHeld) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    switch (m_grabbed) {
    case TopLeft:
    case BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        return;
    case TopRight:
    case BottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        return;
    case LeftStrip:
    case RightStrip:
        setCursor(Qt::SizeHorCursor);
        return;
    case TopStrip:
    case BottomStrip:
        setCursor(Qt::SizeVerCursor);
        return;
    case NoArea:
        break;
    }
    // Over the inside of a selection the cursor offers moving it.
    setCursor(hasSelection() && m_selection.contains(m_pointer) ? Qt::SizeAllCursor
                                                                : Qt::ArrowCursor);
}

QRect CaptureWidget::tipsRect(const QPoint &pointer) const
{
    // A 160×80 box placed 5 pixels right of and below the pointer.
    return QRect(pointer + QPoint(5, 5), pointer + QPoint(164, 84));
}

void CaptureWidget::refresh(const QRect &selectionBefore, const QPoint &pointerBefore)
{
    // Only what differs is painted again: the band between the two
    // selections, their outlines and handles, and the tips box.
    const auto frame = [](const QRect &selection) {
        if (!selection.isValid())
            return QRegion();
        const QRect inner =
            selection.adjusted(frameMargin, frameMargin, -frameMargin, -frameMargin);
        QRegion region(selection.adjusted(-frameMargin, -frameMargin, frameMargin, frameMargin));
        return inner.isValid() ? region.subtracted(inner) : region;
    };
    QRegion dirty;
    if (selectionBefore != m_selection) {
        // The XOR covers what entered or left the shade. Moving a 100-wide selection 10 to the
        // right repaints two 10-wide bands.
        dirty += QRegion(selectionBefore).xored(QRegion(m_selection));
        dirty += frame(selectionBefore);
        dirty += frame(m_selection);
    }
    // The tips box shows only while there is no selection. It is cleared where it was and drawn
    // where the pointer now is.
    if (!selectionBefore.isValid())
        dirty += tipsRect(pointerBefore);
    if (!hasSelection())
        dirty += tipsRect(m_pointer);
    if (!dirty.isEmpty())
        update(dirty);
}

void CaptureWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // The stroke in progress is shown on top of the picture; only the blur,
    // which reads what lies beneath it, needs a painted copy of the picture.
    const CaptureModification *stroke =
        m_drawing && !m_modifications.isEmpty() ? m_modifications.last() : nullptr;
    const bool onCopy = stroke && stroke->buttonType() == ToolFactory::TypeBlur;
    const QPixmap picture =
        onCopy ? m_picture->paintTemporalModification(stroke) : m_picture->screenshot();
    const qreal ratio = picture.devicePixelRatio();
    // Only the rectangles Qt asks for are copied, each scaled to the picture's device pixels.
    for (const QRect &area : event->region())
        painter.drawPixmap(area, picture,
                           QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    // Every other tool paints straight onto the widget, so no picture is copied on each move.
    if (stroke && !onCopy) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing,
                              stroke->buttonType() != ToolFactory::TypePencil);
        m_picture->paintInPainter(painter, stroke);
        painter.restore();
    }
    // Everything outside the selection is dimmed with the configured alpha. With no selection, all
    // of it is.
    const QColor shade(0, 0, 0, m_opacity);
    for (const QRect &outside : event->region().subtracted(QRegion(m_selection)))
        painter.fillRect(outside, shade);

    if (!hasSelection()) {
        const QRect tips = tipsRect(m_pointer);
        // The box is drawn only when it lies in the region being repainted.
        if (!event->region().intersects(tips))
            return;
        painter.fillRect(tips, QColor(100, 100, 100, 200));
        painter.setPen(Qt::white);
        painter.drawText(tips, Qt::AlignCenter,
                         QStringLiteral("鼠标左键拖动开始截图") +
                             QStringLiteral("\n鼠标右键取消截图") +
                             QStringLiteral("\n鼠标双击选区发送截图") +
                             QStringLiteral("\n鼠标单击选区外重新选择"));
        return;
    }
    painter.setPen(m_uiColor);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_selection);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_uiColor);
    for (const QRect &handle : m_handles)
        painter.drawEllipse(handle);
}

void CaptureWidget::mousePressEvent(QMouseEvent *event)
{
    const QRect before = m_selection;
    m_pointer = event->pos();
    // A right press closes at once; the destructor then sends the picture with the flag still 1.
    if (event->button() == Qt::RightButton) {
        m_rightHeld = true;
        close();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_leftHeld = true;
    // In drawing mode a press starts a new stroke with the picker's current colour and thickness,
    // whether or not it lies inside the selection.
    if (m_state != ToolFactory::TypeMove) {
        auto *modification =
            new CaptureModification(m_state, event->pos(), m_buttonHandler->drawColor(),
                                    m_buttonHandler->thickNess(), this);
        m_modifications.append(modification);
        m_drawing = true;
        update(modification->paintedArea());
        return;
    }
    m_dragStart = event->pos();
    m_lastPointer = event->pos();
    m_selectionAtPress = m_selection;
    m_grabbed = hitAreaAt(event->pos());
    // A press on a hit area resizes and a press inside moves. Anywhere else drops the old
    // selection and starts a new one at this point.
    if (m_grabbed != NoArea || (hasSelection() && m_selection.contains(event->pos()))) {
        m_adjusting = true;
    } else {
        m_newSelection = true;
        m_selection = QRect();
        m_buttonHandler->hide();
        refresh(before, m_pointer);
    }
    updateCursor();
}

void CaptureWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QRect before = m_selection;
    const QPoint pointerBefore = m_pointer;
    m_pointer = event->pos();
    // Without a left drag only the hover cursor and the tips box follow the pointer.
    if (!(event->buttons() & Qt::LeftButton) || !m_leftHeld) {
        // Nothing the overlay paints follows the pointer while a tool draws.
        if (!m_previewOn) {
            m_grabbed = hitAreaAt(m_pointer);
            updateCursor();
        }
        refresh(before, pointerBefore);
        return;
    }
    if (m_state != ToolFactory::TypeMove) {
        // The area before and after the new point is repainted, so whatever the stroke left behind
        // is cleared too, such as an arrow's old head after it swings round.
        if (m_drawing && !m_modifications.isEmpty()) {
            CaptureModification *modification = m_modifications.last();
            const QRect area = modification->paintedArea();
            modification->addPoint(m_pointer);
            update(area.united(modification->paintedArea()));
        }
        return;
    }
    // Normalized, so dragging up or left still gives a positive size.
    if (m_newSelection)
        m_selection = QRect(m_dragStart, m_pointer).normalized();
    else if (m_adjusting && m_grabbed == NoArea)
        moveSelection(m_pointer);
    else if (m_adjusting)
        resizeSelection(m_pointer, event->modifiers() & Qt::ShiftModifier);
    else
        return;
    // The bar hides while dragging and comes back on release.
    if (m_buttonHandler->isVisible())
        m_buttonHandler->hide();
    updateHandles();
    refresh(before, pointerBefore);
    showAmplifier();
}

void CaptureWidget::moveSelection(const QPoint &pointer)
{
    // Moves by the step since the last event. At width 1920 (right 1919), the selection 1800..1899
    // moved 50 to the right becomes 1850..1919, only 70 wide.
    m_selection.translate(pointer - m_lastPointer);
    m_lastPointer = pointer;
    // Pushed against a border, the selection shrinks rather than leave the screen.
    const QRect screen = rect();
    const int left = qBound(screen.left(), m_selection.left(), screen.right());
    const int right = qBound(left, m_selection.right(), screen.right());
    const int top = qBound(screen.top(), m_selection.top(), screen.bottom());
    const int bottom = qBound(top, m_selection.bottom(), screen.bottom());
    m_selection = QRect(QPoint(left, top), QPoint(right, bottom));
}

void CaptureWidget::resizeSelection(const QPoint &pointer, bool symmetric)
{
    // Offsets count from the press and apply to the selection as it was then, so dragging back to
    // the start restores it exactly.
    const QPoint offset = pointer - m_dragStart;
    int left = m_selectionAtPress.left(), top = m_selectionAtPress.top();
    int right = m_selectionAtPress.right(), bottom = m_selectionAtPress.bottom();
    const bool movesLeft =
        m_grabbed == TopLeft || m_grabbed == BottomLeft || m_grabbed == LeftStrip;
    const bool movesRight =
        m_grabbed == TopRight || m_grabbed == BottomRight || m_grabbed == RightStrip;
    const bool movesTop = m_grabbed == TopLeft || m_grabbed == TopRight || m_grabbed == TopStrip;
    const bool movesBottom =
        m_grabbed == BottomLeft || m_grabbed == BottomRight || m_grabbed == BottomStrip;
    // With Shift the opposite edge moves the other way: the selection grows
    // or shrinks about its centre.
    if (movesLeft) {
        left += offset.x();
        if (symmetric)
            right -= offset.x();
    }
    if (movesRight) {
        right += offset.x();
        if (symmetric)
            left -= offset.x();
    }
    if (movesTop) {
        top += offset.y();
        if (symmetric)
            bottom -= offset.y();
    }
    if (movesBottom) {
        bottom += offset.y();
        if (symmetric)
            top -= offset.y();
    }
    // Dragging an edge past the opposite edge flips the rectangle instead of giving a negative
    // size.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    m_selection = QRect(QPoint(left, top), QPoint(right, bottom)) & rect();
}

void CaptureWidget::showAmplifier()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    const QRect screen = primary ? primary->geometry() : rect();
    const QSize size = AmplifierWidget::fixedSize;
    // The magnifier sits 10 right of and 14 below the pointer, pushed back so it stays on the
    // screen.
    const QPoint at(qMin(m_pointer.x() + 10, screen.width() - size.width()),
                    qMin(m_pointer.y() + 14, screen.height() - size.height()));
    const int half = AmplifierWidget::sourceSize / 2;
    // At ratio 2, the pointer (100,50) becomes (200,100), and the 24-pixel square copied spans x
    // 188..211, y 88..111.
    const QPoint centre(qRound(m_pointer.x() * m_ratio), qRound(m_pointer.y() * m_ratio));
    const QPixmap source = m_picture->screenshot().copy(
        QRect(centre - QPoint(half, half),
              QSize(AmplifierWidget::sourceSize, AmplifierWidget::sourceSize)));
    m_amplifier->setAmplifierWidgetPixmap(source, m_selection, m_ratio);
    m_amplifier->move(at);
    m_amplifier->show();
    m_amplifier->raise();
}

void CaptureWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        m_rightHeld = false;
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The stroke is committed to the current picture. It stays in m_modifications so undo can
    // rebuild the picture without it.
    if (m_drawing && !m_modifications.isEmpty()) {
        CaptureModification *modification = m_modifications.last();
        m_picture->paintModification(modification);
        update(modification->paintedArea());
    }
    // After a selection is made or changed, the bar is placed and shown. If it is already visible,
    // it is left where it is.
    if (!m_buttonHandler->isVisible() && hasSelection()) {
        m_buttonHandler->updatePosition(m_selection);
        m_buttonHandler->show();
    }
    m_leftHeld = false;
    m_drawing = false;
    m_newSelection = false;
    m_adjusting = false;
    m_amplifier->hide();
    updateCursor();
}

void CaptureWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // With a selection, a left double click anywhere saves; the point need not lie in the
    // selection.
    if (event->button() != Qt::LeftButton || !hasSelection())
        return;
    saveScreenshot();
}

void CaptureWidget::keyPressEvent(QKeyEvent *event)
{
    // Escape closes without saving, so the flag stays 1.
    if (event->key() == Qt::Key_Escape) {
        qDebug() << "ESC关闭截图";
        close();
        return;
    }
    if (!hasSelection())
        return;
    const QRect before = m_selection;
    const QRect screen = rect();
    switch (event->key()) {
    // Arrows move the selection one pixel. Up stops at top 0, Down at bottom height−1, and
    // likewise sideways.
    case Qt::Key_Up:
        if (m_selection.top() >= 1)
            m_selection.translate(0, -1);
        break;
    case Qt::Key_Down:
        if (m_selection.bottom() < screen.height() - 1)
            m_selection.translate(0, 1);
        break;
    case Qt::Key_Left:
        if (m_selection.left() > 0)
            m_selection.translate(-1, 0);
        break;
    case Qt::Key_Right:
        if (m_selection.right() < screen.width() - 1)
            m_selection.translate(1, 0);
        break;
    default:
        return;
    }
    afterKeyboardChange(before);
}

void CaptureWidget::afterKeyboardChange(const QRect &before)
{
    m_buttonHandler->updatePosition(m_selection);
    updateHandles();
    refresh(before, m_pointer);
}

void CaptureWidget::leftResize()
{
    moveRightAndBottom(-1, 0);
}

void CaptureWidget::rightResize()
{
    moveRightAndBottom(1, 0);
}

void CaptureWidget::upResize()
{
    moveRightAndBottom(0, -1);
}

void CaptureWidget::downResize()
{
    moveRightAndBottom(0, 1);
}

void CaptureWidget::moveRightAndBottom(int dx, int dy)
{
    // Within the screen, and never below a width or height of 1.
    const QRect before = m_selection;
    if (hasSelection())
        m_selection.setBottomRight(
            QPoint(qBound(m_selection.left(), m_selection.right() + dx, width() - 1),
                   qBound(m_selection.top(), m_selection.bottom() + dy, height() - 1)));
    afterKeyboardChange(before);
}

void CaptureWidget::setState(CaptureButton *button)
{
    CaptureTool *tool = button->tool();
    if (!tool->isSelectable())
        return; // it acts through its own press instead
    // Pressing the active tool's button again returns to selection mode.
    if (button->buttonType() == m_state) {
        backToSelectionMode();
        return;
    }
    m_state = button->buttonType();
    // Hover cursor updates are suspended while a path or two-point tool is active. The blur leaves
    // them on.
    m_previewOn = tool->toolType() != CaptureTool::ActsOnPress && m_state != ToolFactory::TypeBlur;
    if (m_activeButton)
        m_activeButton->setColor(m_uiColor);
    m_activeButton = button;
    // The active tool's button takes the contrast colour, and the previous one gets the normal
    // colour back.
    button->setColor(m_contrastColor);
    m_grabbed = NoArea;
    updateCursor();
}

void CaptureWidget::backToSelectionMode()
{
    m_state = ToolFactory::TypeMove;
    m_previewOn = false;
    if (m_activeButton)
        m_activeButton->setColor(m_uiColor);
    m_activeButton = nullptr;
    // Checks the Move button; the exclusive group unchecks the rest.
    for (CaptureButton *button : buttons()) {
        if (button->buttonType() == ToolFactory::TypeMove)
            button->setChecked(true);
    }
    m_buttonHandler->onHideColorPicker();
    updateCursor();
}

void CaptureWidget::handleButtonSignal(CaptureTool::Request r)
{
    switch (r) {
    case CaptureTool::Close:
    case CaptureTool::CloseWindow:
    case CaptureTool::CloseCapture:
        close();
        break;
    case CaptureTool::Hide:
        hide();
        break;
    case CaptureTool::ClearSelection: {
        const QRect before = m_selection;
        m_selection = QRect();
        m_buttonHandler->hide();
        refresh(before, m_pointer);
        updateCursor();
        break;
    }
    case CaptureTool::Undo:
        undo();
        break;
    case CaptureTool::UndoAll:
        // undo returns false once no strokes remain, which ends the loop.
        while (undo()) {
        }
        break;
    case CaptureTool::Finish:
        saveScreenshot();
        break;
    case CaptureTool::SelectAll: {
        const QRect before = m_selection;
        m_selection = rect();
        afterKeyboardChange(before);
        break;
    }
    case CaptureTool::SaveToFile:
        copyScreenshot();
        break;
    case CaptureTool::SelectionMode:
        backToSelectionMode();
        break;
    }
}

bool CaptureWidget::undo()
{
    if (m_modifications.isEmpty())
        return false;
    // The last stroke is dropped and the picture rebuilt from the base with the rest. The whole
    // overlay repaints.
    m_modifications.takeLast()->deleteLater();
    m_picture->overrideModifications(m_modifications);
    update();
    return true;
}

void CaptureWidget::saveScreenshot()
{
    // The only place the flag becomes 0 before the destructor sends it.
    m_closeFlag = 0;
    close();
}

void CaptureWidget::copyScreenshot()
{
    const QString defaultName = QStringLiteral("截图") + QDateTime::currentDateTime().toString(
                                                             QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    FileIo settings;
    // The last saved path has its file URL prefix removed. Its folder plus 截图 and the current time
    // becomes the dialog's start.
    QString start = settings.readinifilepath().remove(QStringLiteral("file:///"));
    start = start.left(start.lastIndexOf(QLatin1Char('/')) + 1) + defaultName;
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("图片另存为"), start,
                                                QStringLiteral("Images (*.png *.jpg *.bmp *.xpm)"));
    if (path.isEmpty())
        return;
    // A name typed without a picture suffix would give no format to write in.
    if (!QImageWriter::supportedImageFormats().contains(
            QFileInfo(path).suffix().toLower().toLatin1()))
        path += QStringLiteral(".png");
    settings.writeinifilepath(path);
    // On failure the overlay stays open for another try, and the new path is already remembered.
    if (!resultPicture().save(path)) {
        qWarning() << "the capture could not be saved to" << path;
        QMessageBox::warning(this, QStringLiteral("错误提示"),
                             QStringLiteral("截图保存失败：") + path);
        return;
    }
    // Closing after a file save leaves the flag at 1.
    close();
}
