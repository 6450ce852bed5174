// The desktop's picture straight from the X server through shared memory
// (MIT-SHM): the server writes the pixels into memory that the picture then
// owns, with no copy through the socket and no conversion.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

class X11SharedMemoryGrab
{
public:
    // The part `area` (device pixels) of the root window of $DISPLAY as
    // RGB32; a null image, with `whyNot` set, when the server, its pixel
    // format or the shared memory does not allow it.
    static QImage grab(const QRect &area, QString *whyNot);
};
