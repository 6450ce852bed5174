// Uploads generated files through ChatTransferFile to a local server that
// discards what it reads, and has curl -F send the same file to the same
// server, alternately for a few rounds (3 unless given): files of 64 MiB,
// 1 GiB and 3 GiB (or only the size in MiB given), then one size while the
// GUI thread is busy, and over HTTPS to a local TLS server (curl trusting the
// same authority). Goals: throughput at least 0.8 times curl's (best and
// median rounds), peak memory under 100 MiB; CPU time per GiB beside curl's.
#include "benchprocess.h"
#include "httptestserver.h"
#include "local/settingsfile.h"
#include "oa/chattransferfile.h"
#include "temporaryhome.h"
#include "testcertificates.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

// The busy GUI thread: 20 ms of work in every 25.
constexpr int busyWorkMs = 20;
constexpr int busyPeriodMs = 25;

void workFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
    }
}

// One upload through the facade; the bytes the server says it received.
qint64 uploadOnce(const QString &url, const QString &path)
{
    qint64 received = -1;
    QEventLoop loop;
    ChatTransferFile *upload = ChatTransferFile::getInstance();
    const QMetaObject::Connection done = QObject::connect(
        upload, &ChatTransferFile::sigReplyMessage, &loop, [&](int, int, const QString &text) {
            received = QJsonDocument::fromJson(text.toUtf8())
                           .object()
                           .value(QLatin1String("received"))
                           .toVariant()
                           .toLongLong();
            loop.quit();
        });
    const QMetaObject::Connection failed =
        QObject::connect(upload, &ChatTransferFile::sigUploadFailed, &loop, &QEventLoop::quit);
    upload->start(url, path, QStringLiteral("bench"), QStringLiteral("u"));
    loop.exec();
    QObject::disconnect(done);
    QObject::disconnect(failed);
    return received;
}

bool writeGeneratedFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block = HttpTestServer::generatedBytes(0, 1024 * 1024);
    for (qint64 written = 0; written < size; written += block.size()) {
        if (file.write(block) != block.size())
            return false;
    }
    // On disk before the first round: writing it back would load that round.
    return file.flush() && ::fsync(file.handle()) == 0;
}

struct Scenario
{
    QString what;
    QString url;
    QStringList curlOptions; // before -F
    bool busyGui = false;
};

// Alternate rounds of kiv and curl on one file; false when a side failed.
bool compare(const Scenario &scenario, const QString &path, qint64 size, int rounds,
             QTextStream &out)
{
    BenchComparison comparison;
    comparison.what = scenario.what;
    comparison.reference = QStringLiteral("curl -F");
    comparison.bytes = size;

    QTimer busy;
    busy.setInterval(busyPeriodMs);
    QObject::connect(&busy, &QTimer::timeout, [] { workFor(busyWorkMs); });
    bool complete = true;
    for (int round = 0; round < rounds; ++round) {
        if (scenario.busyGui)
            busy.start();
        const double cpuBefore = ownCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        const qint64 received = uploadOnce(scenario.url, path);
        comparison.ourSeconds << clock.nsecsElapsed() / 1e9;
        if (!scenario.busyGui) // the busy loop's own work would be counted
            comparison.ourCpuSeconds << ownCpuSeconds() - cpuBefore;
        busy.stop();
        complete = complete && received > size;

        // curl's rounds carry the same load on the machine, on a thread.
        std::atomic<bool> stop{false};
        std::thread load;
        if (scenario.busyGui) {
            load = std::thread([&stop] {
                while (!stop) {
                    workFor(busyWorkMs);
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(busyPeriodMs - busyWorkMs));
                }
            });
        }
        const bool curlDone = comparison.addReferenceRound(
            scenario.curlOptions + QStringList{QStringLiteral("-s"), QStringLiteral("-o"),
                                               QStringLiteral("/dev/null"), QStringLiteral("-F"),
                                               QStringLiteral("file=@") + path, scenario.url});
        stop = true;
        if (load.joinable())
            load.join();
        if (!curlDone) {
            out << scenario.what << ": curl failed (is it installed?)\n";
            return false;
        }
    }
    comparison.ourPeakMiB = ownPeakMiB();
    out << comparison.report();
    if (!complete)
        out << "  the server received less than the whole body\n";
    out.flush();
    return complete;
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

    const qint64 onlyMiB = benchArgument(argc, argv, 1, 0);
    const int rounds = int(benchArgument(argc, argv, 2, 3));
    const QList<qint64> sizesMiB =
        onlyMiB > 0 ? QList<qint64>{onlyMiB} : QList<qint64>{64, 1024, 3072};
    const qint64 otherMiB = onlyMiB > 0 ? onlyMiB : 1024; // busy GUI and HTTPS
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("upload.bin"));
    out << "The machine may be shared with other work: rounds alternate between kiv and curl.\n";

    BenchServer plain;
    if (!plain.start(QCoreApplication::applicationFilePath(), {QStringLiteral("discard")})) {
        out << "the server did not start\n";
        return 1;
    }
    TestCertificates certificates(dir.path());
    BenchServer tls;
    if (!certificates.make() || !tls.start(QCoreApplication::applicationFilePath(),
                                           {QStringLiteral("discard"), QStringLiteral("--tls"),
                                            certificates.certificate(), certificates.key()})) {
        out << "the TLS server did not start\n";
        return 1;
    }

    bool ok = true;
    const auto withFile = [&](qint64 mib, const std::function<void(qint64)> &measure) {
        const qint64 size = mib * 1024 * 1024;
        const qint64 room = QStorageInfo(dir.path()).bytesAvailable();
        if (room < size + 2LL * 1024 * 1024 * 1024) {
            out << "upload of " << mib << " MiB: skipped, only " << room / (1024 * 1024)
                << " MiB free in " << dir.path() << "\n";
            return;
        }
        if (!writeGeneratedFile(path, size)) {
            out << "cannot write " << path << "\n";
            ok = false;
        } else {
            measure(size);
        }
        QFile::remove(path);
    };

    for (qint64 mib : sizesMiB) {
        withFile(mib, [&](qint64 size) {
            ok = compare({QStringLiteral("upload of %1 MiB").arg(mib),
                          plain.url(QStringLiteral("/upload")),
                          {}},
                         path, size, rounds, out) &&
                 ok;
            if (mib != otherMiB)
                return;
            ok = compare({QStringLiteral("upload of %1 MiB, GUI thread busy %2 ms in every %3 "
                                         "(curl's rounds: the same load on a thread)")
                              .arg(mib)
                              .arg(busyWorkMs)
                              .arg(busyPeriodMs),
                          plain.url(QStringLiteral("/upload")),
                          {},
                          true},
                         path, size, rounds, out) &&
                 ok;
            SettingsFile::write(QStringLiteral("IM"), QStringLiteral("caFile"),
                                certificates.authority());
            ok = compare({QStringLiteral("upload of %1 MiB over HTTPS").arg(mib),
                          tls.url(QStringLiteral("/upload")),
                          {QStringLiteral("--cacert"), certificates.authority()}},
                         path, size, rounds, out) &&
                 ok;
            SettingsFile::write(QStringLiteral("IM"), QStringLiteral("caFile"), QString());
        });
    }
    plain.stop();
    tls.stop();
    return ok ? 0 : 1;
}
