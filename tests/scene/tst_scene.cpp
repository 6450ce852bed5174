// The scene's QML tests (tests/scene/qml/tst_*.qml), run with the back end
// registered and published exactly as start-up does it.
#include "scenetest.h"
#include "shell/startuptable.h"

#include <QQmlContext>
#include <QQmlEngine>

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

int main(int argc, char **argv)
{
    return SceneTest::runQuickTests<SceneSetup>(argc, argv, "scene",
                                                KIV_SOURCE_DIR "/tests/scene/qml");
}

#include "tst_scene.moc"
