/*
 * Gives desktop-grabbing code a screen whose pixels are known: a frameless window covering the
 * primary screen paints a generated image at device-pixel resolution. shown() waits until a grab
 * of the screen equals that image, part() cuts out the expected pixels for a logical rectangle,
 * and rgb() brings any grab to one format for comparing. OverlayInput sends synthetic mouse moves
 * and drags to a window through QTest.
 */
#include "capturedesktop.h"

#include "signalwait.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QtTest>

PatternDesktop::PatternDesktop()
{
    setWindowFlags(Qt::FramelessWindowHint);
    QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen->devicePixelRatio();
    // The image is made at device size, 1920×1080 at ratio 2 giving 3840×2160, and the ratio set
    // on it makes it paint at the logical size.
    m_image = pattern(screen->geometry().size() * ratio);
    m_image.setDevicePixelRatio(ratio);
    setGeometry(screen->geometry());
}

QImage PatternDesktop::pattern(const QSize &devicePixels)
{
    // Neighbouring pixels all differ, so any shift or scaling shows.
    QImage image(devicePixels, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 11) % 256, ((x + 3 * y) / 4) % 256));
    }
    return image;
}

bool PatternDesktop::shown()
{
    show();
    if (!QTest::qWaitForWindowExposed(this))
        return false;
    // Sent through a QPixmap and rgb() the same way a grab is, so both sides are compared in the
    // same format.
    const QImage expected = rgb(QPixmap::fromImage(m_image));
    // Polls for up to 10000 ms; grabWindow(0) grabs the whole screen.
    return SignalWait::until(
        [&expected]() {
            QScreen *screen = QGuiApplication::primaryScreen();
            return rgb(screen->grabWindow(0)) == expected;
        },
        10000);
}

QImage PatternDesktop::part(const QRect &logical) const
{
    const qreal ratio = m_image.devicePixelRatio();
    // A logical rectangle scaled into device pixels and rounded outward: at ratio 1.5, (10, 10,
    // 20×20) becomes (15, 15, 30×30).
    QImage part = m_image.copy(
        QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toAlignedRect());
    part.setDevicePixelRatio(1);
    return part;
}

QImage PatternDesktop::rgb(const QPixmap &pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

void PatternDesktop::paintEvent(QPaintEvent *)
{
    QPainter(this).drawImage(QPointF(0, 0), m_image);
}

void OverlayInput::move(QWindow *window, const QPoint &to, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, modifiers, to);
}

void OverlayInput::drag(QWindow *window, const QPoint &from, const QPoint &to,
                        Qt::KeyboardModifiers modifiers)
{
    QTest::mousePress(window, Qt::LeftButton, modifiers, from);
    for (int step = 1; step <= 4; ++step)
        move(window, from + (to - from) * step / 4, modifiers);
    QTest::mouseRelease(window, Qt::LeftButton, modifiers, to);
}
