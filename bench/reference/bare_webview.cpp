// The reference of bench_webwindow: a bare QWebEngineView loading a page.
// Prints the milliseconds from making the view to its loadFinished.
#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QElapsedTimer clock;
    clock.start();
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        std::printf("%.1f\n", clock.nsecsElapsed() / 1e6);
        app.exit(ok ? 0 : 1);
    });
    view.resize(1000, 600);
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
