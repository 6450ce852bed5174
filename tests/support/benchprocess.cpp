#include "benchprocess.h"

#include "httptestserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Starts the command with the given descriptors placed on 0, 1 and 2
// (-1: /dev/null) and the listed ones closed in the child.
pid_t spawn(const QStringList &command, int in, int out, std::initializer_list<int> closed = {})
{
    QList<QByteArray> storage;
    for (const QString &word : command)
        storage << word.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const int devNull = open("/dev/null", O_RDWR);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in >= 0 ? in : devNull, 0);
    posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : devNull, 1);
    posix_spawn_file_actions_adddup2(&actions, devNull, 2);
    for (int fd : closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(devNull);
    return pid;
}

} // namespace

bool BenchServer::serveIfAsked(int argc, char *argv[], int *status)
{
    if (argc < 3 || qstrcmp(argv[1], "--serve") != 0)
        return false;
    QCoreApplication app(argc, argv);
    HttpTestServer server;
    server.setKeepBodies(false);
    if (qstrcmp(argv[2], "generate") == 0 && argc >= 4) {
        HttpCannedReply reply;
        reply.generatedBodySize = QByteArray(argv[3]).toLongLong();
        server.setDefaultReply(reply);
    } else {
        server.setHandler([](const HttpRecordedRequest &request) {
            return HttpCannedReply::text(
                "{\"status\":\"ok\",\"received\":" + QByteArray::number(request.bodySize) + "}");
        });
    }
    if (!server.listen()) {
        *status = 1;
        return true;
    }
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    // Ends when the parent closes the pipe on stdin.
    QSocketNotifier stdinClosed(0, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (read(0, &byte, 1) <= 0)
            app.quit();
    });
    *status = app.exec();
    return true;
}

bool BenchServer::start(const QString &program, const QStringList &mode)
{
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return false;
    m_pid = spawn(QStringList{program, QStringLiteral("--serve")} + mode, toChild[0], fromChild[1],
                  {toChild[1], fromChild[0]});
    const bool spawned = m_pid > 0;
    close(toChild[0]);
    close(fromChild[1]);
    if (!spawned) {
        close(toChild[1]);
        close(fromChild[0]);
        m_pid = -1;
        return false;
    }
    m_stdin = toChild[1];
    char line[32] = {};
    FILE *out = fdopen(fromChild[0], "r");
    const bool gotPort = out && std::fgets(line, sizeof line, out);
    if (out)
        std::fclose(out);
    m_port = gotPort ? std::atoi(line) : 0;
    return m_port > 0;
}

void BenchServer::stop()
{
    if (m_pid <= 0)
        return;
    close(m_stdin);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

BenchServer::~BenchServer()
{
    stop();
}

QString BenchServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

double processStatusMiB(pid_t pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

ChildRun runTimedChild(const QString &program, const QStringList &arguments)
{
    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = spawn(QStringList{program} + arguments, -1, -1);
    if (pid < 0)
        return run;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0) {
        // The child's own peak, read while it runs: a spawned child's rusage
        // would also count the parent's memory it shared until exec.
        run.peakMiB = std::max(run.peakMiB, processStatusMiB(pid, "VmHWM:"));
        usleep(5000);
    }
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.ok = done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double ownPeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void prepareBenchProcess()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

qint64 benchArgument(int argc, char *argv[], int index, qint64 fallback)
{
    return argc > index ? QByteArray(argv[index]).toLongLong() : fallback;
}

bool BenchComparison::addReferenceRound(const QStringList &curlArguments)
{
    const ChildRun run =
        runTimedChild(QStandardPaths::findExecutable(QStringLiteral("curl")), curlArguments);
    if (!run.ok)
        return false;
    referenceSeconds << run.seconds;
    referencePeakMiB = std::max(referencePeakMiB, run.peakMiB);
    return true;
}

QString BenchComparison::report() const
{
    const auto line = [this](const QString &label, const QList<double> &seconds, double peak) {
        QStringList rounds;
        for (double s : seconds)
            rounds << QString::number(bytes / (1024.0 * 1024.0) / s, 'f', 1);
        const double best = *std::min_element(seconds.begin(), seconds.end());
        return QStringLiteral(
                   "  %1 %2 MiB/s best (rounds: %3 MiB/s), peak resident memory %4 MiB\n")
            .arg(label + QLatin1Char(':'), -10)
            .arg(bytes / (1024.0 * 1024.0) / best, 0, 'f', 1)
            .arg(rounds.join(QStringLiteral(", ")))
            .arg(peak, 0, 'f', 1);
    };
    if (ourSeconds.isEmpty() || referenceSeconds.isEmpty())
        return what + QStringLiteral(": no complete round\n");
    const double ratio = *std::min_element(referenceSeconds.begin(), referenceSeconds.end()) /
                         *std::min_element(ourSeconds.begin(), ourSeconds.end());
    return what + QStringLiteral(", %1 rounds each, run alternately\n").arg(ourSeconds.size()) +
           line(QStringLiteral("kiv"), ourSeconds, ourPeakMiB) +
           line(reference, referenceSeconds, referencePeakMiB) +
           QStringLiteral("  throughput kiv/%1 (best rounds): %2, goal >= 0.80 %3\n")
               .arg(reference)
               .arg(ratio, 0, 'f', 2)
               .arg(ratio >= 0.8 ? QStringLiteral("met") : QStringLiteral("MISSED")) +
           QStringLiteral("  peak resident memory of kiv: %1 MiB, goal < 100 MiB %2\n")
               .arg(ourPeakMiB, 0, 'f', 1)
               .arg(ourPeakMiB < 100 ? QStringLiteral("met") : QStringLiteral("MISSED"));
}
