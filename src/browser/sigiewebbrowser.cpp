#include "browser/sigiewebbrowser.h"

sigIEWebbrowser::sigIEWebbrowser(const QString &, const QString &title, bool, const QString &,
                                 QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    // Nobody keeps the placeholder; it goes when the user closes it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1500, 800);
    setWindowTitle(title);
    setAcceptDrops(true);
}
