// What the tests of the web engine share: the process set up before the
// application object, the run of the test object, and the windows on screen.
#pragma once

#include "shell/scenerenderer.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QList>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace WebTest {

// The engine's sandbox off (the tests may run as root) and Qt's own dialogs
// (answered from the test). The OpenGL context the engine shares comes as in
// the program: with the module, or from the engine's library when the test
// links it.
inline void prepareProcess()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

// The whole of a test's main(), in a home of its own: `start` runs once the
// application exists and has chosen its renderer as the program does, which
// loads the OpenGL driver and keeps it for the leak check.
template <class Test>
int run(int argc, char *argv[], const std::function<void()> &start = std::function<void()>())
{
    TemporaryHome home;
    prepareProcess();
    QApplication app(argc, argv);
    SceneRenderer::choose();
    if (start)
        start();
    int result;
    {
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    // What the windows let go of on their way out is freed before the exit:
    // a window closed last is deleted later, and the fade of a line edit's
    // clear button is an unparented animation that deletes itself only when
    // it has run its course (160 ms), even after its widget is gone. Then the
    // application quits as the program's does, which closes what is still open.
    QTimer::singleShot(500, &app, &QCoreApplication::quit);
    app.exec();
    return result;
}

// The top-level windows of a class that are on the screen.
template <class Window> QList<Window *> shown()
{
    QList<Window *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<Window *>(widget);
        if (window && window->isVisible())
            found << window;
    }
    return found;
}

} // namespace WebTest
