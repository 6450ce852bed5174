// The scene's QML tests (tests/scene/qml/tst_*.qml), run with the back end
// registered and published exactly as start-up does it. They hand the scene
// received bodies read by the back end's reader, as chat and rooms do.
#include "im/receivedbody.h"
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

// What the QML tests reach as "bodyReader": received bodies as the back end
// reads them before the scene gets them.
class BodyReader : public QObject
{
    Q_OBJECT

public:
    // As the inbox takes it.
    Q_INVOKABLE QVariant chat(const QString &body) const
    {
        return QVariant::fromValue(ReceivedBody::ofChat(body).message);
    }
    Q_INVOKABLE QVariantMap room(const QString &body, const QString &name,
                                 const QString &ownNode) const
    {
        return ReceivedBody::ofRoom(body, name, ownNode).toMap();
    }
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
        engine->rootContext()->setContextProperty(QStringLiteral("bodyReader"), &m_bodyReader);
    }

private:
    ObjectCount m_objectCount;
    BodyReader m_bodyReader;
};

int main(int argc, char **argv)
{
    qtHookData[QHooks::AddQObject] = reinterpret_cast<quintptr>(&objectAdded);
    qtHookData[QHooks::RemoveQObject] = reinterpret_cast<quintptr>(&objectRemoved);
    return SceneTest::runQuickTests<SceneSetup>(argc, argv, "scene",
                                                KIV_SOURCE_DIR "/tests/scene/qml");
}

#include "tst_scene.moc"
