#include "prosodyserver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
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
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

} // namespace

ProsodyServer::ProsodyServer() = default;

ProsodyServer::~ProsodyServer()
{
    stop();
}

int ProsodyServer::freePort()
{
    // The server listens on both loopback addresses.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer probe4;
        QTcpServer probe6;
        if (probe4.listen(QHostAddress::LocalHost, 0) &&
            probe6.listen(QHostAddress::LocalHostIPv6, probe4.serverPort()))
            return probe4.serverPort();
    }
    return 0;
}

namespace {

QTemporaryDir &caFolder()
{
    static QTemporaryDir folder;
    return folder;
}

} // namespace

QString ProsodyServer::caFile()
{
    return caFolder().path() + QStringLiteral("/ca.crt");
}

QString ProsodyServer::homeSettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/morvane_kiv/setting.ini");
}

void ProsodyServer::trustIn(const QString &settingsFile)
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("IM/caFile"), caFile());
    // The test servers' domain, whatever OA address the test types.
    settings.setValue(QStringLiteral("IM/accountDomain"), QStringLiteral("localhost"));
}

QString ProsodyServer::dataFolder() const
{
    return m_data ? m_data->path() : QString();
}

bool ProsodyServer::start()
{
    stop();
    m_data = std::make_unique<QTemporaryDir>();
    if (!m_data->isValid())
        return false;
    // Set KIV_KEEP_PROSODY_DATA to look at the server's log after a failed test.
    m_data->setAutoRemove(!qEnvironmentVariableIsSet("KIV_KEEP_PROSODY_DATA"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        if (m_port > 0 && launch())
            return true;
    }
    return false;
}

bool ProsodyServer::restart()
{
    stop();
    return m_data && launch();
}

bool ProsodyServer::launch()
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A test that dies abruptly takes its server with it.
    environment.insert(QStringLiteral("KIV_PROSODY_EXIT_WITH"),
                       QString::number(QCoreApplication::applicationPid()));
    environment.insert(QStringLiteral("KIV_PROSODY_CA_DIR"), caFolder().path());
    if (m_certificate == Certificate::WrongName)
        environment.insert(QStringLiteral("KIV_PROSODY_CERT_NAME"),
                           QStringLiteral("someone-else.example"));
    if (m_certificate == Certificate::SelfSigned)
        environment.insert(QStringLiteral("KIV_PROSODY_SELF_SIGNED"), QStringLiteral("1"));
    if (!m_tlsOffered)
        environment.insert(QStringLiteral("KIV_PROSODY_NO_TLS"), QStringLiteral("1"));
    const bool tokens = m_authentication == Authentication::OaToken;
    environment.insert(QStringLiteral("KIV_PROSODY_AUTH"),
                       tokens ? QStringLiteral("oa-token") : QStringLiteral("password"));
    environment.insert(QStringLiteral("KIV_PROSODY_TOKEN_SECRET_FILE"), tokenSecretFile());
    environment.insert(QStringLiteral("KIV_PROSODY_REGISTRATION"),
                       m_registration == Registration::Closed      ? QStringLiteral("closed")
                       : m_registration == Registration::Throttled ? QStringLiteral("throttled")
                                                                   : QStringLiteral("open"));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(KIV_SOURCE_DIR "/tools/prosody/start"),
                 {QString::number(m_port), m_data->path(), m_domain});
    if (!script.waitForFinished(20000) || script.exitCode() != 0) {
        qWarning() << "prosody did not start:" << script.readAllStandardError() << log();
        return false;
    }
    m_pid = QString::fromLatin1(script.readAllStandardOutput()).trimmed().toLongLong();
    if (m_pid > 0) {
        trustIn(homeSettingsFile());
        QSettings settings(homeSettingsFile(), QSettings::IniFormat);
        if (tokens)
            settings.setValue(QStringLiteral("IM/auth"), QStringLiteral("oa-token"));
        else
            settings.remove(QStringLiteral("IM/auth"));
    }
    return m_pid > 0;
}

void ProsodyServer::stop()
{
    if (m_pid <= 0)
        return;
    const pid_t pid = pid_t(m_pid);
    m_pid = 0;
    ::kill(pid, SIGCONT); // a paused server cannot handle SIGTERM
    ::kill(pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    while (isAlive(pid) && clock.elapsed() < 5000)
        QThread::msleep(20);
    if (isAlive(pid))
        ::kill(pid, SIGKILL);
    // The start script's shell has gone; reap the server if it was ours.
    ::waitpid(pid, nullptr, WNOHANG);
}

void ProsodyServer::pause()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGSTOP);
}

void ProsodyServer::resume()
{
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGCONT);
}

bool ProsodyServer::addUser(const QString &node, const QString &password)
{
    // What prosodyctl says (notices about optional libraries on every call)
    // is shown only when it fails: a soak adds hundreds of accounts.
    QProcess prosodyctl;
    prosodyctl.setProcessChannelMode(QProcess::MergedChannels);
    prosodyctl.start(QStringLiteral("prosodyctl"),
                     {QStringLiteral("--config"), dataFolder() + QStringLiteral("/prosody.cfg.lua"),
                      QStringLiteral("register"), node, domain(), password});
    const bool ran = prosodyctl.waitForFinished(30000) &&
                     prosodyctl.exitStatus() == QProcess::NormalExit && prosodyctl.exitCode() == 0;
    if (ran && userExists(node))
        return true;
    qWarning().noquote() << "prosodyctl register" << node << "failed:" << prosodyctl.readAll();
    return false;
}

QString ProsodyServer::accountFile(const QString &node) const
{
    // The server writes every character but letters and digits of a folder
    // or file name as %xx.
    auto encoded = [](const QString &name) {
        QString out;
        for (const QChar c : name)
            out += c.isLetterOrNumber() && c.unicode() < 128
                       ? QString(c)
                       : QLatin1Char('%') +
                             QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
        return out;
    };
    return dataFolder() + QLatin1Char('/') + encoded(domain()) + QStringLiteral("/accounts/") +
           encoded(node) + QStringLiteral(".dat");
}

QString ProsodyServer::runLua(const QString &lua) const
{
    QProcess prosodyctl;
    prosodyctl.setProcessChannelMode(QProcess::MergedChannels);
    prosodyctl.start(QStringLiteral("prosodyctl"),
                     {QStringLiteral("--config"), dataFolder() + QStringLiteral("/prosody.cfg.lua"),
                      QStringLiteral("shell"), QStringLiteral("> ") + lua});
    const bool ran = prosodyctl.waitForFinished(30000) &&
                     prosodyctl.exitStatus() == QProcess::NormalExit && prosodyctl.exitCode() == 0;
    const QString output = QString::fromUtf8(prosodyctl.readAll());
    const int result = output.lastIndexOf(QStringLiteral("Result: "));
    if (ran && result >= 0)
        return output.mid(result + 8).trimmed();
    qWarning().noquote() << "prosodyctl shell failed:" << output.right(2000);
    return QString();
}

bool ProsodyServer::forgetOccupant(const QString &roomJid, const QString &fullJid) const
{
    // The room's own bookkeeping: an occupant without a role has left.
    const QString lua =
        QStringLiteral("local room = prosody.hosts[\"%1\"].modules.muc.get_room_from_jid(\"%2\"); "
                       "local occupant = room and room:get_occupant_by_real_jid(\"%3\"); "
                       "if not occupant then return \"none\" end; "
                       "occupant.role = nil; room:save_occupant(occupant); return \"forgotten\"")
            .arg(conferenceDomain(), roomJid, fullJid);
    return runLua(lua) == QLatin1String("forgotten");
}

bool ProsodyServer::isOccupant(const QString &roomJid, const QString &fullJid) const
{
    const QString lua =
        QStringLiteral(
            "local room = prosody.hosts[\"%1\"].modules.muc.get_room_from_jid(\"%2\"); "
            "return (room and room:get_occupant_by_real_jid(\"%3\")) and \"yes\" or \"no\"")
            .arg(conferenceDomain(), roomJid, fullJid);
    return runLua(lua) == QLatin1String("yes");
}

bool ProsodyServer::userExists(const QString &node) const
{
    return QFile::exists(accountFile(node));
}

QString ProsodyServer::storedPassword(const QString &node) const
{
    QFile file(accountFile(node));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\[\"password\"\\]\\s*=\\s*\"([^\"]*)\"")).match(text);
    return match.captured(1);
}

QString ProsodyServer::log() const
{
    QFile file(dataFolder() + QStringLiteral("/prosody.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString ProsodyServer::tokenSecretFile() const
{
    return dataFolder() + QStringLiteral("/oa-token.secret");
}

QString ProsodyServer::tokenFor(const QString &node, qint64 expiry, const QByteArray &secret) const
{
    QByteArray key = secret;
    if (key.isEmpty()) {
        QFile file(tokenSecretFile());
        if (file.open(QIODevice::ReadOnly))
            key = file.readLine().trimmed();
    }
    const QByteArray expiryText = QByteArray::number(expiry);
    const QByteArray mac = QMessageAuthenticationCode::hash(node.toUtf8() + ':' + expiryText, key,
                                                            QCryptographicHash::Sha256);
    return QString::fromLatin1(expiryText + ':' + mac.toHex());
}
