// The capture overlay on a 3840 x 2160 screen: the time from startShot to the
// overlay shown and painted (median of 20), beside a plain full-screen widget
// showing the same picture; and the time of one drag step while resizing a
// selection (mouse move to repainted frame), beside one full repaint of that
// widget. Starts its own Xvfb of that size.
#include "capture/capturewidget.h"
#include "capture/screengrabber.h"
#include "capture/screenshot.h"

#include "benchprocess.h"
#include "capturedesktop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int shows = 20;
constexpr int dragSteps = 200;
const QSize screenSize(3840, 2160);

// Counts the paint events a widget receives, and when the first one since
// `start` came.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    double firstPaintMs = -1;

    void start(const QElapsedTimer *clock)
    {
        m_clock = clock;
        firstPaintMs = -1;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (m_clock && firstPaintMs < 0)
                firstPaintMs = m_clock->nsecsElapsed() / 1e6;
        }
        return false;
    }

private:
    const QElapsedTimer *m_clock = nullptr;
};

// Where the time of showing a window goes, milliseconds from the start.
struct Phases
{
    QList<double> returned; // the call that shows it returned
    QList<double> paintBegins;
};

// The reference: a full-screen window that only shows the picture.
class PlainPicture : public QWidget
{
public:
    explicit PlainPicture(const QPixmap &shown) : picture(shown)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(QRect(QPoint(0, 0), screenSize));
    }

    QPixmap picture;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawPixmap(0, 0, picture); }
};

// Milliseconds until `counter` has seen a paint more and the X server has
// taken the frame.
double untilPainted(PaintCounter &counter, const QElapsedTimer &clock, int before)
{
    while (counter.paints == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents(); // the flush follows the paint
    QGuiApplication::sync();
    return clock.nsecsElapsed() / 1e6;
}

// Waits (at most 2 s) for the desktop to be painted again after a window closed.
void settle(PaintCounter &desktop, int before)
{
    QElapsedTimer clock;
    clock.start();
    while (desktop.paints == before && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    QGuiApplication::sync();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void report(const char *what, const QList<double> &ours, const char *reference,
            const QList<double> &theirs, double goalMs)
{
    const double our = median(ours), their = median(theirs);
    std::printf("%-34s median %7.2f ms  (min %6.2f, n=%d)   goal < %.0f ms: %s\n", what, our,
                *std::min_element(ours.begin(), ours.end()), int(ours.size()), goalMs,
                our < goalMs ? "met" : "NOT met");
    std::printf("  reference: %-22s median %7.2f ms  (min %6.2f)   ratio %.2f\n", reference, their,
                *std::min_element(theirs.begin(), theirs.end()), their > 0 ? our / their : 0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariable("KIV_BENCH_SCREEN") != QLatin1String("ready")) {
        qputenv("KIV_BENCH_SCREEN", "ready");
        QStringList arguments{QStringLiteral("-a"), QStringLiteral("-s"),
                              QStringLiteral("-screen 0 %1x%2x24 -nolisten tcp")
                                  .arg(screenSize.width())
                                  .arg(screenSize.height()),
                              QString::fromLocal8Bit(argv[0])};
        return QProcess::execute(QStringLiteral("xvfb-run"), arguments);
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    prepareBenchProcess();
    QApplication app(argc, argv);
    if (QGuiApplication::primaryScreen()->size() != screenSize) {
        std::fprintf(stderr, "the screen is not %dx%d\n", screenSize.width(), screenSize.height());
        return 1;
    }
    PatternDesktop desktop;
    if (!desktop.shown())
        return 1;
    std::printf("capture overlay on a %dx%d Xvfb screen (machine shared: figures are rough)\n",
                screenSize.width(), screenSize.height());

    // What lies under a closed window is painted again by this process: wait
    // for that outside the measured times.
    PaintCounter desktopPaints;
    desktop.installEventFilter(&desktopPaints);

    // Shown and painted.
    ScreenShot shot;
    PaintCounter counter;
    QList<double> overlayShown;
    Phases overlayPhases, plainPhases;
    for (int i = 0; i < shows; ++i) {
        QElapsedTimer clock;
        clock.start();
        counter.start(&clock);
        const int before = counter.paints;
        // The overlay exists once startShot returns on X11; watch its paints from then.
        shot.startShot(QStringLiteral("bench"));
        overlayPhases.returned << clock.nsecsElapsed() / 1e6;
        auto *overlay = shot.findChild<CaptureWidget *>();
        if (!overlay)
            return 1;
        overlay->installEventFilter(&counter);
        overlayShown << untilPainted(counter, clock, before);
        overlayPhases.paintBegins << counter.firstPaintMs;
        const int desktopBefore = desktopPaints.paints;
        QTest::keyPress(overlay->windowHandle(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle(desktopPaints, desktopBefore);
    }
    QList<double> plainShown;
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    for (int i = 0; i < shows; ++i) {
        QElapsedTimer clock;
        clock.start();
        counter.start(&clock);
        auto plain = std::make_unique<PlainPicture>(picture);
        plain->installEventFilter(&counter);
        const int before = counter.paints;
        plain->showFullScreen();
        plainPhases.returned << clock.nsecsElapsed() / 1e6;
        plainShown << untilPainted(counter, clock, before);
        plainPhases.paintBegins << counter.firstPaintMs;
        const int desktopBefore = desktopPaints.paints;
        plain.reset();
        settle(desktopPaints, desktopBefore);
    }
    report("startShot to overlay painted", overlayShown, "plain widget shown", plainShown, 150);
    std::printf("  medians, ms from the start:   call returned  paint begins  frame taken\n");
    std::printf("    overlay                       %7.2f      %7.2f     %7.2f\n",
                median(overlayPhases.returned), median(overlayPhases.paintBegins),
                median(overlayShown));
    std::printf("    plain widget                  %7.2f      %7.2f     %7.2f\n",
                median(plainPhases.returned), median(plainPhases.paintBegins), median(plainShown));
    QList<double> grabs;
    for (int i = 0; i < shows; ++i) {
        QElapsedTimer clock;
        clock.start();
        bool grabbed = false;
        ScreenGrabber().grabEntireDesktop(grabbed);
        grabs << clock.nsecsElapsed() / 1e6;
    }
    std::printf("  of which the grab of the desktop:  median %7.2f ms\n", median(grabs));

    // One drag step: resizing by the right strip, the pointer moving 1 pixel.
    shot.startShot(QStringLiteral("bench"));
    auto *overlay = shot.findChild<CaptureWidget *>();
    overlay->installEventFilter(&counter);
    QWindow *window = overlay->windowHandle();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    OverlayInput::drag(window, QPoint(800, 500), QPoint(2800, 1600));
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(2800, 1000));
    QList<double> dragStep;
    for (int i = 1; i <= dragSteps; ++i) {
        QElapsedTimer clock;
        clock.start();
        const int before = counter.paints;
        OverlayInput::move(window, QPoint(2800 + (i % 100) * (i / 100 % 2 ? -1 : 1), 1000));
        dragStep << untilPainted(counter, clock, before);
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(2800, 1000));

    PlainPicture plain(picture);
    plain.showFullScreen();
    if (!QTest::qWaitForWindowExposed(&plain))
        return 1;
    QList<double> fullRepaint;
    for (int i = 0; i < dragSteps / 4; ++i) {
        QElapsedTimer clock;
        clock.start();
        plain.repaint();
        QGuiApplication::sync();
        fullRepaint << clock.nsecsElapsed() / 1e6;
    }
    report("drag step (resize, move to frame)", dragStep, "full repaint", fullRepaint, 8);
    QTest::keyPress(window, Qt::Key_Escape);
    return 0;
}
