// Uploads a generated file (3 GiB unless a size in MiB is given) through
// ChatTransferFile to a local server that discards what it reads, then has
// curl -F send the same file to the same server, and prints both figures.
// Goals: peak memory under 100 MiB, throughput at least 0.8 times curl's.
#include "benchprocess.h"
#include "chattransferfile.h"
#include "httptestserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    int status = 0;
    if (BenchServer::serveIfAsked(argc, argv, &status))
        return status;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Only the figures on stdout; the upload's own log lines would be noise.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QTextStream out(stdout);

    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 3072;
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

    QElapsedTimer clock;
    clock.start();
    qint64 received = -1;
    QEventLoop loop;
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
    const double ourSeconds = clock.nsecsElapsed() / 1e9;
    const double ourPeak = ownPeakMiB();

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const ChildRun reference = runTimedChild(
        curl, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
               QStringLiteral("-F"), QStringLiteral("file=@") + path, url});
    server.stop();

    out << "upload of " << mib << " MiB, body of " << received << " bytes received\n";
    out << "  kiv:     " << figure(size, ourSeconds, ourPeak) << "\n";
    if (!reference.ok) {
        out << "  curl:    failed (is curl installed?)\n";
        return 1;
    }
    out << "  curl -F: " << figure(size, reference.seconds, reference.peakMiB) << "\n";
    const double ratio = reference.seconds / ourSeconds;
    out << "  throughput ratio kiv/curl: " << QString::number(ratio, 'f', 2)
        << (ratio >= 0.8 ? " (goal >= 0.80 met)" : " (goal >= 0.80 MISSED)") << "\n";
    out << "  peak memory goal < 100 MiB: " << (ourPeak < 100 ? "met" : "MISSED") << "\n";
    return 0;
}
