// What every test of the web engine does before its application object:
// a home of its own, the engine's sandbox off (the tests may run as root),
// one OpenGL context shared with the engine, Qt's own dialogs (answered from
// the test), and the GL driver kept for the leak check.
#pragma once

#include "gldriver.h"

#include <QCoreApplication>

namespace WebTest {

inline void prepareProcess()
{
    GlDriver::keepLoaded();
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

} // namespace WebTest
