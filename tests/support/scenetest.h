// What the scene's tests share: the start of a run of QML test cases with the
// back end at hand, drawn with OpenGL.
#pragma once

#include "openglscene.h"

#include <QApplication>
#include <QtQuickTest>

namespace SceneTest {

// Runs the QML test cases (tst_*.qml) of `folder`. Written out instead of
// QUICK_TEST_MAIN_WITH_SETUP, which would make a QGuiApplication: the back
// end shows widgets (message boxes, file dialogs) as in the program, which
// runs a QApplication.
template <class Setup>
int runQuickTests(int argc, char **argv, const char *name, const char *folder)
{
    // The scene opens web windows; their engine refuses its sandbox as root.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    chooseOpenGlRenderer();
    Setup setup;
    return quick_test_main_with_setup(argc, argv, name, folder, &setup);
}

} // namespace SceneTest
