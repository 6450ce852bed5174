// What the capture tests share: a known desktop (a full-screen window showing
// a generated pattern) and mouse input for the overlay's window.
#pragma once

#include "xserver.h"

#include <QApplication>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QPixmap;
class QWindow;

class PatternDesktop : public QWidget
{
public:
    // Covers the primary screen; call shown() before grabbing it.
    PatternDesktop();

    // Shows it and waits until a grab of the screen gives back the pattern.
    bool shown();

    // The pattern, in device pixels.
    const QImage &image() const { return m_image; }
    QImage part(const QRect &logical) const;

    // Any picture as plain RGB32 without a device-pixel ratio, for comparing.
    static QImage rgb(const QPixmap &pixmap);
    static QImage pattern(const QSize &devicePixels);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

namespace OverlayInput {
void move(QWindow *window, const QPoint &to, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Press, four moves, release: how a hand drags.
void drag(QWindow *window, const QPoint &from, const QPoint &to,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier);
} // namespace OverlayInput

// QTEST_MAIN for a test that grabs the desktop: it runs on an X server of its
// own, since windows of tests running beside it on a shared display would
// show in its grabs.
#define KIV_DESKTOP_TEST_MAIN(TestObject)                                                          \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        XServer display;                                                                           \
        if (!display.startAsOwnDisplay())                                                          \
            return 1;                                                                              \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
