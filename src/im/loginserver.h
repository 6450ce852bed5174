// The messaging session: signs in to the XMPP server, services the stream on
// the receive worker, keeps it alive with pings on a keep-alive thread
// ("xmpp-keepalive") and replaces the client when the pings go unanswered.
// Chat and rooms hear of its clients as session listeners. Published to the
// scene as "loginServer".
#pragma once

#include "im/hearteventhandler.h"
#include "im/namedthread.h"
#include "im/receiveworker.h"
#include "im/sessionlistener.h"

#include <QObject>
#include <QProcess>
#include <QString>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/jid.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

Q_DECLARE_METATYPE(gloox::Client *)

class LoginServer : public QObject, public gloox::ConnectionListener
{
    Q_OBJECT
public:
    static LoginServer *getInstance();

    Q_INVOKABLE void loginSeverfunction(QString strUserName, QString strPasswd,
                                        QString strServerName, QString strServerIp, QString strPort,
                                        QString strOid);
    Q_INVOKABLE void reloginSever();
    Q_INVOKABLE void logoutServer();
    Q_INVOKABLE gloox::Client *getPLoginClient();
    Q_INVOKABLE void startExe(QString strExe, QString strFilePath);

    gloox::JID getJid() const;

    // At start-up, before the first sign-in: `listener` hears every client's
    // life from then on, on the receive worker.
    void addListener(SessionListener *listener);
    ReceiveWorker &receiveWorker() { return m_worker; }

    // The current client for code that may outlive a reconnection: the client
    // stays allocated while the returned handle is held.
    std::shared_ptr<gloox::Client> currentClient() const;
    // The current client while the user is signed in (a reconnection keeps
    // him signed in); null after a sign-out, so nothing joins for him then.
    std::shared_ptr<gloox::Client> signedInClient() const;

    bool isRunning() const { return m_running.load(); }
    int heartBeatTotal() const { return m_heartBeatTotal.load(); }
    int lostTotal() const { return m_lostTotal.load(); }

    // Tests shorten the 10 s keep-alive interval; the product never calls this.
    static void setKeepAliveIntervalForTests(int milliseconds);

    // gloox::ConnectionListener, called on the receive worker (or on the
    // thread that connects or disconnects)
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    void onResourceBindError(const gloox::Error *error) override;
    void onSessionCreateError(const gloox::Error *error) override;
    void onStreamEvent(gloox::StreamEvent event) override;
    bool onTLSConnect(const gloox::CertInfo &info) override;

signals:
    void sigGetConReason(QString strReason);
    void sigGetLoginTime(QString strTime, int iUserId);
    void sigGetHeartBeatCount(int iHeartBeatCount, int iloseHeartBeat);
    void sigAddReconnectionNum();

private:
    explicit LoginServer(QObject *parent = nullptr);

    struct Parameters
    {
        QString node;
        QString password;
        QString serverName;
        QString serverAddress;
        QString port;
        QString loginTime;
        QString resource;
        gloox::JID ownJid;
        int userId = 0;
    };

    void prepareAddress(Parameters &p); // installation number, login time, resource, JID
    void signIn(const Parameters &p);   // new client, connected and serviced
    void disconnectCurrent();           // ends the current stream, keeps the client
    void announceSignOut();
    void retire(const std::shared_ptr<gloox::Client> &client); // on the receive worker
    void endForQuit();
    void heartBeatThread(); // the keep-alive worker's loop
    void sleepKeepAliveInterval();

    std::vector<SessionListener *> m_listeners; // fixed at start-up

    // Sign-in and reconnection replace the client one at a time.
    std::mutex m_signInMutex;
    mutable std::mutex m_parametersMutex;
    Parameters m_parameters;

    std::atomic<bool> m_running{false};         // connected, until a sign-out
    std::atomic<bool> m_sessionWanted{false};   // signed in and not signed out
    std::atomic<bool> m_keepAliveMarker{false}; // a keep-alive worker is alive
    std::atomic<int> m_heartBeatTotal{0};
    std::atomic<int> m_lostTotal{0};
    std::mutex m_keepAliveMutex; // only for waking the keep-alive sleep early
    std::condition_variable m_keepAliveWake;
    // One handler for the life of the process: a late pong may still find it.
    HeartEventHandler m_heartHandler;

    QProcess m_process;
    NamedThread m_keepAlive;
    ReceiveWorker m_worker; // last: it ends, and retires its clients, first
};
