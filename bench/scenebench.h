// What the benchmarks of the running scene share: the real scene signed in
// with a made-up session, and the event loop turned as the program turns it.
#pragma once

#include "shell/startuptable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QStringList>
#include <QUrl>

#include <cstdio>

namespace SceneBench {

// One turn of the event loop as the program's own loop makes it: with the
// deletions asked for with deleteLater(), which processEvents() alone leaves
// pending (the delegates a list view lets go of would pile up).
inline void pumpEvents(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        pumpEvents(10);
}

// Loads qml/main.qml signed in as user 8 of organisation 1 ("1pq8"). The OA
// address answers nothing, so the directory stays empty and addresses of a
// colleague's shape count as colleagues. The main window, or null.
inline QObject *signedInScene(QQmlApplicationEngine &engine)
{
    StartupTable::registerTypes();
    StartupTable::publish(engine.rootContext());
    engine.load(QUrl::fromLocalFile(QStringLiteral(KIV_APP_DIR "/qml/main.qml")));
    QObject *root = engine.rootObjects().value(0);
    if (!root)
        return nullptr;
    QObject *session = root->property("session").value<QObject *>();
    session->setProperty("serverAddress", QStringLiteral("http://127.0.0.1:9"));
    session->setProperty("userId", QStringLiteral("8"));
    session->setProperty("orgId", QStringLiteral("1"));
    session->setProperty("displayName", QStringLiteral("我"));
    session->setProperty("connected", true);
    session->setProperty("phase", QStringLiteral("signedIn"));
    return root;
}

// Runs this program again as one side of a benchmark; the words of the last
// line it printed, or none on failure (said on standard error).
inline QStringList runChild(const QStringList &arguments)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                     child.readAllStandardError().constData());
        return {};
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    return out.split(QLatin1Char('\n')).last().split(QLatin1Char(' '));
}

// Only warnings and worse reach standard error: the figures stay readable.
inline void quietMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

} // namespace SceneBench
