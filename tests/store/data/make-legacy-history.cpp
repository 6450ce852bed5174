// Runs make-legacy-history.qml with its local storage in the folder given.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

// Runs the QML file named by the first argument with its offline storage under the folder named by
// the second. Exits with 2 on a wrong argument count and 1 when the component cannot be created.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QQmlEngine engine;
    engine.setOfflineStoragePath(QString::fromLocal8Bit(argv[2]));
    // Queued, so a quit the script asks for while it is still being created is delivered once
    // app.exec() runs.
    QObject::connect(&engine, &QQmlEngine::quit, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QQmlComponent component(&engine, QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        qWarning().noquote() << component.errorString();
        return 1;
    }
    return app.exec();
}
