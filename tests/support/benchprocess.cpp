/*
 * Runs an HttpTestServer in a child copy of the benchmark, times other child programs, and reports
 * how the two sides compare. start() spawns the program with "--serve" and a mode, with pipes on
 * the child's stdin and stdout. In the child, serveIfAsked() prints the port as one line and
 * serves until its stdin reaches end of file, which stop() causes by closing the pipe before
 * reaping the child. runTimedChild() polls a child with wait4 while sampling its VmHWM from /proc,
 * and BenchComparison turns the collected rounds into best and median throughput lines checked
 * against fixed goals.
 */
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

// Passed to posix_spawn so each child inherits this process's environment.
extern char **environ;

namespace {

// Starts the command with the given descriptors placed on 0, 1 and 2
// (-1: /dev/null) and the listed ones closed in the child.
pid_t spawn(const QStringList &command, int in, int out, std::initializer_list<int> closed = {})
{
    // The byte arrays own the text that argv points into, so they must outlive the posix_spawn
    // call below.
    QList<QByteArray> storage;
    for (const QString &word : command)
        storage << word.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // One /dev/null descriptor stands in for stdin or stdout when -1 is given, and always receives
    // stderr.
    const int devNull = open("/dev/null", O_RDWR);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in >= 0 ? in : devNull, 0);
    posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : devNull, 1);
    posix_spawn_file_actions_adddup2(&actions, devNull, 2);
    // The close actions run in the child after the dup2 actions, so descriptors already copied
    // onto 0 and 1 stay usable.
    for (int fd : closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH, so program must be a path; any
    // failure leaves pid at -1.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Only the parent's copy is closed here; the child keeps its own duplicates on 0, 1 and 2.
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
    // Looks for "--tls <certificate> <key>" from argv[3] onward. With "prog --serve generate 100
    // --tls c k" (argc 7), i = 3 meets "100", then i = 4 meets "--tls" and passes c and k; a
    // failed useTls ends with status 1.
    for (int i = 3; i + 2 < argc; ++i) {
        if (qstrcmp(argv[i], "--tls") == 0 && !server.useTls(QString::fromLocal8Bit(argv[i + 1]),
                                                             QString::fromLocal8Bit(argv[i + 2]))) {
            *status = 1;
            return true;
        }
    }
    // "generate" needs its byte count in argv[3]; any other mode, or "generate" with no count,
    // gets the handler that answers with the received body size.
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
    // stdout is a pipe here and so fully buffered; without the flush, the parent's fgets in
    // start() would wait for a port that never arrives.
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
    // Close-on-exec: a second server must not hold this one's stdin open.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        return false;
    // Inside the child, dup2 places the pipe ends on 0 and 1 without close-on-exec, so only those
    // copies survive exec; the parent's own ends are closed in the child as well.
    m_pid = spawn(QStringList{program, QStringLiteral("--serve")} + mode, toChild[0], fromChild[1],
                  {toChild[1], fromChild[0]});
    const bool spawned = m_pid > 0;
    // The parent drops the child's ends, so the child sees end of file once m_stdin closes, and
    // fgets below sees end of file if the child exits before printing.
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
    // fclose also closes fromChild[0]; only the first line, the port, is ever read.
    FILE *out = fdopen(fromChild[0], "r");
    const bool gotPort = out && std::fgets(line, sizeof line, out);
    if (out)
        std::fclose(out);
    // atoi of "8080\n" gives 8080; with no line the port is 0 and start() answers false, while
    // m_pid stays set so stop() still closes and reaps the child.
    m_port = gotPort ? std::atoi(line) : 0;
    m_scheme =
        mode.contains(QStringLiteral("--tls")) ? QStringLiteral("https") : QStringLiteral("http");
    return m_port > 0;
}

void BenchServer::stop()
{
    // Also guards against a second call, since m_pid is reset to -1 below; the destructor relies
    // on this.
    if (m_pid <= 0)
        return;
    // End of file on the child's stdin is what makes it quit; waitpid then blocks until it has
    // exited.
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
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_port).arg(path);
}

static double cpuSecondsOf(const rusage &usage)
{
    // User plus system time, whole seconds and microseconds added separately.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double processStatusMiB(pid_t pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line such as "VmHWM:   12345 kB": the text after the field name, trimmed, gives 12345 as
    // its first word, and 12345 / 1024 is about 12.06 MiB. An unreadable file, as after the child
    // has exited, or a missing field gives 0.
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
    // The clock starts before the spawn, so the measured seconds include starting the child.
    clock.start();
    const pid_t pid = spawn(QStringList{program} + arguments, -1, -1);
    if (pid < 0)
        return run;
    int status = 0;
    pid_t done = 0;
    rusage usage{};
    // Polls every 5 ms without blocking; wait4 fills usage only once it reaps the child, and a
    // return of -1 also ends the loop, leaving ok false.
    while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0) {
        // The child's own peak, read while it runs: a spawned child's rusage
        // would also count the parent's memory it shared until exec.
        run.peakMiB = std::max(run.peakMiB, processStatusMiB(pid, "VmHWM:"));
        usleep(5000);
    }
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.cpuSeconds = cpuSecondsOf(usage);
    // ok only when the child was reaped and exited normally with status 0.
    run.ok = done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuSecondsOf(usage);
}

double ownPeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB.
    return usage.ru_maxrss / 1024.0;
}

void prepareBenchProcess()
{
    // Set only when unset, so a platform chosen from outside still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

qint64 benchArgument(int argc, char *argv[], int index, qint64 fallback)
{
    // An argument that is not a number gives 0, not the fallback.
    return argc > index ? QByteArray(argv[index]).toLongLong() : fallback;
}

bool BenchComparison::addReferenceRound(const QStringList &curlArguments)
{
    // When curl is not on PATH the path is empty, the spawn fails and no round is added.
    const ChildRun run =
        runTimedChild(QStandardPaths::findExecutable(QStringLiteral("curl")), curlArguments);
    if (!run.ok)
        return false;
    referenceSeconds << run.seconds;
    referenceCpuSeconds << run.cpuSeconds;
    referencePeakMiB = std::max(referencePeakMiB, run.peakMiB);
    return true;
}

QString BenchComparison::report() const
{
    const double mib = bytes / (1024.0 * 1024.0);
    // Takes the list by value, so sorting never touches the member lists.
    const auto sorted = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        return values;
    };
    const auto line = [&](const QString &label, const QList<double> &seconds,
                          const QList<double> &cpuSeconds, double peak) {
        QStringList rounds;
        // Each round's throughput in the order the rounds were run, for example 3072 MiB in 6 s
        // gives 512.0.
        for (double s : seconds)
            rounds << QString::number(mib / s, 'f', 1);
        const QList<double> inOrder = sorted(seconds);
        QString cpu;
        if (!cpuSeconds.isEmpty())
            cpu = QStringLiteral(", CPU %1 s/GiB")
                      .arg(sorted(cpuSeconds).at(cpuSeconds.size() / 2) * 1024.0 / mib, 0, 'f', 2);
        return QStringLiteral("  %1 %2 MiB/s best, %3 median (rounds: %4), peak resident memory "
                              "%5 MiB%6\n")
            .arg(label + QLatin1Char(':'), -10)
            .arg(mib / inOrder.first(), 0, 'f', 1)
            .arg(mib / inOrder.at(inOrder.size() / 2), 0, 'f', 1)
            .arg(rounds.join(QStringLiteral(", ")))
            .arg(peak, 0, 'f', 1)
            .arg(cpu);
    };
    // Both sides need at least one round, since first() and at() below would otherwise read an
    // empty list.
    if (ourSeconds.isEmpty() || referenceSeconds.isEmpty())
        return what + QStringLiteral(": no complete round\n");
    const QList<double> ours = sorted(ourSeconds);
    const QList<double> theirs = sorted(referenceSeconds);
    const double bestRatio = theirs.first() / ours.first();
    // The median is the element at size / 2 of the sorted list, the upper one for an even count:
    // for 2, 3, 4, 5 s it is 4 s. Time ratios theirs/ours equal throughput ratios ours/theirs, so
    // 8 s against 10 s gives 0.80, which still meets the goal.
    const double medianRatio = theirs.at(theirs.size() / 2) / ours.at(ours.size() / 2);
    const bool met = bestRatio >= 0.8 && medianRatio >= 0.8;
    return what + QStringLiteral(", %1 rounds each, run alternately\n").arg(ourSeconds.size()) +
           line(QStringLiteral("kiv"), ourSeconds, ourCpuSeconds, ourPeakMiB) +
           line(reference, referenceSeconds, referenceCpuSeconds, referencePeakMiB) +
           QStringLiteral("  throughput kiv/%1: best %2, median %3, goal >= 0.80 %4\n")
               .arg(reference)
               .arg(bestRatio, 0, 'f', 2)
               .arg(medianRatio, 0, 'f', 2)
               .arg(met ? QStringLiteral("met") : QStringLiteral("MISSED")) +
           QStringLiteral("  peak resident memory of kiv: %1 MiB, goal < 100 MiB %2\n")
               .arg(ourPeakMiB, 0, 'f', 1)
               .arg(ourPeakMiB < 100 ? QStringLiteral("met") : QStringLiteral("MISSED"));
}
