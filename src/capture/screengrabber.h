// Takes the picture of the whole desktop for a capture: straight from the X
// server, or through the desktop portal under Wayland, where a window may not
// read the screen.
#pragma once

#include <QObject>
#include <QPixmap>

class ScreenGrabber : public QObject
{
    Q_OBJECT
public:
    explicit ScreenGrabber(QObject *parent = nullptr);

    static bool isWaylandSession();

    // The united screens, grabbed from the desktop window at the primary
    // screen's device-pixel ratio; `ok` is false when no picture came.
    QPixmap grabEntireDesktop(bool &ok);

    // Grabs the way the session allows and answers with exactly one of the
    // two signals: at once on X11, when the portal answers under Wayland.
    void grab();

signals:
    void desktopGrabbed(const QPixmap &picture);
    void grabFailed(const QString &reason);

private:
    void grabThroughPortal();
};
