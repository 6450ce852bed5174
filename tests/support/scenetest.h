// What the scene's tests share: the OpenGL driver kept loaded, and the start
// of a run of QML test cases with the back end at hand.
#pragma once

#include <QApplication>
#include <QtQuickTest>

#include <dlfcn.h>

namespace SceneTest {

// Under Xvfb the X11 GL library loads Mesa's software driver and unloads it at
// exit; once it is unloaded, the blocks it still points to look leaked to
// LeakSanitizer. Loaded once more and marked never to be unloaded, it keeps
// those pointers where the leak check sees them. Harmless where it is missing.
inline void keepGlDriverLoaded()
{
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}

// Runs the QML test cases (tst_*.qml) of `folder`. Written out instead of
// QUICK_TEST_MAIN_WITH_SETUP, which would make a QGuiApplication: the back
// end shows widgets (message boxes, file dialogs) as in the program, which
// runs a QApplication.
template <class Setup>
int runQuickTests(int argc, char **argv, const char *name, const char *folder)
{
    keepGlDriverLoaded();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, name, folder, &setup);
}

} // namespace SceneTest
