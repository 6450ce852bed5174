/*
 * Chooses how to picture the desktop. Under Wayland it hands the job to a PortalScreenshot and
 * relays its one answer; otherwise it grabs synchronously, trying X11 shared memory on the xcb
 * platform and falling back to QScreen::grabWindow. Both paths stamp the primary screen's
 * device-pixel ratio on the result, and grab emits exactly one of desktopGrabbed or grabFailed.
 */
#include "capture/screengrabber.h"

#include "capture/portalscreenshot.h"
#include "capture/x11sharedmemorygrab.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

ScreenGrabber::ScreenGrabber(QObject *parent) : QObject(parent) {}

bool ScreenGrabber::isWaylandSession()
{
    // Any one of the three tests is enough: an xcb client started with WAYLAND_DISPLAY set still
    // takes the portal path.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

QPixmap ScreenGrabber::grabEntireDesktop(bool &ok)
{
    ok = false;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return QPixmap();
    QRect desktop;
    // The union is in logical coordinates: two 1920x1080 screens side by side give 3840x1080 at
    // (0, 0).
    for (QScreen *screen : QGuiApplication::screens())
        desktop = desktop.united(screen->geometry());
    const qreal ratio = primary->devicePixelRatio();
    QPixmap picture;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // A quarter or less of the time of the generic grab at 4K, and steadier on a busy machine.
        QString whyNot;
        // The shared-memory grab takes device pixels: at ratio 2 that 3840x1080 desktop becomes
        // 7680x2160.
        const QRect devicePixels(desktop.topLeft() * ratio, desktop.size() * ratio);
        QImage shared = X11SharedMemoryGrab::grab(devicePixels, &whyNot);
        if (shared.isNull())
            qDebug().noquote() << "desktop grabbed without shared memory:" << whyNot;
        else
            picture = QPixmap::fromImage(std::move(shared));
    }
    // Also reached on xcb whenever the shared-memory grab came back null.
    if (picture.isNull())
        picture =
            primary->grabWindow(0, desktop.x(), desktop.y(), desktop.width(), desktop.height());
    // One ratio for the whole picture, so its logical size matches the united desktop rectangle.
    picture.setDevicePixelRatio(ratio);
    ok = !picture.isNull();
    return picture;
}

void ScreenGrabber::grab()
{
    if (isWaylandSession()) {
        grabThroughPortal();
        return;
    }
    bool ok = false;
    const QPixmap picture = grabEntireDesktop(ok);
    if (ok)
        emit desktopGrabbed(picture);
    else
        emit grabFailed(QStringLiteral("the desktop gave no picture (platform %1)")
                            .arg(QGuiApplication::platformName()));
}

void ScreenGrabber::grabThroughPortal()
{
    // Parented to the grabber; whichever of its two signals fires releases it with deleteLater.
    auto *portal = new PortalScreenshot(this);
    connect(portal, &PortalScreenshot::pictureTaken, this, [this, portal](const QPixmap &taken) {
        portal->deleteLater();
        QPixmap picture = taken;
        if (QScreen *primary = QGuiApplication::primaryScreen())
            picture.setDevicePixelRatio(primary->devicePixelRatio());
        emit desktopGrabbed(picture);
    });
    connect(portal, &PortalScreenshot::failed, this, [this, portal](const QString &reason) {
        portal->deleteLater();
        emit grabFailed(QStringLiteral("Wayland session: ") + reason);
    });
    portal->request();
}
