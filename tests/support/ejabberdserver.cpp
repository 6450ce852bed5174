#include "ejabberdserver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/registration.h>
#include <gloox/registrationhandler.h>

namespace {

// One in-band registration (XEP-0077), on the calling thread, without TLS:
// the server offers STARTTLS but does not ask for it on loopback.
class InBandRegistration : public gloox::ConnectionListener, public gloox::RegistrationHandler
{
public:
    InBandRegistration(int port, const std::string &domain)
        : m_client(domain), m_registration(&m_client)
    {
        m_client.setServer("127.0.0.1");
        m_client.setPort(port);
        m_client.setTls(gloox::TLSDisabled);
        m_client.registerConnectionListener(this);
        m_registration.registerRegistrationHandler(this);
    }

    // The server's answer, or "no answer".
    QString run(const std::string &node, const std::string &password, int timeoutMs)
    {
        m_node = node;
        m_password = password;
        if (!m_client.connect(false))
            return QStringLiteral("no connection");
        QElapsedTimer clock;
        clock.start();
        while (m_result.isEmpty() && clock.elapsed() < timeoutMs &&
               m_client.recv(100000) == gloox::ConnNoError) {
        }
        m_client.disconnect();
        return m_result.isEmpty() ? QStringLiteral("no answer") : m_result;
    }

    void onConnect() override { m_registration.fetchRegistrationFields(); }
    void onDisconnect(gloox::ConnectionError) override {}
    bool onTLSConnect(const gloox::CertInfo &) override { return false; }
    void handleRegistrationFields(const gloox::JID &, int, std::string) override
    {
        gloox::RegistrationFields values;
        values.username = m_node;
        values.password = m_password;
        m_registration.createAccount(
            gloox::Registration::FieldUsername | gloox::Registration::FieldPassword, values);
    }
    void handleAlreadyRegistered(const gloox::JID &) override {}
    void handleRegistrationResult(const gloox::JID &, gloox::RegistrationResult result) override
    {
        m_result = result == gloox::RegistrationSuccess
                       ? QStringLiteral("ok")
                       : QStringLiteral("refused (%1)").arg(int(result));
    }
    void handleDataForm(const gloox::JID &, const gloox::DataForm &) override {}
    void handleOOB(const gloox::JID &, const gloox::OOB &) override {}

private:
    gloox::Client m_client;
    gloox::Registration m_registration;
    std::string m_node;
    std::string m_password;
    QString m_result;
};

} // namespace

bool EjabberdServer::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("erl")).isEmpty() &&
           !QDir(QStringLiteral("/usr/lib/x86_64-linux-gnu"))
                .entryList({QStringLiteral("ejabberd-*")}, QDir::Dirs)
                .isEmpty();
}

void EjabberdServer::setClusterNode(const QString &node, const QString &cookie, int epmdPort,
                                    const QString &join)
{
    m_node = node;
    m_cookie = cookie;
    m_epmdPort = epmdPort;
    m_join = join;
}

qint64 EjabberdServer::launch()
{
    QMap<QString, QString> environment;
    // A test that dies abruptly takes its server with it.
    environment.insert(QStringLiteral("KIV_EJABBERD_EXIT_WITH"),
                       QString::number(QCoreApplication::applicationPid()));
    environment.insert(QStringLiteral("KIV_EJABBERD_CA_DIR"), caFolder());
    environment.insert(QStringLiteral("KIV_EJABBERD_REGISTRATION"), registrationName());
    if (!m_node.isEmpty()) {
        environment.insert(QStringLiteral("KIV_EJABBERD_NODE"), m_node);
        environment.insert(QStringLiteral("KIV_EJABBERD_COOKIE"), m_cookie);
        environment.insert(QStringLiteral("KIV_EJABBERD_EPMD_PORT"), QString::number(m_epmdPort));
        if (!m_join.isEmpty())
            environment.insert(QStringLiteral("KIV_EJABBERD_JOIN"), m_join);
    }
    return runStartScript(QStringLiteral(KIV_SOURCE_DIR "/tools/ejabberd/start"),
                          {QString::number(port()), dataFolder(), domain()}, environment);
}

bool EjabberdServer::addUser(const QString &node, const QString &password)
{
    InBandRegistration registration(port(), domain().toStdString());
    const QString result = registration.run(node.toStdString(), password.toStdString(), 15000);
    if (result == QLatin1String("ok"))
        return true;
    qWarning().noquote() << "registering" << node << "on ejabberd:" << result;
    return false;
}

QString EjabberdServer::log() const
{
    QFile file(dataFolder() + QStringLiteral("/ejabberd.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

Epmd::Epmd() = default;

Epmd::~Epmd()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
        m_process->kill();
    m_process->waitForFinished(5000);
}

bool Epmd::start()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = XmppTestServer::freePort();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ERL_EPMD_ADDRESS"), QStringLiteral("127.0.0.1"));
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment);
        m_process->setProcessChannelMode(QProcess::ForwardedChannels);
        m_process->start(QStringLiteral("epmd"), {QStringLiteral("-port"), QString::number(port)});
        if (!m_process->waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && m_process->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
            if (probe.waitForConnected(200)) {
                m_port = port;
                return true;
            }
            m_process->waitForFinished(20);
        }
        m_process->kill(); // the port was taken after all
        m_process->waitForFinished(5000);
    }
    m_process.reset();
    return false;
}
