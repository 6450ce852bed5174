/*
 * Runs captures for the scene. startShot creates a ScreenGrabber and, once it has the desktop,
 * opens a CaptureWidget overlay whose capturePixmap reaches finishCapture with the user id held in
 * the lambda, so overlapping captures keep their own partner. finishCapture puts the picture on
 * the clipboard, saves a JPEG beside the files already in the screenshot folder and emits
 * finishPixmap; fail emits shotFailed and then finishPixmap with an empty path. The widget is also
 * a full-screen selection surface: loadBackgroundPixmap sets its picture, mouse events drive
 * m_selection, and confirm, double-click or Save As write the selected part.
 */
#include "capture/screenshot.h"

#include "capture/capturewidget.h"
#include "capture/picturefile.h"
#include "capture/screengrabber.h"
#include "local/localpaths.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>

namespace {
// The width of 54 matches the steps of 54, 108 and 162 that showButtons uses to line the buttons
// up.
const QSize buttonSize(54, 32);
const QSize tipsSize(300, 100);
const QSize coordinatesSize(100, 60);
} // namespace

ScreenShot::ScreenShot(QWidget *parent)
    : QWidget(parent), m_saveAsButton(makeButton(QStringLiteral("另存为"), QStringLiteral("保存为"),
                                                 &ScreenShot::onclickSaveAsBtn)),
      m_cancelButton(makeButton(QStringLiteral("取消"), QStringLiteral("返回重新"),
                                &ScreenShot::onclickCancelBtn)),
      m_confirmButton(makeButton(QStringLiteral("确定"), QString(), &ScreenShot::onclickConfirmBtn))
{
    // Not deleted on close: the scene holds this object for the whole run.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
    // Mouse tracking makes mouseMoveEvent arrive with no button held, so the tips box follows the
    // pointer.
    setAttribute(Qt::WA_MouseTracking);
    setCursor(Qt::CrossCursor);
}

ScreenShot::~ScreenShot()
{
    // Open overlays report into this object from their destructors.
    const auto overlays = findChildren<CaptureWidget *>(QString(), Qt::FindDirectChildrenOnly);
    // Each overlay is disconnected before it is deleted, so the signals its destructor sends never
    // reach a ScreenShot that is being torn down.
    for (CaptureWidget *overlay : overlays) {
        disconnect(overlay, nullptr, this, nullptr);
        delete overlay;
    }
}

QPushButton *ScreenShot::makeButton(const QString &text, const QString &tip,
                                    void (ScreenShot::*slot)())
{
    auto *button = new QPushButton(text, this);
    button->setToolTip(tip);
    button->setFixedSize(buttonSize);
    button->hide();
    connect(button, &QPushButton::clicked, this, slot);
    return button;
}

void ScreenShot::startShot(const QString &Userid)
{
    // Overwritten by each call; only ShotSave and the surface's own saves read it, while overlays
    // carry their own id.
    m_pendingUserId = Userid;
    auto *grabber = new ScreenGrabber(this);
    connect(grabber, &ScreenGrabber::desktopGrabbed, this,
            [this, grabber, Userid](const QPixmap &desktop) {
                // deleteLater, because this runs inside the grabber's own signal.
                grabber->deleteLater();
                openOverlay(desktop, Userid);
            });
    connect(grabber, &ScreenGrabber::grabFailed, this,
            [this, grabber, Userid](const QString &reason) {
                grabber->deleteLater();
                fail(QStringLiteral("no picture of the desktop: ") + reason, Userid);
            });
    grabber->grab();
}

void ScreenShot::openOverlay(const QPixmap &desktop, const QString &userId)
{
    // Parented to this object; the destructor deletes any overlay still open.
    auto *overlay = new CaptureWidget(desktop, this);
    // Each overlay reports for the partner of its own startShot.
    connect(overlay, &CaptureWidget::capturePixmap, this,
            [this, userId](const QPixmap &pic, int closeFlag) {
                finishCapture(pic, closeFlag, userId);
            });
    overlay->startShot(userId);
}

void ScreenShot::ShotSave(const QPixmap &pic, int closeFlag)
{
    finishCapture(pic, closeFlag, m_pendingUserId);
}

void ScreenShot::finishCapture(const QPixmap &pic, int closeFlag, const QString &userId)
{
    // closeFlag 1 means the user abandoned the capture: no clipboard, no file, and both strings
    // empty.
    if (closeFlag == 1) {
        emit finishPixmap(QString(), QString());
        qDebug() << "ShotSave close";
        return;
    }
    // The clipboard is set before saving, so a failed save still leaves the picture there.
    QGuiApplication::clipboard()->setPixmap(pic, QClipboard::Clipboard);
    const QString folder = LocalPaths::screenshotFolder();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("cannot make the screenshot folder ") + folder, userId);
        return;
    }
    // The time uses hyphens, not colons, in its name; two captures in the same second get " (2)"
    // from saveAside instead of one overwriting the other.
    const QString baseName =
        QStringLiteral("截图") + m_clock().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    const QString path = PictureFile::saveAside(pic.toImage(), folder, baseName, "JPG");
    if (path.isEmpty()) {
        fail(QStringLiteral("cannot save the screenshot in ") + folder, userId);
        return;
    }
    emit finishPixmap(path, userId);
}

void ScreenShot::fail(const QString &reason, const QString &userId)
{
    // shotFailed always comes before finishPixmap, so a listener can pair the reason with the
    // empty path that follows.
    qWarning().noquote() << "截图失败:" << reason;
    emit shotFailed(reason, userId);
    emit finishPixmap(QString(), userId);
}

// The own selection surface ---------------------------------------------

void ScreenShot::loadBackgroundPixmap(const QPixmap &bgPixmap, int x, int y, int width, int height)
{
    m_background = bgPixmap;
    // A QImage copy is kept so paintEvent can read pixel colours without converting on every
    // paint.
    m_backgroundImage = bgPixmap.toImage();
    m_backgroundRect = QRect(x, y, width, height);
    m_selection.reset(m_backgroundRect);
    update();
}

void ScreenShot::cancelSelectedRect()
{
    m_selection.reset();
    update();
}

void ScreenShot::savePixmap() {}

QPixmap ScreenShot::selectedPicture() const
{
    // Logical selection to device pixels: at ratio 2, with the background at (100, 50), a
    // selection (150, 70, 40x30) becomes (50, 20, 40x30) in the background and (100, 40, 80x60) in
    // the pixmap.
    const qreal ratio = m_background.devicePixelRatio();
    const QRect inBackground = m_selection.rect().translated(-m_backgroundRect.topLeft());
    return m_background.copy(
        QRectF(QPointF(inBackground.topLeft()) * ratio, QSizeF(inBackground.size()) * ratio)
            .toAlignedRect());
}

void ScreenShot::onclickSaveAsBtn()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("文件另存为"), QString(),
                                                      QStringLiteral("Images (*.jpg *.png *.bmp)"));
    if (path.isEmpty())
        return;
    // QPixmap::save picks the format from the file's extension; a failure is only logged and the
    // surface still hides.
    if (!selectedPicture().save(path))
        qWarning() << "cannot save the selection to" << path;
    hide();
    hideButtons();
}

void ScreenShot::onclickCancelBtn()
{
    hide();
    hideButtons();
}

void ScreenShot::onclickConfirmBtn()
{
    // Confirm names the file by a timestamp without separators; a double-click uses seconds since
    // the epoch instead.
    if (m_selection.hasSelection())
        quickSave(QStringLiteral("截图") + m_clock().toString(QStringLiteral("yyyyMMddhhmmss")));
}

void ScreenShot::quickSave(const QString &baseName)
{
    const QString folder = LocalPaths::quickCaptureFolder();
    // A folder that cannot be made shows up as an empty path from saveAside, which is then
    // reported through fail.
    QDir().mkpath(folder);
    QString path = PictureFile::saveAside(selectedPicture().toImage(), folder, baseName, "JPG");
    qDebug() << "picName:" << path;
    qDebug() << "qrand:" << QRandomGenerator::global()->generate();
    if (path.isEmpty())
        fail(QStringLiteral("cannot save the selection in ") + folder, m_pendingUserId);
    else
        emit finishPixmap(path, m_pendingUserId);
    hide();
    hideButtons();
}

void ScreenShot::showButtons()
{
    // The buttons sit right-aligned just under the selection: with a right edge at 500, cancel
    // goes to 446, Save As to 392 and confirm to 338.
    const QRect r = m_selection.rect();
    const int right = r.left() + r.width();
    m_cancelButton->move(right - 54, r.top() + r.height());
    m_saveAsButton->move(right - 108, r.top() + r.height());
    m_confirmButton->move(right - 162, r.top() + r.height());
    for (QPushButton *button : {m_cancelButton, m_saveAsButton, m_confirmButton})
        button->show();
}

void ScreenShot::hideButtons()
{
    for (QPushButton *button : {m_cancelButton, m_saveAsButton, m_confirmButton})
        button->hide();
}

void ScreenShot::cancelOrHide()
{
    hideButtons();
    // The first Esc or right click drops a fixed selection; the next one hides the surface.
    if (m_selection.isFixed())
        cancelSelectedRect();
    else
        hide();
}

void ScreenShot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(m_backgroundRect, m_background);
    const QRect selection = m_selection.rect();
    const bool selecting =
        m_selection.state() != SurfaceSelection::NoSelection && selection.isValid();
    // The whole background is dimmed, then the selection is painted again undimmed from
    // selectedPicture.
    painter.fillRect(m_backgroundRect, QColor(0, 0, 0, 100));
    if (selecting) {
        painter.drawPixmap(selection, selectedPicture());
        painter.setPen(QColor(0, 0, 255));
        painter.drawRect(selection.adjusted(0, 0, -1, -1));
        // The loop depends on TopLeft through LeftMiddle being consecutive values of Handle.
        for (int handle = SurfaceSelection::TopLeft; handle <= SurfaceSelection::LeftMiddle;
             ++handle)
            painter.fillRect(m_selection.handleRect(SurfaceSelection::Handle(handle)),
                             QColor(0, 0, 255));
    }

    QString tips = QStringLiteral("%1x%2").arg(m_pointer.x()).arg(m_pointer.y());
    // The pointer is mapped to a pixel of the background image; outside it valid() fails and the
    // RGB line is left out.
    const QPoint inBackground =
        (m_pointer - m_backgroundRect.topLeft()) * m_background.devicePixelRatio();
    if (m_backgroundImage.valid(inBackground)) {
        const QColor under = m_backgroundImage.pixelColor(inBackground);
        tips += QStringLiteral("\nRGB:%1,%2,%3\n")
                    .arg(under.red())
                    .arg(under.green())
                    .arg(under.blue());
    }
    tips += QStringLiteral("\n点击左键开始截图") + QStringLiteral("\n点击右键或Esc键取消截图");
    const QRect tipsBox(m_pointer + QPoint(3, 3), tipsSize);
    painter.fillRect(tipsBox, QColor(100, 100, 100, 200));
    painter.setPen(Qt::white);
    painter.drawText(tipsBox, Qt::AlignCenter, tips);

    if (!selecting)
        return;
    // The coordinates box sits above the selection when there are 60 pixels of room, otherwise
    // over its top edge.
    const int top = selection.top() >= coordinatesSize.height()
                        ? selection.top() - coordinatesSize.height()
                        : selection.top();
    const QRect box(QPoint(selection.left() + 5, top), coordinatesSize);
    painter.fillRect(box, QColor(239, 234, 228, 200));
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("坐标") +
                         QStringLiteral(" \n x:%1 y:%2\n w:%3 h:%4\n")
                             .arg(selection.x(), 4)
                             .arg(selection.y(), 4)
                             .arg(selection.width(), 4)
                             .arg(selection.height(), 4) +
                         QStringLiteral("双击选择区域发送"));
}

void ScreenShot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        cancelOrHide();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The buttons are hidden only when a fresh selection starts; a press on an existing one leaves
    // them shown.
    if (m_selection.state() == SurfaceSelection::NoSelection)
        hideButtons();
    m_selection.press(event->pos());
    updateSurfaceCursor(event->pos());
}

void ScreenShot::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer = event->pos();
    m_selection.move(event->pos());
    updateSurfaceCursor(event->pos());
    update();
}

void ScreenShot::mouseReleaseEvent(QMouseEvent *event)
{
    // The buttons appear only when m_selection.release() returns true for a left release.
    if (event->button() != Qt::LeftButton || !m_selection.release())
        return;
    update();
    showButtons();
    updateSurfaceCursor(event->pos());
}

void ScreenShot::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_selection.hasSelection())
        quickSave(QStringLiteral("截图") + QString::number(m_clock().toSecsSinceEpoch()));
}

void ScreenShot::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        cancelOrHide();
}

void ScreenShot::updateSurfaceCursor(const QPoint &point)
{
    const SurfaceSelection::State state = m_selection.state();
    if (state == SurfaceSelection::NoSelection || state == SurfaceSelection::Selecting) {
        setCursor(Qt::CrossCursor);
        return;
    }
    SurfaceSelection::Handle handle = m_selection.draggedHandle();
    // While resizing, the dragged handle keeps its cursor even after the pointer has left the
    // handle.
    if (state != SurfaceSelection::Resizing)
        handle = m_selection.handleAt(point);
    switch (handle) {
    case SurfaceSelection::TopLeft:
    case SurfaceSelection::BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        return;
    case SurfaceSelection::TopMiddle:
    case SurfaceSelection::BottomMiddle:
        setCursor(Qt::SizeVerCursor);
        return;
    case SurfaceSelection::TopRight:
    case SurfaceSelection::BottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        return;
    case SurfaceSelection::RightMiddle:
    case SurfaceSelection::LeftMiddle:
        setCursor(Qt::SizeHorCursor);
        return;
    case SurfaceSelection::NoHandle:
        break;
    }
    // Inside the selection or while moving it the cursor is a move cursor; elsewhere a picture
    // cursor is used, or the cross when its file does not load.
    if (state == SurfaceSelection::Moving || m_selection.rect().contains(point)) {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    // Relative to the working folder, which is the program's own in normal mode.
    const QPixmap picture(QStringLiteral("./qss/screenshot/cursor_03.png"));
    setCursor(picture.isNull() ? QCursor(Qt::CrossCursor) : QCursor(picture));
}
