// The scene's QML tests (tests/scene/qml/tst_*.qml), run with the back end
// registered and published exactly as start-up does it.
#include "scenetest.h"
#include "shell/startuptable.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <atomic>

// QtCore's hooks for debugging tools: every QObject made and destroyed is
// counted, so a test can tell whether what a window made went with it.
namespace QHooks {
enum { AddQObject = 3, RemoveQObject = 4 };
}
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace {

std::atomic<int> liveObjects{0};

void objectAdded(QObject *)
{
    ++liveObjects;
}

void objectRemoved(QObject *)
{
    --liveObjects;
}

} // namespace

// What the QML tests reach as "objectCount".
class ObjectCount : public QObject
{
    Q_OBJECT

public:
    // Objects made since the start and not destroyed yet, every thread's.
    Q_INVOKABLE int live() const { return liveObjects.load(); }
};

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
        engine->rootContext()->setContextProperty(QStringLiteral("objectCount"), &m_objectCount);
    }

private:
    ObjectCount m_objectCount;
};

int main(int argc, char **argv)
{
    qtHookData[QHooks::AddQObject] = reinterpret_cast<quintptr>(&objectAdded);
    qtHookData[QHooks::RemoveQObject] = reinterpret_cast<quintptr>(&objectRemoved);
    return SceneTest::runQuickTests<SceneSetup>(argc, argv, "scene",
                                                KIV_SOURCE_DIR "/tests/scene/qml");
}

#include "tst_scene.moc"
