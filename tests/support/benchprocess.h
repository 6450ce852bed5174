// What the benchmarks share: an HttpTestServer run in a child process (the
// benchmark itself started again with "--serve"), so the figures measure the
// client alone, and a child program timed with its peak memory.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

class BenchServer
{
public:
    // In main(): answers true and serves when the program was started as the
    // server; the exit status is left in *status.
    static bool serveIfAsked(int argc, char *argv[], int *status);

    // "discard": reads bodies, answers {"status":"ok","received":<bytes>};
    // "generate <bytes>": answers every request with that many pattern bytes;
    // either followed by "--tls <certificate> <key>" serves HTTPS.
    bool start(const QString &program, const QStringList &mode);
    void stop();
    QString url(const QString &path) const;
    ~BenchServer();

private:
    pid_t m_pid = -1;
    int m_port = 0;
    int m_stdin = -1;
    QString m_scheme = QStringLiteral("http");
};

struct ChildRun
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
    double cpuSeconds = 0; // user and system
};

// Runs a program to its end with stdout and stderr discarded.
ChildRun runTimedChild(const QString &program, const QStringList &arguments);

double ownPeakMiB();
double ownCpuSeconds(); // user and system, every thread
// A size field of /proc/<pid>/status ("VmRSS:", "VmHWM:") in MiB; 0 when unknown.
double processStatusMiB(pid_t pid, const char *field);

// Before the application object: no window system needed, and only warnings
// reach stderr, so the figures stand alone on stdout.
void prepareBenchProcess();
qint64 benchArgument(int argc, char *argv[], int index, qint64 fallback);

// Rounds of the measured client and of the reference, run alternately. The
// machine may be shared, so the best and the median rounds of each side are
// compared.
struct BenchComparison
{
    QString what;      // e.g. "upload of 3072 MiB"
    QString reference; // e.g. "curl -F"
    double bytes = 0;
    QList<double> ourSeconds;
    QList<double> referenceSeconds;
    QList<double> ourCpuSeconds; // optional: printed per GiB when given
    QList<double> referenceCpuSeconds;
    double ourPeakMiB = 0;
    double referencePeakMiB = 0;

    // Times one run of curl with these arguments; false when it failed.
    bool addReferenceRound(const QStringList &curlArguments);
    QString report() const;
};
