// What the scene's tests share: the renderer they draw with, and the start of
// a run of QML test cases with the back end at hand.
#pragma once

#include <QApplication>
#include <QProcessEnvironment>
#include <QtQuickTest>

namespace SceneTest {

// Qt Quick's software renderer: Mesa's software OpenGL under Xvfb leaves two
// small blocks behind at exit that no leak suppression can name.
inline void useSoftwareRenderer(QProcessEnvironment *environment = nullptr)
{
    if (environment)
        environment->insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else
        qputenv("QT_QUICK_BACKEND", "software");
}

// Runs the QML test cases (tst_*.qml) of `folder`. Written out instead of
// QUICK_TEST_MAIN_WITH_SETUP, which would make a QGuiApplication: the back
// end shows widgets (message boxes, file dialogs) as in the program, which
// runs a QApplication.
template <class Setup>
int runQuickTests(int argc, char **argv, const char *name, const char *folder)
{
    useSoftwareRenderer();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, name, folder, &setup);
}

} // namespace SceneTest
