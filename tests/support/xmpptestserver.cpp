/*
 * Starts, stops and controls one XMPP server process for a test, leaving the actual launch to the
 * subclass's launch(). start() makes a fresh temporary data folder, picks a port free on both
 * loopback addresses and retries the launch up to three times; a successful launch also points the
 * test home's settings at the shared CA. The PID in m_pid is the only handle: stop, crash, pause
 * and resume signal it directly, and stop and crash zero it first so isRunning turns false at
 * once.
 */
#include "xmpptestserver.h"

#include "ejabberdserver.h"
#include "prosodyserver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace {

// A server whose parent does not reap it lingers as a zombie: that is gone too.
bool isAlive(pid_t pid)
{
    // Signal 0 only probes whether the PID exists.
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // An unreadable stat file counts as gone.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows the last ')' and a space, since the command name in parentheses may
    // itself contain ')'; e.g. "812 (prosody) Z 1" yields "Z", a zombie. Without any ')' the
    // process counts as alive.
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

QTemporaryDir &caDirectory()
{
    // Function-local static: one temporary folder per test process, made on first use and removed
    // at exit.
    static QTemporaryDir folder;
    return folder;
}

} // namespace

XmppTestServer::~XmppTestServer()
{
    stop();
}

int XmppTestServer::freePort()
{
    // The servers listen on both loopback addresses.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Takes an IPv4 port the OS picks, then tries the same port on IPv6; when that is taken,
        // the next attempt picks anew, up to 20. Both probes close on leaving scope, freeing the
        // port for the server.
        QTcpServer probe4;
        QTcpServer probe6;
        if (probe4.listen(QHostAddress::LocalHost, 0) &&
            probe6.listen(QHostAddress::LocalHostIPv6, probe4.serverPort()))
            return probe4.serverPort();
    }
    // 0 means no port was free on both addresses, which start() treats as a failed attempt.
    return 0;
}

QString XmppTestServer::caFolder()
{
    return caDirectory().path();
}

QString XmppTestServer::caFile()
{
    return caFolder() + QStringLiteral("/ca.crt");
}

QString XmppTestServer::homeSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/morvane_kiv/setting.ini");
}

void XmppTestServer::trustIn(const QString &settingsFile)
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("IM/caFile"), caFile());
    // The test servers' domain, whatever OA address the test types.
    settings.setValue(QStringLiteral("IM/accountDomain"), QStringLiteral("localhost"));
}

std::unique_ptr<XmppTestServer> XmppTestServer::chosen()
{
    const QString kind = qEnvironmentVariable("KIV_TEST_XMPP_SERVER");
    if (kind == QLatin1String("ejabberd"))
        return std::make_unique<EjabberdServer>();
    // Any other non-empty value aborts the test process through qFatal.
    if (!kind.isEmpty() && kind != QLatin1String("prosody"))
        qFatal("KIV_TEST_XMPP_SERVER names no server kind: %s", qPrintable(kind));
    return std::make_unique<ProsodyServer>();
}

QString XmppTestServer::dataFolder() const
{
    return m_data ? m_data->path() : QString();
}

bool XmppTestServer::start()
{
    // Stops any earlier process first; each start gets a new data folder and so a fresh server.
    stop();
    m_data = std::make_unique<QTemporaryDir>();
    if (!m_data->isValid())
        return false;
    // Set KIV_KEEP_SERVER_DATA to look at the server's log after a failed test.
    m_data->setAutoRemove(!qEnvironmentVariableIsSet("KIV_KEEP_SERVER_DATA"));
    // Each attempt picks a new port, in case another process took the probed one before the server
    // bound it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        if (m_port > 0 && launchHere())
            return true;
    }
    return false;
}

bool XmppTestServer::restart()
{
    stop();
    // Reuses port and data folder; false when start() never made a folder.
    return m_data && launchHere();
}

bool XmppTestServer::launchHere()
{
    m_pid = launch();
    // Settings are written only after a successful launch.
    if (m_pid > 0)
        trustIn(homeSettingsFile());
    return m_pid > 0;
}

QString XmppTestServer::registrationName() const
{
    switch (m_registration) {
    case Registration::Closed:
        return QStringLiteral("closed");
    case Registration::Throttled:
        return QStringLiteral("throttled");
    case Registration::Open:
        // Open leaves the switch for the final return, which also covers any other value.
        break;
    }
    return QStringLiteral("open");
}

qint64 XmppTestServer::runStartScript(const QString &script, const QStringList &arguments,
                                      const QMap<QString, QString> &environment) const
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it)
        variables.insert(it.key(), it.value());
    process.setProcessEnvironment(variables);
    process.start(script, arguments);
    // A script still running after 60 s or exiting non-zero fails, reporting its stderr and the
    // last 4000 characters of the server log.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning().noquote() << name() << "did not start:" << process.readAllStandardError()
                             << log().right(4000);
        return 0;
    }
    // Output that is not a number parses to 0, which callers take as failure.
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed().toLongLong();
}

void XmppTestServer::stop()
{
    if (m_pid <= 0)
        return;
    const pid_t pid = pid_t(m_pid);
    // Zeroed before signalling, so isRunning is false and a second stop returns at once.
    m_pid = 0;
    ::kill(pid, SIGCONT); // a paused server cannot handle SIGTERM
    ::kill(pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    // Polls every 20 ms for up to 5 s for the process to exit before SIGKILL.
    while (isAlive(pid) && clock.elapsed() < 5000)
        QThread::msleep(20);
    if (isAlive(pid))
        ::kill(pid, SIGKILL);
    // The start script's shell has gone; reap the server if it was ours.
    ::waitpid(pid, nullptr, WNOHANG);
}

void XmppTestServer::crash()
{
    if (m_pid <= 0)
        return;
    const pid_t pid = pid_t(m_pid);
    m_pid = 0;
    ::kill(pid, SIGKILL);
    QElapsedTimer clock;
    clock.start();
    // Waits at most 5 s for the kill to take effect, polling every 5 ms.
    while (isAlive(pid) && clock.elapsed() < 5000)
        QThread::msleep(5);
    ::waitpid(pid, nullptr, WNOHANG);
}

void XmppTestServer::pause()
{
    // Does nothing without a running process; m_pid is kept, so stop still reaches a paused
    // server.
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGSTOP);
}

void XmppTestServer::resume()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGCONT);
}
