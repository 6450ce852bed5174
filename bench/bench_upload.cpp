// Uploads a generated file (3 GiB unless a size in MiB is given) through
// ChatTransferFile to a local server that discards what it reads, and has
// curl -F send the same file to the same server, alternately for a few
// rounds (3 unless given). Goals: peak memory under 100 MiB, throughput at
// least 0.8 times curl's.
#include "benchprocess.h"
#include "httptestserver.h"
#include "oa/chattransferfile.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// One upload through the facade; the bytes the server says it received.
qint64 uploadOnce(const QString &url, const QString &path)
{
    qint64 received = -1;
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(ChatTransferFile::getInstance(), &ChatTransferFile::sigReplyMessage, &loop,
                         [&](int, int, const QString &text) {
                             received = QJsonDocument::fromJson(text.toUtf8())
                                            .object()
                                            .value(QLatin1String("received"))
                                            .toVariant()
                                            .toLongLong();
                             loop.quit();
                         });
    ChatTransferFile::getInstance()->start(url, path, QStringLiteral("bench"), QStringLiteral("u"));
    loop.exec();
    QObject::disconnect(done);
    return received;
}

} // namespace

int main(int argc, char *argv[])
{
    int status = 0;
    if (BenchServer::serveIfAsked(argc, argv, &status))
        return status;
    TemporaryHome home;
    prepareBenchProcess();
    QApplication app(argc, argv);
    QTextStream out(stdout);

    const qint64 mib = benchArgument(argc, argv, 1, 3072);
    const qint64 rounds = benchArgument(argc, argv, 2, 3);
    const qint64 size = mib * 1024 * 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray block = HttpTestServer::generatedBytes(0, 1024 * 1024);
        for (qint64 written = 0; written < size; written += block.size())
            file.write(block);
    }

    BenchServer server;
    if (!server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("discard")})) {
        out << "the server did not start\n";
        return 1;
    }
    const QString url = server.url(QStringLiteral("/upload"));

    BenchComparison comparison;
    comparison.what = QStringLiteral("upload of %1 MiB").arg(mib);
    comparison.reference = QStringLiteral("curl -F");
    comparison.bytes = size;
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const qint64 received = uploadOnce(url, path);
        comparison.ourSeconds << clock.nsecsElapsed() / 1e9;
        complete = complete && received > size;

        if (!comparison.addReferenceRound({QStringLiteral("-s"), QStringLiteral("-o"),
                                           QStringLiteral("/dev/null"), QStringLiteral("-F"),
                                           QStringLiteral("file=@") + path, url})) {
            out << "curl failed (is it installed?)\n";
            return 1;
        }
    }
    comparison.ourPeakMiB = ownPeakMiB();
    server.stop();
    out << comparison.report();
    if (!complete)
        out << "  the server received less than the whole body\n";
    return complete ? 0 : 1;
}
