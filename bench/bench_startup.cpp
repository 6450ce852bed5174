// Start-up cost of kiv beside a bare Qt Quick window with a list and a text
// field (bench/reference/bare_quickwindow), started alternately for a few
// rounds (3 unless given): the time from starting the process to its first
// window on the screen, and its resident memory 15 s (unless given) after the
// start. Each is measured twice a round: the first start in a fresh home,
// which fills the caches (Qt's own controls compiled; kiv's scene comes
// compiled), and an everyday start in a home where the program has started
// once before.
// A third argument names another build of kiv to measure beside (say, one
// from before a change). Needs an X server (run under xvfb-run).
// Goal: kiv at most 60 ms and 20 MiB above the bare window.
#include "benchprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

struct Start
{
    double firstWindowMs = -1;
    double residentMiB = 0;
};

// Windows come and go while they are looked at; such errors mean "not this one".
int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

// Whether the process has a top-level window that is mapped on the screen.
bool hasViewableWindow(Display *display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return false;
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && pid_t(*reinterpret_cast<unsigned long *>(data)) == pid) {
            XWindowAttributes attributes;
            found = XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable;
        }
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}

Start startIn(const QTemporaryDir &home, Display *display, const QString &program,
              int settleSeconds)
{
    Start start;
    const QByteArray homePath = home.path().toLocal8Bit();
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<QByteArray> environment;
    for (char **variable = environ; *variable; ++variable) {
        const QByteArray entry(*variable);
        if (!entry.startsWith("HOME=") && !entry.startsWith("XDG_"))
            environment.push_back(entry);
    }
    environment.push_back("HOME=" + homePath);
    environment.push_back("XDG_RUNTIME_DIR=" + homePath + "/runtime");
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QByteArray path = program.toLocal8Bit();
    char *argv[] = {path.data(), nullptr};

    QElapsedTimer clock;
    clock.start();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0)
        return start;
    while (clock.elapsed() < 30000) {
        if (hasViewableWindow(display, pid)) {
            start.firstWindowMs = clock.nsecsElapsed() / 1e6;
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return start; // ended before showing anything
        usleep(1000);
    }
    while (clock.elapsed() < settleSeconds * 1000)
        QThread::msleep(50);
    start.residentMiB = processStatusMiB(pid, "VmRSS:");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return start;
}

// A first start, in a fresh home.
Start startOnce(Display *display, const QString &program, int settleSeconds)
{
    QTemporaryDir home;
    return startIn(home, display, program, settleSeconds);
}

// An everyday start: the second one in a home, after a first that ran until
// its window had been on the screen for two seconds.
Start startAgain(Display *display, const QString &program, int settleSeconds)
{
    QTemporaryDir home;
    if (startIn(home, display, program, 2).firstWindowMs < 0)
        return Start();
    return startIn(home, display, program, settleSeconds);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

struct Series
{
    QList<double> ms;
    QList<double> mib;

    void add(const Start &start)
    {
        ms << start.firstWindowMs;
        mib << start.residentMiB;
    }
    void print(const char *name) const
    {
        std::printf("  %s: %.0f ms, %.1f MiB\n", name, median(ms), median(mib));
    }
    static void printAbove(const Series &kiv, const Series &bare)
    {
        const double timeMore = median(kiv.ms) - median(bare.ms);
        const double memoryMore = median(kiv.mib) - median(bare.mib);
        std::printf(
            "  kiv above the bare window: %+.0f ms (goal <= 60) %s, %+.1f MiB (goal <= 20) %s\n",
            timeMore, timeMore <= 60 ? "met" : "MISSED", memoryMore,
            memoryMore <= 20 ? "met" : "MISSED");
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = int(benchArgument(argc, argv, 1, 3));
    const int settle = int(benchArgument(argc, argv, 2, 15));
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_startup needs an X server (run it under xvfb-run)\n");
        return 1;
    }
    XSetErrorHandler(ignoreXErrors);
    const QString kiv = QStringLiteral(KIV_APP_DIR "/kiv");
    const QString bare =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bare_quickwindow");

    const QString other = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    Series kivFirst, bareFirst, otherFirst, kivAgain, bareAgain;
    for (int round = 0; round < rounds; ++round) {
        if (!other.isEmpty()) {
            const Start o = startOnce(display, other, settle);
            otherFirst.add(o);
            std::printf("  round %d: other kiv %.0f ms, %.1f MiB\n", round + 1, o.firstWindowMs,
                        o.residentMiB);
        }
        const Start b = startOnce(display, bare, settle);
        const Start k = startOnce(display, kiv, settle);
        const Start b2 = startAgain(display, bare, settle);
        const Start k2 = startAgain(display, kiv, settle);
        for (const Start &start : {b, k, b2, k2}) {
            if (start.firstWindowMs < 0) {
                std::fprintf(stderr,
                             "a program showed no window (kiv %.0f and %.0f, bare %.0f "
                             "and %.0f)\n",
                             k.firstWindowMs, k2.firstWindowMs, b.firstWindowMs, b2.firstWindowMs);
                return 1;
            }
        }
        bareFirst.add(b);
        kivFirst.add(k);
        bareAgain.add(b2);
        kivAgain.add(k2);
        std::printf(
            "  round %d: first start: kiv %.0f ms, %.1f MiB; bare window %.0f ms, %.1f MiB\n"
            "           everyday start: kiv %.0f ms, %.1f MiB; bare window %.0f ms, %.1f MiB\n",
            round + 1, k.firstWindowMs, k.residentMiB, b.firstWindowMs, b.residentMiB,
            k2.firstWindowMs, k2.residentMiB, b2.firstWindowMs, b2.residentMiB);
    }
    XCloseDisplay(display);
    std::printf("start to first window and resident memory %d s later, %d rounds, medians\n",
                settle, rounds);
    std::printf("first start, in a fresh home (caches filled):\n");
    kivFirst.print("kiv");
    bareFirst.print("bare window");
    if (!other.isEmpty())
        otherFirst.print(qPrintable(QStringLiteral("other kiv (%1)").arg(other)));
    Series::printAbove(kivFirst, bareFirst);
    std::printf("everyday start, in a home the program has started in before:\n");
    kivAgain.print("kiv");
    bareAgain.print("bare window");
    Series::printAbove(kivAgain, bareAgain);
    return 0;
}
