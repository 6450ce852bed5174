#include "im/register.h"

#include "im/accountnode.h"

#include <QDebug>
#include <QElapsedTimer>

#include <atomic>

namespace {

// A server that accepts the connection and then stays silent must not hold
// the GUI thread for ever.
std::atomic<int> timeLimitMs{15000};
std::atomic<int> serverPort{-1}; // -1: the library's default port
constexpr int kReceiveSliceMicroseconds = 50 * 1000;

QString resultText(gloox::RegistrationResult result)
{
    switch (result) {
    case gloox::RegistrationSuccess:
    case gloox::RegistrationNotAcceptable:
        return QString();
    case gloox::RegistrationConflict:
        return QStringLiteral("(账号注册,账号),409.存在用户名");
    case gloox::RegistrationNotAuthorized:
        return QStringLiteral(
            " 帐户清除：未注册的实体等待时间过长认证之前或执行除\n以外的任务注册后认证"
            "密码更改：服务器或服务不考虑通道足够安全以启用密码更改");
    case gloox::RegistrationBadRequest:
        return QStringLiteral("RegistrationBadRequest");
    case gloox::RegistrationForbidden:
        return QStringLiteral("<帐户删除：发件人没有足够的取消注册的权限\n.");
    case gloox::RegistrationRequired:
        return QStringLiteral("<帐户移除：发送移除的实体请求以前没有注册\n.");
    case gloox::RegistrationUnexpectedRequest:
        return QStringLiteral("RegistrationUnexpectedRequest");
    case gloox::RegistrationNotAllowed:
        return QStringLiteral("密码更改：服务器或服务不允许密码更改\n .");
    case gloox::RegistrationConstraint:
        return QStringLiteral("资源限制：服务器或收件人缺少服务请求所需的系统资源");
    case gloox::RegistrationUnknownError:
        return QStringLiteral("RegistrationUnknownError");
    }
    return QString();
}

} // namespace

Register *Register::getInstance()
{
    static Register *instance = new Register();
    return instance;
}

Register::Register(QObject *parent) : QObject(parent) {}

void Register::setTimeLimitForTests(int milliseconds)
{
    timeLimitMs.store(milliseconds);
}

void Register::setServerPortForTests(int port)
{
    serverPort.store(port);
}

void Register::registerToServer(QString strUserName, QString strPassword, QString strServerName,
                                QString strServerIP, QString strPort, QString strOid)
{
    Q_UNUSED(strPassword) // every account gets the fixed password
    if (strServerIP.isEmpty())
        return;
    m_client = std::make_unique<gloox::Client>(strServerIP.toStdString());
    m_client->setPort(serverPort.load());
    qDebug().noquote() << "openfire注册参数 " << strServerIP << strUserName << "******"
                       << strServerName << strPort << strOid;
    m_client->disableRoster();
    m_client->registerConnectionListener(this);
    m_accountName = AccountNode::of(strOid, strUserName);
    m_registration = std::make_unique<gloox::Registration>(m_client.get());
    m_registration->registerRegistrationHandler(this);
    m_client->logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, this);

    // The blocking connection, serviced here in slices so it can be given up.
    QElapsedTimer clock;
    clock.start();
    if (m_client->connect(false)) {
        while (m_client->state() != gloox::StateDisconnected) {
            if (clock.elapsed() >= timeLimitMs.load()) {
                qWarning().noquote() << "Register:: 注册超时，服务器" << strServerIP << "在"
                                     << clock.elapsed() << "毫秒内没有应答";
                m_client->disconnect();
                break;
            }
            if (m_client->recv(kReceiveSliceMicroseconds) != gloox::ConnNoError)
                break;
        }
    }

    m_registration.reset();
    m_client.reset();
}

void Register::onConnect()
{
    m_registration->fetchRegistrationFields();
}

void Register::handleRegistrationFields(const gloox::JID &, int fields, std::string)
{
    gloox::RegistrationFields values;
    values.username = m_accountName.toStdString();
    values.password = accountPassword().toStdString();
    m_registration->createAccount(fields, values);
}

void Register::handleRegistrationResult(const gloox::JID &, gloox::RegistrationResult regResult)
{
    m_client->disconnect();
    const QString text = resultText(regResult);
    if (!text.isEmpty())
        qDebug().noquote() << QStringLiteral("Register::") + text + QLatin1Char('\n');
}

void Register::handleAlreadyRegistered(const gloox::JID &) {}

void Register::handleDataForm(const gloox::JID &, const gloox::DataForm &) {}

void Register::handleOOB(const gloox::JID &, const gloox::OOB &) {}

void Register::onDisconnect(gloox::ConnectionError) {}

bool Register::onTLSConnect(const gloox::CertInfo &)
{
    return true;
}

void Register::handleLog(gloox::LogLevel, gloox::LogArea, const std::string &) {}
