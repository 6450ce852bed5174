// The pictures of the browser (":/resource/images/browser/"), each loaded
// once per process.
#pragma once

#include <QIcon>

class BrowserPictures
{
public:
    // By file name, e.g. "go-next.png".
    static const QIcon &icon(const char *name);
};
