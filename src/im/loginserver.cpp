#include "im/loginserver.h"

#include "im/cancellabletcpconnection.h"
#include "im/messagingclient.h"
#include "im/srvlookup.h"
#include "im/steadyclock.h"
#include "im/xmppdomains.h"
#include "im/xmpptls.h"
#include "local/accountnode.h"
#include "local/settingsfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QRandomGenerator>
#include <QTime>

#include <gloox/delayeddelivery.h>
#include <gloox/disco.h>
#include <gloox/error.h>

#include <algorithm>
#include <chrono>

namespace {

const QString kConnected = QStringLiteral("即时通讯服务连接成功");
const QString kConnectionFailed = QStringLiteral("即时通讯服务连接失败");
// Passwords never reach the log files.
const QString kPasswordMask = QStringLiteral("******");

constexpr int kPingThreshold = 4;
constexpr int kLongestRetryPauseMs = 30000;
// A reconnection that neither succeeds nor fails within this time is followed by another.
constexpr int kAttemptLimitMs = 20000;
// A server that accepted the connection has this long to bring the session
// up (or to refuse it); a silent one is left for the next address.
constexpr int kAnswerLimitMs = 8000;
// How long a quit waits for the workers to end after the sign-out.
constexpr int kQuitWaitMilliseconds = 5000;
std::atomic<int> keepAliveIntervalMs{10000};
// An acknowledgement the server owes for longer than this marks the
// connection silent: with what was sent since, it is given up and resumed.
std::atomic<int> ackLimitMs{10000};

QString connectionErrorText(gloox::ConnectionError e)
{
    switch (e) {
    case gloox::ConnNoError:
        return QStringLiteral("不是真正的错误\n一切都很好");
    case gloox::ConnStreamError:
        return QStringLiteral("发生流错误\n流已经关闭了");
    case gloox::ConnStreamVersionError:
        return QStringLiteral("输入流的版本不支持");
    case gloox::ConnStreamClosed:
        return QStringLiteral("流已关闭(由服务器关闭)");
    case gloox::ConnProxyAuthRequired:
        return QStringLiteral("HTTP和SOCKS5代理需要认证");
    case gloox::ConnProxyAuthFailed:
        return QStringLiteral("SOCKS5代理服务器身份验证失败");
    case gloox::ConnProxyNoSupportedAuth:
        return QStringLiteral("HTTP和SOCKS5代理需要一个不受支持的认证机制");
    case gloox::ConnIoError:
        return QStringLiteral("发生I/O错误");
    case gloox::ConnParseError:
        return QStringLiteral("发生xml解析错误");
    case gloox::ConnConnectionRefused:
        return QStringLiteral("服务器拒绝了连接(套接字级别)");
    case gloox::ConnDnsError:
        return QStringLiteral("解决服务器的主机名失败了");
    case gloox::ConnOutOfMemory:
        return QStringLiteral("内存不足");
    case gloox::ConnNoSupportedAuth:
        return QStringLiteral("认证机制的服务器提供了不支持或服务器没有提供认证机制在所有");
    case gloox::ConnTlsFailed:
        return QStringLiteral("无法验证服务器的证书或TLS握手没有成功完成");
    case gloox::ConnTlsNotAvailable:
        return QStringLiteral("服务器没有提供TLS，而它被设置为必需的，或者TLS没有编译");
    case gloox::ConnCompressionFailed:
        return QStringLiteral("谈判/初始化压缩失败");
    case gloox::ConnAuthenticationFailed:
        return QStringLiteral("身份验证失败\n用户名/密码错误或帐户不存在");
    case gloox::ConnUserDisconnected:
        return QStringLiteral("用户(或更高级别的协议)请求断开连接");
    case gloox::ConnNotConnected:
        return QStringLiteral("有没有有效的连接");
    }
    return QString();
}

QString resourceBindErrorText(const gloox::Error *error)
{
    switch (error ? error->error() : gloox::StanzaErrorUndefined) {
    case gloox::StanzaErrorBadRequest:
        return QStringLiteral("资源标识符无法处理");
    case gloox::StanzaErrorNotAllowed:
        return QStringLiteral("客户端不允许绑定资源");
    case gloox::StanzaErrorConflict:
        return QStringLiteral("资源标识符正在使用中");
    default:
        return QStringLiteral("发生未知错误");
    }
}

QString sessionCreateErrorText(const gloox::Error *error)
{
    switch (error ? error->error() : gloox::StanzaErrorUndefined) {
    case gloox::StanzaErrorInternalServerError:
        return QStringLiteral("内部服务器错误");
    case gloox::StanzaErrorForbidden:
        return QStringLiteral("用户名或资源不允许创建会话");
    case gloox::StanzaErrorConflict:
        return QStringLiteral("服务器通知新请求的资源会话");
    default:
        return QStringLiteral("发生未知错误");
    }
}

QString streamEventText(gloox::StreamEvent event)
{
    switch (event) {
    case gloox::StreamEventConnecting:
        return QStringLiteral("客户端即将启动连接");
    case gloox::StreamEventEncryption:
        return QStringLiteral("客户端即将谈判加密");
    case gloox::StreamEventCompression:
        return QStringLiteral("客户端即将协商压缩");
    case gloox::StreamEventAuthentication:
        return QStringLiteral("客户端即将进行身份验证");
    case gloox::StreamEventSessionInit:
        return QStringLiteral("客户端即将创建一个会话");
    case gloox::StreamEventResourceBinding:
        return QStringLiteral("客户端即将绑定资源到流");
    case gloox::StreamEventSMEnable:
        return QStringLiteral("客户端即将请求流管理");
    case gloox::StreamEventSMResume:
        return QStringLiteral("客户端即将通过流管理请求恢复");
    case gloox::StreamEventSMResumed:
        return QStringLiteral("流已成功通过流管理恢复");
    case gloox::StreamEventSMEnableFailed:
        return QStringLiteral("尝试启用流管理失败,这并不重要");
    case gloox::StreamEventSMResumeFailed:
        return QStringLiteral("尝试通过Stream Management恢复中止的会话失败,这并不重要");
    case gloox::StreamEventSessionCreation:
        return QString();
    case gloox::StreamEventRoster:
        return QStringLiteral("客户即将登录登记簿");
    case gloox::StreamEventFinished:
        return QStringLiteral("登录阶段完成");
    }
    return QString();
}

QString installationNumber()
{
    QString number = SettingsFile::read(QStringLiteral("IMLogin"), QStringLiteral("IMLoginNumber"));
    if (!number.isEmpty())
        return number;
    QRandomGenerator generator(quint32(QTime(0, 0).secsTo(QTime::currentTime())));
    for (int i = 0; i < 8; ++i)
        number += QString::number(generator.bounded(10));
    SettingsFile::write(QStringLiteral("IMLogin"), QStringLiteral("IMLoginNumber"), number);
    return number;
}

} // namespace

LoginServer *LoginServer::getInstance()
{
    static LoginServer *instance = new LoginServer();
    return instance;
}

LoginServer::LoginServer(QObject *parent)
    : QObject(parent), m_keepAlive(QStringLiteral("xmpp-keepalive"), [this] { heartBeatThread(); }),
      m_worker([this](const std::shared_ptr<gloox::Client> &client) { retire(client); })
{
    qRegisterMetaType<gloox::Client *>();
    // The workers log and signal through Qt: they end before the application
    // does, at its quit, or at the latest when it is destroyed.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &LoginServer::endForQuit);
    qAddPostRoutine([] { LoginServer::getInstance()->endForQuit(); });
}

void LoginServer::addListener(SessionListener *listener)
{
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void LoginServer::setKeepAliveIntervalForTests(int milliseconds)
{
    keepAliveIntervalMs.store(milliseconds);
}

void LoginServer::setAckLimitForTests(int milliseconds)
{
    ackLimitMs.store(milliseconds);
}

int LoginServer::retryPauseMilliseconds(int attempt, double jitter)
{
    if (attempt <= 0)
        return 0;
    const int base = std::min(kLongestRetryPauseMs, 1000 << std::min(attempt - 1, 5));
    // Clients that lost the server together do not all return in the same second.
    const double spread = std::max(-1.0, std::min(1.0, jitter)) * 0.2;
    return int(base * (1.0 + spread));
}

void LoginServer::loginSeverfunction(QString strUserName, QString strPasswd, QString strServerName,
                                     QString strServerIp, QString strPort, QString strOid)
{
    if (strServerIp.isEmpty())
        return;
    std::lock_guard<std::mutex> signInLock(m_signInMutex);

    Parameters p;
    p.node = AccountNode::of(strOid, strUserName);
    qDebug().noquote() << "登录参数" << strOid << strUserName << kPasswordMask << strServerName
                       << strServerIp << strPort;
    p.password = strPasswd;
    // The address is only where to connect; the account keeps its domain,
    // which the server's certificate must name.
    p.domain = strServerName.trimmed().isEmpty() ? XmppDomains::hostOf(strServerIp)
                                                 : strServerName.trimmed();
    p.serverAddress = strServerIp;
    p.port = strPort;
    p.addresses = ServerList::of(strServerIp, strPort, ServerList::setting());
    prepareAddress(p);
    p.userId = strUserName.toInt();
    QString previousNode;
    {
        std::lock_guard<std::mutex> lock(m_parametersMutex);
        previousNode = m_parameters.node;
        m_parameters = p;
    }
    m_connectedOnce.store(false);
    m_failedAttempts.store(0);
    m_addressIndex.store(0);
    m_untriedInRound.store(int(p.addresses.size()) - 1);
    m_publishedAsked.store(false);
    m_retryAtMs.store(-1);
    m_sessionWanted.store(true);
    signIn(p, m_generation.load());
    // Another account signed in without a sign-out first: to the listeners
    // the previous one signed out, once they know the new client.
    if (!previousNode.isEmpty() && previousNode != p.node)
        announceSignOut();
    qDebug().noquote() << "请求登录完成操作";
}

void LoginServer::prepareAddress(Parameters &p)
{
    const QString number = installationNumber();
    p.loginTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    p.resource = QStringLiteral("PC") + number;
    gloox::JID jid((p.node + QLatin1Char('@') + p.domain).toStdString());
    jid.setResource(p.resource.toStdString());
    p.ownJid = jid;
}

void LoginServer::signIn(const Parameters &p, unsigned generation)
{
    auto session = std::make_shared<MessagingClient>(p.ownJid, p.password.toStdString());
    session->setAckListener(this);
    // The server keeps the session for a while when the connection breaks,
    // and what either side sent meanwhile is sent again once it resumes.
    session->setStreamManagement(true, true);
    std::shared_ptr<gloox::Client> client = session;
    client->setPresence(gloox::Presence::Available, 1);
    // Room history carries a delay mark that the rooms look for.
    client->registerStanzaExtension(new gloox::DelayedDelivery());
    // Listening before connecting, so a refused connection is reported too.
    client->registerConnectionListener(this);
    client->disco()->setVersion("client", gloox::GLOOX_VERSION, "Windows");
    client->disco()->setIdentity("client", "bot");
    client->disco()->addFeature(gloox::XMLNS_CHAT_STATES);
    // The listeners take the client on the worker, before its stream is read;
    // the connection is made there too, so nothing here waits for the network.
    std::shared_ptr<gloox::Client> attached = client;
    m_worker.service(std::move(client), [this, attached, p, generation] {
        for (SessionListener *listener : m_listeners)
            listener->clientAttached(attached);
        connectOnWorker(*attached, p, generation);
    });
}

void LoginServer::resume(const std::shared_ptr<gloox::Client> &client, const Parameters &p,
                         unsigned generation)
{
    m_worker.service(client, [this, client, p, generation] {
        if (client->state() != gloox::StateDisconnected) {
            // Silent, not broken: it ends here, and the session stays for the
            // resumption. No retry is due for this end.
            m_replacingConnection = true;
            MessagingClient::breakOff(*client, "LoginServer:", "a silent connection is given up");
            for (int round = 0; round < 100 && client->state() != gloox::StateDisconnected; ++round)
                client->recv(0);
            m_replacingConnection = false;
            if (client->state() != gloox::StateDisconnected) {
                client->disconnect(); // the next reconnection starts a new session
                return;
            }
        }
        client->setPassword(p.password.toStdString()); // it may have been renewed
        connectOnWorker(*client, p, generation);
    });
}

void LoginServer::connectOnWorker(gloox::Client &client, const Parameters &p, unsigned generation)
{
    if (m_generation.load() != generation)
        return; // signed out before the connection began
    {
        std::lock_guard<std::mutex> lock(m_problemMutex);
        m_problem.clear();
    }
    m_attemptUp.store(false);
    if (p.addresses.empty())
        return; // never signed in with an address
    const ServerAddress &address = p.addresses[m_addressIndex.load() % p.addresses.size()];
    if (p.addresses.size() > 1)
        qDebug().noquote() << "LoginServer: connecting to" << address.host << address.port;
    client.setConnectionImpl(new CancellableTcpConnection(
        &client, client.logInstance(), address.host.toStdString(), address.port,
        [this, generation] { return m_generation.load() != generation; }));
    XmppTls::secure(client, p.domain, "LoginServer", [this](const QString &problem) {
        std::lock_guard<std::mutex> lock(m_problemMutex);
        m_problem = problem;
    });
    client.connect(false);
    if (client.state() == gloox::StateDisconnected)
        return; // reported already
    const unsigned attempt = ++m_attempts;
    std::weak_ptr<gloox::Client> watched = m_worker.handleOf(&client);
    m_worker.postAfter(kAnswerLimitMs, [this, attempt, watched, address] {
        std::shared_ptr<gloox::Client> silent = watched.lock();
        if (!silent || m_attempts.load() != attempt || m_attemptUp.load() ||
            silent->state() == gloox::StateDisconnected)
            return;
        qWarning().noquote() << "LoginServer:" << address.host << address.port
                             << "did not answer within" << kAnswerLimitMs << "ms";
        MessagingClient::breakOff(*silent, "LoginServer:", "a silent server is given up");
    });
}

void LoginServer::reloginSever()
{
    reconnect(m_generation.load(), true);
}

void LoginServer::reconnect(unsigned generation, bool fresh)
{
    std::lock_guard<std::mutex> signInLock(m_signInMutex);
    // A sign-out since the caller decided to reconnect wins.
    if (generation != m_generation.load() || !m_sessionWanted.load())
        return;
    std::shared_ptr<gloox::Client> current = m_worker.current();
    const bool resumable =
        !fresh && current && static_cast<MessagingClient *>(current.get())->resumable();
    if (!resumable)
        disconnectCurrent();
    m_running.store(false);
    Parameters p;
    {
        std::lock_guard<std::mutex> lock(m_parametersMutex);
        p = m_parameters;
    }
    if (p.serverAddress.isEmpty())
        return; // never signed in: nothing to sign in again with
    prepareAddress(p);
    {
        // Only what was prepared: the address list may have grown meanwhile.
        std::lock_guard<std::mutex> lock(m_parametersMutex);
        m_parameters.loginTime = p.loginTime;
        m_parameters.resource = p.resource;
        m_parameters.ownJid = p.ownJid;
    }
    const QString full = QString::fromStdString(p.ownJid.full());
    qDebug().noquote() << "发送心跳包总数";
    qDebug().noquote() << "发送心跳包总数1" << full << kPasswordMask << p.port;
    qDebug().noquote() << "发送心跳包总数2" << full << kPasswordMask << p.port;
    if (resumable) {
        qDebug().noquote() << "LoginServer: resuming the session";
        resume(current, p, generation);
        return;
    }
    signIn(p, generation);
}

void LoginServer::logoutServer()
{
    {
        std::lock_guard<std::mutex> signInLock(m_signInMutex);
        ++m_generation;
        m_sessionWanted.store(false);
        m_retryAtMs.store(-1);
    }
    wakeKeepAlive();
    // The rooms belong to this user: the next one to sign in must not find
    // them listed. They leave while the stream is still up.
    announceSignOut();
    disconnectCurrent();
    m_worker.endWhenIdle();
}

void LoginServer::reconnectNow()
{
    if (!m_sessionWanted.load() || m_running.load())
        return;
    qDebug().noquote() << "LoginServer: reconnection asked for by the user";
    m_failedAttempts.store(0);
    m_retryAtMs.store(steadyMs());
    if (m_keepAliveMarker.load()) {
        wakeKeepAlive();
        return;
    }
    // No keep-alive worker yet (the first connection never came up): at once here.
    m_retryAtMs.store(-1);
    reloginSever();
    emit sigAddReconnectionNum();
}

void LoginServer::renewPassword(QString strPasswd)
{
    {
        std::lock_guard<std::mutex> lock(m_parametersMutex);
        m_parameters.password = strPasswd;
    }
    reconnectNow();
}

void LoginServer::wakeKeepAlive()
{
    std::lock_guard<std::mutex> lock(m_keepAliveMutex);
    ++m_keepAliveWakes;
    m_keepAliveWake.notify_all();
}

void LoginServer::announceSignOut()
{
    m_worker.post([this] {
        for (SessionListener *listener : m_listeners)
            listener->signedOut();
    });
}

void LoginServer::endForQuit()
{
    logoutServer();
    if (!m_worker.waitForEnd(kQuitWaitMilliseconds) || !m_keepAlive.wait(kQuitWaitMilliseconds))
        qWarning() << "LoginServer: a messaging worker still runs at quit";
}

void LoginServer::disconnectCurrent()
{
    m_running.store(false);
    std::shared_ptr<gloox::Client> client = m_worker.current();
    if (!client)
        return;
    // The worker is inside the client's receive call: it ends the stream itself.
    m_worker.post([client] { static_cast<MessagingClient *>(client.get())->close(); });
}

gloox::Client *LoginServer::getPLoginClient()
{
    return m_worker.currentPointer();
}

std::shared_ptr<gloox::Client> LoginServer::currentClient() const
{
    return m_worker.current();
}

std::shared_ptr<gloox::Client> LoginServer::signedInClient() const
{
    std::shared_ptr<gloox::Client> client = m_worker.current();
    return m_sessionWanted.load() ? client : nullptr;
}

gloox::JID LoginServer::getJid() const
{
    std::lock_guard<std::mutex> lock(m_parametersMutex);
    return m_parameters.ownJid;
}

void LoginServer::startExe(QString strExe, QString strFilePath)
{
    m_process.start(strExe, QStringList{strFilePath}, QIODevice::ReadWrite);
}

void LoginServer::retire(const std::shared_ptr<gloox::Client> &client)
{
    auto *session = static_cast<MessagingClient *>(client.get());
    session->close();
    client->removeConnectionListener(this);
    // Its session ends with it: what the server never acknowledged goes again on the next.
    const QStringList unacknowledged = session->takeUnacknowledged();
    session->setAckListener(nullptr);
    if (!unacknowledged.isEmpty()) {
        qDebug().noquote() << "LoginServer:" << unacknowledged.size()
                           << "messages were not acknowledged in the session that ended";
        emit sigMessagesNotSent(unacknowledged);
    }
    // What chat and rooms made on this client goes before the client does.
    for (SessionListener *listener : m_listeners)
        listener->clientRetired(client.get());
}

void LoginServer::onConnect()
{
    gloox::Client *serviced = m_worker.servicedClient();
    if (!m_sessionWanted.load()) {
        // Begun before a sign-out, up after it: closed, and nobody hears of it.
        qDebug().noquote() << "LoginServer: a connection that came up after the sign-out is closed";
        if (std::shared_ptr<gloox::Client> client = m_worker.handleOf(serviced))
            m_worker.post([client] { client->disconnect(); });
        return;
    }
    int userId;
    QString loginTime;
    {
        std::lock_guard<std::mutex> lock(m_parametersMutex);
        userId = m_parameters.userId;
        loginTime = m_parameters.loginTime;
    }
    qDebug().noquote() << "openfire登录成功" << userId;
    if (auto *session = static_cast<MessagingClient *>(serviced)) {
        session->setReady();
        if (session->resumed())
            qDebug().noquote() << "LoginServer: the session was resumed";
    }
    qDebug().noquote() << "请求登录操作响应结果-登录成功";
    m_connectedOnce.store(true);
    m_failedAttempts.store(0);
    m_retryAtMs.store(-1);
    m_attemptUp.store(true);
    m_parserRestarted.store(false);
    m_untriedInRound.store(addressCount() - 1);
    m_running.store(true);
    emit sigGetConReason(kConnected);
    emit sigGetLoginTime(loginTime, userId);
    if (std::shared_ptr<gloox::Client> client = m_worker.handleOf(serviced)) {
        for (SessionListener *listener : m_listeners)
            listener->clientConnected(client);
    }
    if (!m_keepAliveMarker.exchange(true))
        m_keepAlive.startAgain();
    else
        wakeKeepAlive();
}

int LoginServer::addressCount() const
{
    std::lock_guard<std::mutex> lock(m_parametersMutex);
    return int(m_parameters.addresses.size());
}

int LoginServer::addPublishedServers()
{
    if (m_publishedAsked.exchange(true))
        return 0;
    QString domain;
    {
        std::lock_guard<std::mutex> lock(m_parametersMutex);
        domain = m_parameters.domain;
    }
    const std::vector<ServerAddress> published = SrvLookup::clientServers(domain);
    std::lock_guard<std::mutex> lock(m_parametersMutex);
    std::vector<ServerAddress> &addresses = m_parameters.addresses;
    const size_t before = addresses.size();
    for (const ServerAddress &address : published)
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    return int(addresses.size() - before);
}

bool LoginServer::tryNextAddress(unsigned generation)
{
    if (m_untriedInRound.fetch_sub(1) <= 0) {
        const int listed = addressCount();
        const int added = addPublishedServers();
        if (added == 0) {
            m_untriedInRound.store(listed - 1); // the next round, after the pause
            return false;
        }
        // On to the first of the new ones.
        m_untriedInRound.store(added - 1);
        m_addressIndex.store(unsigned(listed - 1));
    }
    ++m_addressIndex;
    qDebug().noquote() << "LoginServer: the next server address is tried at once";
    if (m_connectedOnce.load()) {
        m_retryAtMs.store(steadyMs());
        wakeKeepAlive();
    } else {
        // No keep-alive yet at the first sign-in: from here.
        m_worker.post([this, generation] { reconnect(generation, true); });
    }
    return true;
}

void LoginServer::onDisconnect(gloox::ConnectionError e)
{
    const bool current = m_worker.servicedClient() == m_worker.currentPointer();
    const bool wasUp = current && m_attemptUp.exchange(false);
    if (current)
        m_running.store(false);
    // A server that went away: the reconnection starts with the next one.
    if (wasUp && addressCount() > 1)
        ++m_addressIndex;
    // A password or a certificate that failed fails again; everything else
    // (the server went away, the network broke) is tried again.
    const bool worthRetrying = e != gloox::ConnUserDisconnected &&
                               e != gloox::ConnAuthenticationFailed && e != gloox::ConnTlsFailed &&
                               e != gloox::ConnTlsNotAvailable;
    // A connection cut in the middle of a stanza leaves the library's parser
    // inside it (the client is the same across connections): the next
    // stream's first bytes fail to parse, and the parser starts afresh. That
    // attempt is made again at once, once, before anyone hears of it.
    if (current && !wasUp && e == gloox::ConnParseError && !m_replacingConnection &&
        m_sessionWanted.load() && m_connectedOnce.load() && !m_parserRestarted.exchange(true)) {
        qDebug().noquote()
            << "LoginServer: the parser was left in the stream before; again at once";
        m_retryAtMs.store(steadyMs());
        wakeKeepAlive();
        return;
    }
    // An address that could not be reached: the next, before anyone hears of it.
    if (current && !wasUp && worthRetrying && !m_replacingConnection && m_sessionWanted.load() &&
        tryNextAddress(m_generation.load()))
        return;
    qDebug().noquote() << "登录结果响应结果-登录失败";
    QString problem;
    {
        std::lock_guard<std::mutex> lock(m_problemMutex);
        problem = m_problem;
    }
    if (problem.isEmpty() && e == gloox::ConnTlsNotAvailable)
        problem = XmppTls::noTlsText();
    else if (problem.isEmpty() && e == gloox::ConnAuthenticationFailed)
        problem = QStringLiteral("即时通讯服务器拒绝了密码（账号不存在或密码错误）");
    if (current && !problem.isEmpty())
        emit sigConnectionProblem(problem);
    if (current && e == gloox::ConnAuthenticationFailed) {
        qWarning().noquote() << "LoginServer: the server refused the password of"
                             << QString::fromStdString(getJid().bare());
        emit sigAuthenticationRefused();
    }
    emit sigGetConReason(kConnectionFailed);
    const QString prefix = e == gloox::ConnNoError
                               ? QStringLiteral("LoginServer::onlResourceBindError ")
                               : QStringLiteral("LoginServer::onResourceBindError ");
    qDebug().noquote() << prefix + connectionErrorText(e) + QLatin1Char('\n');
    if (m_replacingConnection)
        return; // a silent connection given up: the resumption follows at once
    const auto *session = static_cast<MessagingClient *>(m_worker.servicedClient());
    if (current && session && session->resumptionRefused())
        m_failedAttempts.store(0); // the server is back: a new session at once
    if (current && worthRetrying && m_sessionWanted.load() && m_connectedOnce.load())
        scheduleRetry();
}

void LoginServer::acknowledged(const QStringList &uuids)
{
    emit sigMessagesAcknowledged(uuids);
}

void LoginServer::notSent(const QStringList &uuids)
{
    qDebug().noquote() << "LoginServer:" << uuids.size() << "messages found no connection";
    emit sigMessagesNotSent(uuids);
}

void LoginServer::ackAsked()
{
    wakeKeepAlive(); // its next look at the connection is due when the answer is
}

void LoginServer::scheduleRetry()
{
    const int attempt = m_failedAttempts.fetch_add(1);
    const double jitter = QRandomGenerator::global()->generateDouble() * 2.0 - 1.0;
    const int pause = retryPauseMilliseconds(attempt, jitter);
    qDebug().noquote() << "LoginServer: reconnecting in" << pause << "ms";
    m_retryAtMs.store(steadyMs() + pause);
    wakeKeepAlive();
}

void LoginServer::onResourceBindError(const gloox::Error *error)
{
    qDebug().noquote() << "LoginServer 资源绑定错误";
    qDebug().noquote() << "登录结果响应结果-登录失败";
    emit sigGetConReason(kConnectionFailed);
    qDebug().noquote() << QStringLiteral("LoginServer::onResourceBindError: ") +
                              resourceBindErrorText(error) + QStringLiteral("\n.");
}

void LoginServer::onSessionCreateError(const gloox::Error *error)
{
    qDebug().noquote() << "LoginServer SessionCreateError:";
    qDebug().noquote() << QStringLiteral("LoginServer::onSessionCreateError: ") +
                              sessionCreateErrorText(error) + QStringLiteral("\n.");
}

void LoginServer::onStreamEvent(gloox::StreamEvent event)
{
    qDebug().noquote() << "LoginServer onTLSConnect:";
    const QString text = streamEventText(event);
    if (!text.isEmpty())
        qDebug().noquote() << QStringLiteral("LoginServer::onStreamEvent: ") + text +
                                  QLatin1Char('.');
}

bool LoginServer::onTLSConnect(const gloox::CertInfo &info)
{
    if (XmppTls::accept(info, "LoginServer"))
        return true;
    std::lock_guard<std::mutex> lock(m_problemMutex);
    m_problem = XmppTls::refusalText(info.status);
    return false;
}

void LoginServer::sleepUntil(std::chrono::steady_clock::time_point deadline, unsigned seen)
{
    std::unique_lock<std::mutex> lock(m_keepAliveMutex);
    m_keepAliveWake.wait_until(lock, deadline, [this, seen] {
        return !m_sessionWanted.load() || m_keepAliveWakes.load() != seen;
    });
}

void LoginServer::giveUpConnection(int lostPings)
{
    const int total = ++m_heartBeatTotal;
    const int lost = (m_lostTotal += lostPings);
    qDebug().noquote() << "发送心跳包总数" << total;
    qDebug().noquote() << "发送心跳包丢失数" << lost;
    qDebug().noquote() << "发送心跳包丢iBeatCount数" << lostPings;
    m_heartHandler.resetPendingPings();
    // Should the connection's end never be reported, a reconnection comes anyway.
    m_retryAtMs.store(steadyMs() + kAttemptLimitMs);
    m_running.store(false);
    if (std::shared_ptr<gloox::Client> client = currentClient()) {
        // Broken off, not closed: the server keeps the session to resume.
        m_worker.post([client] {
            if (client->state() != gloox::StateDisconnected)
                MessagingClient::breakOff(*client, "LoginServer:", "the server went silent");
        });
    }
    emit sigAddReconnectionNum();
    emit sigGetHeartBeatCount(total, lost);
}

void LoginServer::heartBeatThread()
{
    if (!m_worker.currentPointer()) {
        m_keepAliveMarker.store(false);
        return;
    }
    m_heartHandler.resetPendingPings();
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextPing = Clock::now();
    for (;;) {
        // Rounds go on through reconnections, however long they take, until a sign-out.
        while (m_sessionWanted.load()) {
            // Counted before anything is looked at: a wake-up while this round
            // decides how long to sleep cuts that sleep short.
            const unsigned seen = m_keepAliveWakes.load();
            const unsigned generation = m_generation.load();
            const Clock::time_point now = Clock::now();
            if (!m_running.load()) {
                // Disconnected: the next reconnection is due at its time.
                const qint64 due = m_retryAtMs.load();
                if (due >= 0 && steadyMs() >= due) {
                    // Should this attempt hang without an answer, another follows.
                    m_retryAtMs.store(steadyMs() + kAttemptLimitMs);
                    reconnect(generation, false);
                    emit sigAddReconnectionNum();
                    m_heartHandler.resetPendingPings();
                    nextPing = Clock::now();
                    continue;
                }
                sleepUntil(due >= 0 ? now + std::chrono::milliseconds(due - steadyMs())
                                    : now + std::chrono::milliseconds(keepAliveIntervalMs.load()),
                           seen);
                continue;
            }
            std::shared_ptr<gloox::Client> client = currentClient();
            const qint64 askedAt =
                client ? static_cast<MessagingClient *>(client.get())->ackAskedAtMs() : -1;
            const int pending = m_heartHandler.pendingPings();
            if (askedAt >= 0 && steadyMs() - askedAt >= ackLimitMs.load()) {
                qWarning().noquote() << "LoginServer: the server acknowledged nothing for"
                                     << steadyMs() - askedAt << "ms";
                giveUpConnection(std::max(1, pending));
                continue;
            }
            if (now >= nextPing) {
                if (pending >= kPingThreshold) {
                    giveUpConnection(pending); // a server that answers no acknowledgements
                    continue;
                }
                const std::string domain = getJid().server();
                HeartEventHandler *handler = &m_heartHandler;
                if (client)
                    m_worker.run([client, domain, handler] {
                        auto *session = static_cast<MessagingClient *>(client.get());
                        if (!session->ready())
                            return; // the connection ended since
                        client->xmppPing(gloox::JID(domain), handler);
                        session->askAck();
                    });
                m_heartHandler.increaceHeartBeatCount();
                const int total = ++m_heartBeatTotal;
                emit sigGetHeartBeatCount(total, m_lostTotal.load());
                nextPing = now + std::chrono::milliseconds(keepAliveIntervalMs.load());
            }
            Clock::time_point wakeAt = nextPing;
            if (askedAt >= 0)
                wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(
                                                    askedAt + ackLimitMs.load() - steadyMs()));
            sleepUntil(wakeAt, seen);
        }
        m_keepAliveMarker.store(false);
        // A sign-in that came while this worker was leaving relies on it.
        if (!m_sessionWanted.load() || m_keepAliveMarker.exchange(true))
            break;
    }
}
