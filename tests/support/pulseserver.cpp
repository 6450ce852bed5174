#include "pulseserver.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern char **environ;

namespace {

const QString inputSink = QStringLiteral("kiv_input");
const QString outputSink = QStringLiteral("kiv_output");
const QString drainSink = QStringLiteral("kiv_drain");

// Null sinks only: nothing on this machine is heard, and no other daemon is
// touched. The tone plays into one sink whose monitor is the default input;
// the default output is another sink whose monitor tests record. The
// loopbacks keep both monitors delivering in small blocks from the start.
QString configuration(const QString &socket, int toneHz)
{
    QString text;
    text += QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n")
                .arg(socket);
    for (const QString &sink : {inputSink, outputSink, drainSink})
        text += QStringLiteral("load-module module-null-sink sink_name=%1 rate=%2 channels=1\n")
                    .arg(sink)
                    .arg(PulseServer::sampleRate);
    // Defaults first: a stream made later without a sink of its own follows them.
    text += QStringLiteral("set-default-source %1.monitor\n").arg(inputSink);
    text += QStringLiteral("set-default-sink %1\n").arg(outputSink);
    text +=
        QStringLiteral("load-module module-sine sink=%1 frequency=%2\n").arg(inputSink).arg(toneHz);
    for (const QString &sink : {inputSink, outputSink})
        text += QStringLiteral(
                    "load-module module-loopback source=%1.monitor sink=%2 latency_msec=20\n")
                    .arg(sink, drainSink);
    return text;
}

bool hasSound(const QByteArray &samples)
{
    const auto *values = reinterpret_cast<const qint16 *>(samples.constData());
    for (int i = 0; i < samples.size() / 2; ++i)
        if (values[i] > 1000 || values[i] < -1000)
            return true;
    return false;
}

bool reaped(pid_t pid, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    do {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        QThread::msleep(20);
    } while (clock.elapsed() < timeoutMs);
    return false;
}

} // namespace

PulseServer::PulseServer() = default;

PulseServer::~PulseServer()
{
    stop();
}

QString PulseServer::address() const
{
    return m_folder ? QStringLiteral("unix:") + m_folder->path() + QStringLiteral("/runtime/native")
                    : QString();
}

QString PulseServer::outputMonitor()
{
    return outputSink + QStringLiteral(".monitor");
}

QString PulseServer::log() const
{
    QFile file(m_folder ? m_folder->path() + QStringLiteral("/pulseaudio.log") : QString());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QProcessEnvironment PulseServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address());
    return environment;
}

bool PulseServer::start(int toneHz)
{
    stop();
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid())
        return false;
    const QString root = m_folder->path();
    for (const char *sub : {"runtime", "state", "home"})
        QDir(root).mkdir(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(root + QStringLiteral("/kiv.pa"));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(configuration(root + QStringLiteral("/runtime/native"), toneHz).toUtf8()) < 0)
        return false;
    config.close();

    // Everything the child needs is built before fork: it only execs.
    QList<QByteArray> words = {"/usr/bin/pulseaudio",
                               "-n",
                               "-F",
                               config.fileName().toLocal8Bit(),
                               "--daemonize=no",
                               "--system=false",
                               "--exit-idle-time=-1",
                               "--disallow-exit=no",
                               "--use-pid-file=no",
                               "--high-priority=no",
                               "--realtime=no",
                               "--log-target=stderr"};
    // The daemon knows nothing of this test's desktop, bus or other servers.
    const QList<QByteArray> dropped = {
        "PULSE_", "XDG_RUNTIME_DIR=", "HOME=", "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS="};
    QList<QByteArray> variables;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (std::none_of(dropped.begin(), dropped.end(),
                         [&](const QByteArray &prefix) { return variable.startsWith(prefix); }))
            variables << variable;
    }
    const QByteArray folder = root.toLocal8Bit();
    variables << "XDG_RUNTIME_DIR=" + folder + "/runtime"
              << "PULSE_RUNTIME_PATH=" + folder + "/runtime"
              << "PULSE_STATE_PATH=" + folder + "/state"
              << "HOME=" + folder + "/home";
    std::vector<char *> argv, envp;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray logPath = (root + QStringLiteral("/pulseaudio.log")).toLocal8Bit();
    const int logFd = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test that dies abruptly takes its daemon with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        if (logFd >= 0) {
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (logFd >= 0)
        ::close(logFd);
    if (pid < 0)
        return false;
    m_pid = pid;
    qputenv("PULSE_SERVER", address().toLocal8Bit());
    if (waitUntilReady())
        return true;
    qWarning().noquote() << "pulseaudio did not become ready:" << log();
    stop();
    return false;
}

bool PulseServer::waitUntilReady()
{
    QElapsedTimer clock;
    clock.start();
    // The monitors deliver a moment after the daemon answers; a recording
    // made before that holds nothing.
    while (clock.elapsed() < 20000) {
        if (::waitpid(pid_t(m_pid), nullptr, WNOHANG) == pid_t(m_pid)) {
            m_pid = 0;
            return false;
        }
        if (hasSound(record(QString(), 300)) && !record(outputMonitor(), 300).isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool PulseServer::setInputMuted(bool muted) const
{
    QProcess pactl;
    pactl.setProcessEnvironment(clientEnvironment());
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("set-source-mute"), QStringLiteral("@DEFAULT_SOURCE@"),
                 muted ? QStringLiteral("1") : QStringLiteral("0")});
    return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit &&
           pactl.exitCode() == 0;
}

QByteArray PulseServer::recordInput(int ms) const
{
    return record(QString(), ms);
}

QByteArray PulseServer::record(const QString &source, int ms) const
{
    QProcess parec;
    parec.setProcessEnvironment(clientEnvironment());
    QStringList arguments = {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                             QStringLiteral("--rate=%1").arg(sampleRate),
                             QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")};
    if (!source.isEmpty())
        arguments << QStringLiteral("--device=") + source;
    parec.start(QStringLiteral("parec"), arguments);
    if (!parec.waitForStarted(5000))
        return QByteArray();
    QByteArray samples;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && parec.state() == QProcess::Running) {
        parec.waitForReadyRead(qMax<qint64>(1, ms - clock.elapsed()));
        samples += parec.readAllStandardOutput();
    }
    parec.terminate();
    parec.waitForFinished(5000);
    samples += parec.readAllStandardOutput();
    return samples.left(samples.size() & ~1);
}

bool PulseServer::startOutputCapture()
{
    m_capture.setProcessEnvironment(clientEnvironment());
    m_capture.start(QStringLiteral("parec"),
                    {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=%1").arg(sampleRate), QStringLiteral("--channels=1"),
                     QStringLiteral("--latency-msec=20"),
                     QStringLiteral("--device=") + outputMonitor()});
    return m_capture.waitForStarted(5000);
}

QByteArray PulseServer::takeOutput()
{
    m_capture.terminate();
    m_capture.waitForFinished(5000);
    const QByteArray samples = m_capture.readAllStandardOutput();
    return samples.left(samples.size() & ~1);
}

void PulseServer::pause()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGSTOP);
}

void PulseServer::resume()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGCONT);
}

void PulseServer::stop()
{
    resume(); // a paused server hears no exit

    if (m_capture.state() != QProcess::NotRunning)
        takeOutput();
    if (m_pid <= 0)
        return;
    const pid_t pid = pid_t(m_pid);
    m_pid = 0;
    QProcess::execute(QStringLiteral("pactl"),
                      {QStringLiteral("--server=") + address(), QStringLiteral("exit")});
    if (!reaped(pid, 5000)) {
        ::kill(pid, SIGTERM);
        if (!reaped(pid, 3000)) {
            ::kill(pid, SIGKILL);
            reaped(pid, 3000);
        }
    }
    if (qgetenv("PULSE_SERVER") == address().toLocal8Bit())
        qunsetenv("PULSE_SERVER");
}
