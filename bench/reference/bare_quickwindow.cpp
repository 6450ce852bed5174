// The reference of bench_startup: a bare Qt Quick window with a list and a
// text field, nothing else.
#include "shell/scenerenderer.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Drawn as kiv draws on this machine (OpenGL, or Qt Quick's software
    // renderer where OpenGL would run on the processor).
    SceneRenderer::choose();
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
