// Downloads a file (2 GiB unless a size in MiB is given) from a local server
// through DownLoadManager into the received-files cache, and has curl fetch
// the same file from the same server, alternately for a few rounds (3 unless
// given). Goals: throughput at least 0.8 times curl's, memory flat (under
// 100 MiB).
#include "benchprocess.h"
#include "oa/downloadmanager.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// One download through the manager; the size of the stored file, or -1.
qint64 downloadOnce(const QString &url)
{
    DownLoadManager *manager = DownLoadManager::getInstance();
    bool ok = false;
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(manager, &DownLoadManager::signalReplyFinished, &loop, [&] {
            ok = true;
            loop.quit();
        });
    const QMetaObject::Connection failed =
        QObject::connect(manager, &DownLoadManager::signalDownloadError, &loop, &QEventLoop::quit);
    manager->downloadFile(url, QStringLiteral("file.bin"), QStringLiteral("1"),
                          QStringLiteral("1625965500"), QStringLiteral("peer"),
                          QStringLiteral("bench"));
    loop.exec();
    QObject::disconnect(done);
    QObject::disconnect(failed);
    const QString stored =
        manager->strGetFilePath(QStringLiteral("1")) + QStringLiteral("file.bin");
    const qint64 size = ok ? QFileInfo(stored).size() : -1;
    QFile::remove(stored);
    return size;
}

} // namespace

int main(int argc, char *argv[])
{
    int status = 0;
    if (BenchServer::serveIfAsked(argc, argv, &status))
        return status;
    TemporaryHome home; // the cache folders go there, never into the real home
    prepareBenchProcess();
    QApplication app(argc, argv);
    QTextStream out(stdout);

    const qint64 mib = benchArgument(argc, argv, 1, 2048);
    const qint64 rounds = benchArgument(argc, argv, 2, 3);
    const qint64 size = mib * 1024 * 1024;
    BenchServer server;
    if (!server.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("generate"), QString::number(size)})) {
        out << "the server did not start\n";
        return 1;
    }
    const QString url = server.url(QStringLiteral("/file.bin"));
    QTemporaryDir dir;
    const QString theirs = dir.filePath(QStringLiteral("curl.bin"));

    BenchComparison comparison;
    comparison.what = QStringLiteral("download of %1 MiB").arg(mib);
    comparison.reference = QStringLiteral("curl");
    comparison.bytes = size;
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        complete = downloadOnce(url) >= 0 && complete;
        comparison.ourSeconds << clock.nsecsElapsed() / 1e9;

        if (!comparison.addReferenceRound(
                {QStringLiteral("-s"), QStringLiteral("-o"), theirs, url})) {
            out << "curl failed (is it installed?)\n";
            return 1;
        }
        complete = QFileInfo(theirs).size() == size && complete;
        QFile::remove(theirs);
    }
    comparison.ourPeakMiB = ownPeakMiB();
    server.stop();
    out << comparison.report();
    if (!complete)
        out << "  a download ended short\n";
    return complete ? 0 : 1;
}
