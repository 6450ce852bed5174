/*
 * Creates accounts on an XMPP server, one attempt at a time, on a thread of the registration's
 * own. registerToServer queues an attempt and starts the thread. work takes attempts in order, and
 * run builds a fresh client for each one, connects it and services it in 50 ms slices. The
 * callbacks then request the registration form on connect, send the account name and the fixed
 * password, and record the result and the refusal reason. These values come partly from the error
 * condition that RegistrationClient captures. Each attempt ends with sigRegisterFinished. A quit
 * or the time limit cuts an attempt short, and pending attempts are then dropped.
 */
#include "im/register.h"

#include "im/cancellabletcpconnection.h"
#include "im/messagingclient.h"
#include "im/xmppdomains.h"
#include "im/xmpptls.h"
#include "local/accountnode.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>

// The registration's client, which also notes the condition of the last
// error answer: the library tells most refusals apart from none.
class RegistrationClient : public MessagingClient
{
public:
    using MessagingClient::MessagingClient;

    void handleTag(gloox::Tag *tag) override
    {
        // The condition is recorded before the tag is passed on, so the values are in place when
        // the result handler reads them. If several stanza-namespace children appear, the last one
        // wins.
        if (tag && tag->name() == "iq" && tag->findAttribute("type") == "error") {
            if (const gloox::Tag *error = tag->findChild("error")) {
                waitType = error->findAttribute("type") == "wait";
                for (const gloox::Tag *child : error->children())
                    if (child->name() != "text" && child->xmlns() == gloox::XMLNS_XMPP_STANZAS)
                        condition = child->name();
            }
        }
        MessagingClient::handleTag(tag);
    }

    std::string condition; // of the last error answer, "" for none
    bool waitType = false; // that answer says to try again later
};

namespace {

// Why a server refused, in the scene's words for it: "no-service" for one
// that makes no accounts, "too-many" for one that makes no more from here
// for now, "" for any other answer.
QString refusalOf(gloox::RegistrationResult result, const std::string &condition, bool waitType)
{
    // For example, a Bad Request result with "policy-violation" and type "wait" gives "too-many".
    // A RegistrationNotAllowed result gives "no-service". An unknown condition with type "wait"
    // still gives "too-many".
    if (result == gloox::RegistrationSuccess || result == gloox::RegistrationConflict)
        return QString();
    if (condition == "resource-constraint" || (condition == "policy-violation" && waitType))
        return QStringLiteral("too-many");
    if (result == gloox::RegistrationNotAllowed || condition == "service-unavailable" ||
        condition == "feature-not-implemented" || condition == "not-allowed" ||
        condition == "forbidden")
        return QStringLiteral("no-service");
    return waitType ? QStringLiteral("too-many") : QString();
}

// A server that accepts the connection and then stays silent must not hold
// the registration for ever.
std::atomic<int> timeLimitMs{15000};
// These are atomics because the test setters may run on another thread while the worker reads
// them.
std::atomic<int> serverPort{-1}; // -1: the port the scene gives
constexpr int kReceiveSliceMicroseconds = 50 * 1000;
constexpr int kDefaultPort = 5222;
constexpr int kQuitWaitMilliseconds = 3000;

// The text is only logged. Success and NotAcceptable give "", so nothing is logged for them.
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
    // Created on the first call with no parent, and never deleted; the static initialization is
    // thread-safe.
    static Register *instance = new Register();
    return instance;
}

Register::Register(QObject *parent)
    : QObject(parent), m_thread(QStringLiteral("xmpp-register"), [this] { work(); })
{
    // Connects only if an application exists at the first call, so that quitting stops the thread
    // before teardown.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Register::endForQuit);
}

Register::~Register()
{
    endForQuit();
}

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
    qDebug().noquote() << "openfire注册参数 " << strServerIP << strUserName << "******"
                       << strServerName << strPort << strOid;
    Attempt attempt;
    attempt.account = AccountNode::of(strOid, strUserName);
    // An empty or blank server name falls back to a domain derived from the address.
    attempt.domain = strServerName.trimmed().isEmpty() ? XmppDomains::hostOf(strServerIP)
                                                       : strServerName.trimmed();
    attempt.host = strServerIP;
    // The session's server, on the session's port.
    attempt.port = serverPort.load() > 0 ? serverPort.load()
                   : strPort.toInt() > 0 ? strPort.toInt()
                                         : kDefaultPort;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attempts.push_back(attempt);
    // m_running is set and cleared under the same lock as the queue, so a new attempt is either
    // taken by the running loop or restarts the thread.
    if (!m_running) {
        m_running = true;
        m_thread.startAgain();
    }
    m_queued.notify_all();
}

void Register::endForQuit()
{
    // The flag cancels the TCP connection and ends the service loop in run. The dropped attempts
    // emit no signal.
    m_quitting.store(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_attempts.clear();
    }
    if (!m_thread.wait(kQuitWaitMilliseconds))
        qWarning() << "Register: the registration still runs at quit";
}

void Register::work()
{
    for (;;) {
        Attempt attempt;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_attempts.empty()) {
                m_running = false;
                return;
            }
            // The attempt is copied out so it runs without the lock, and new attempts can queue
            // meanwhile.
            attempt = m_attempts.front();
            m_attempts.pop_front();
        }
        run(attempt);
    }
}

void Register::run(const Attempt &attempt)
{
    m_client = std::make_unique<RegistrationClient>(attempt.domain.toStdString());
    m_client->setConnectionImpl(new CancellableTcpConnection(
        m_client.get(), m_client->logInstance(), attempt.host.toStdString(), attempt.port,
        [this] { return m_quitting.load(); }));
    XmppTls::secure(*m_client, attempt.domain, "Register");
    m_client->disableRoster();
    m_client->registerConnectionListener(this);
    m_accountName = attempt.account;
    // -1 means no answer yet. The signal carries it when the attempt times out or the connection
    // fails.
    m_result = -1;
    m_asked = false;
    m_refusal.clear();
    m_registration = std::make_unique<gloox::Registration>(m_client.get());
    m_registration->registerRegistrationHandler(this);
    m_client->logInstance().registerLogHandler(gloox::LogLevelDebug, gloox::LogAreaAll, this);

    // Serviced in slices, so a silent server or a quit ends it.
    QElapsedTimer clock;
    clock.start();
    // connect(false) does not block, so the loop below services the stream itself and can stop on
    // a timeout or a quit.
    if (m_client->connect(false)) {
        while (m_client->state() != gloox::StateDisconnected) {
            if (m_quitting.load() || clock.elapsed() >= timeLimitMs.load()) {
                if (!m_quitting.load())
                    qWarning().noquote() << "Register:: 注册超时，服务器" << attempt.host << "在"
                                         << clock.elapsed() << "毫秒内没有应答";
                m_client->disconnect();
                break;
            }
            if (m_client->recv(kReceiveSliceMicroseconds) != gloox::ConnNoError)
                break;
        }
    }

    // The registration is freed first, because it was built on this client.
    m_registration.reset();
    m_client.reset();
    if (!m_refusal.isEmpty())
        qWarning().noquote() << "Register:: the server refused to register" << attempt.account
                             << "on" << attempt.host << ":" << m_refusal;
    // Emitted on the registration thread, so receivers on other threads get it through Qt's queued
    // delivery.
    emit sigRegisterFinished(m_result, attempt.account, m_refusal);
}

void Register::onConnect()
{
    // m_asked lets onDisconnect tell a stream ended by the form request apart from a failed
    // connection.
    m_asked = true;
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
    m_result = int(regResult);
    m_refusal = refusalOf(regResult, m_client->condition, m_client->waitType);
    // The disconnect makes the client's state Disconnected, which ends the loop in run.
    m_client->disconnect();
    const QString text = resultText(regResult);
    if (!text.isEmpty())
        qDebug().noquote() << QStringLiteral("Register::") + text + QLatin1Char('\n');
}

void Register::handleAlreadyRegistered(const gloox::JID &) {}

void Register::handleDataForm(const gloox::JID &, const gloox::DataForm &) {}

void Register::handleOOB(const gloox::JID &, const gloox::OOB &) {}

void Register::onDisconnect(gloox::ConnectionError e)
{
    // These cases are already settled: there is a result, or the disconnect came from this code
    // after a result, a timeout or a quit.
    if (m_result >= 0 || e == gloox::ConnUserDisconnected)
        return;
    // A server without a registration service may end the stream when asked
    // for the form, as it would for any request before authentication.
    const gloox::StreamError error = m_client->streamError();
    // Such a stream error after the form request counts as a server that makes no accounts.
    if (m_asked && e == gloox::ConnStreamError &&
        (error == gloox::StreamErrorNotAuthorized || error == gloox::StreamErrorPolicyViolation ||
         error == gloox::StreamErrorUnsupportedStanzaType)) {
        m_result = int(gloox::RegistrationUnknownError);
        m_refusal = QStringLiteral("no-service");
        return;
    }
    qWarning().noquote() << "Register:: 注册连接失败, error" << int(e) << "stream error"
                         << int(error);
}

bool Register::onTLSConnect(const gloox::CertInfo &info)
{
    return XmppTls::accept(info, "Register");
}

void Register::handleLog(gloox::LogLevel, gloox::LogArea, const std::string &) {}
