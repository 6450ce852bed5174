// The scene's QML tests (tests/scene/qml/tst_*.qml), run with the back end
// registered and published exactly as start-up does it.
#include "startuptable.h"

#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

class SceneSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        static bool registered = false;
        if (!registered) {
            StartupTable::registerTypes();
            registered = true;
        }
        StartupTable::publish(engine->rootContext());
    }
};

// Written out instead of QUICK_TEST_MAIN_WITH_SETUP: that macro would make a
// QGuiApplication, and the scene's back end shows widgets (message boxes,
// file dialogs) just as in the program, which runs a QApplication.
int main(int argc, char **argv)
{
    // Qt Quick's software renderer: Mesa's software OpenGL under Xvfb leaves
    // two small blocks behind at exit that no leak suppression can name.
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SceneSetup setup;
    return quick_test_main_with_setup(argc, argv, "scene", KIV_SOURCE_DIR "/tests/scene/qml",
                                      &setup);
}

#include "tst_scene.moc"
