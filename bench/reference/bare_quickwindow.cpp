// The reference of bench_startup: a bare Qt Quick window with a list and a
// text field, nothing else; with "--share-gl", also the OpenGL context that
// kiv makes at start for the web engine (Qt::AA_ShareOpenGLContexts).
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--share-gl") == 0)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Controls 2.12
Window {
    visible: true
    width: 380
    height: 640
    title: "bare"
    Column {
        anchors.fill: parent
        TextField { width: parent.width; placeholderText: "text" }
        ListView {
            width: parent.width
            height: parent.height - 48
            model: 100
            delegate: Text { text: "row " + index }
        }
    }
}
)");
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}
