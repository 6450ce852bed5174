// Opening a web window: the time from WebRunPlatform::_vNewWindows to the
// page's loadFinished for a local page, in a fresh process each round (3
// unless given), beside a bare QWebEngineView loading the same page
// (bench/reference/bare_webview), run alternately, each in a fresh home (so
// both start with a new web profile). kiv's figure includes loading the web
// engine module; before it, kiv has signed in, as a web window needs, which
// made the OpenGL context the engine shares (the bare view's application
// makes it at start). Needs an X server (run it under xvfb-run).
// Goal: at most 1.2 times the bare view's time.
#include "benchprocess.h"
#include "browser/browsermodule.h"
#include "browser/webrunplatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

const QString pageTitle = QStringLiteral("bench page");

// In the child: the milliseconds until the platform window shows the page.
int openPlatformWindow(int argc, char *argv[])
{
    QApplication app(argc, argv);
    BrowserModule::setSignInAddress(QStringLiteral("http://127.0.0.1:8090/api/login"));
    WebRunPlatform platform;
    QElapsedTimer clock;
    clock.start();
    platform._vNewWindows(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])).toString(),
                          QStringLiteral("oa办公"), false);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // The window takes the page's title when its first load finishes.
        QObject::connect(window, &QWidget::windowTitleChanged, [&, window](const QString &title) {
            if (title == pageTitle) {
                std::printf("%.1f\n", clock.nsecsElapsed() / 1e6);
                window->close();
                app.exit(0);
            }
        });
    }
    return app.exec();
}

double timedRun(const QString &program, const QStringList &arguments)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.remove(QString::fromLatin1(variable));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, arguments);
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const double ms = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--platform-window") == 0)
        return openPlatformWindow(argc, argv);

    QCoreApplication app(argc, argv);
    const int rounds = int(benchArgument(argc, argv, 1, 3));
    QTemporaryDir folder;
    const QString page = folder.filePath(QStringLiteral("page.html"));
    QFile file(page);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                      pageTitle.toUtf8() + "</title></head><body><h1>OA</h1><table>";
    for (int row = 0; row < 200; ++row)
        html += "<tr><td>" + QByteArray::number(row) + "</td><td>审批事项</td></tr>";
    file.write(html + "</table></body></html>");
    file.close();

    const QString self = QCoreApplication::applicationFilePath();
    const QString bare = QCoreApplication::applicationDirPath() + QStringLiteral("/bare_webview");
    QList<double> kivMs, bareMs;
    for (int round = 0; round < rounds; ++round) {
        const double b = timedRun(bare, {page});
        const double k = timedRun(self, {QStringLiteral("--platform-window"), page});
        if (b < 0 || k < 0) {
            std::fprintf(stderr, "a run failed (kiv %.0f, bare view %.0f)\n", k, b);
            return 1;
        }
        bareMs << b;
        kivMs << k;
        std::printf("  round %d: kiv %.0f ms, bare view %.0f ms\n", round + 1, k, b);
    }
    const double ratio = median(kivMs) / median(bareMs);
    std::printf("_vNewWindows to loadFinished of a local page, fresh process, %d rounds, medians\n",
                rounds);
    std::printf("  kiv (module loaded on the way): %.0f ms\n", median(kivMs));
    std::printf("  bare QWebEngineView:            %.0f ms\n", median(bareMs));
    std::printf("  kiv/bare: %.2f, goal <= 1.20 %s\n", ratio, ratio <= 1.2 ? "met" : "MISSED");
    return 0;
}
