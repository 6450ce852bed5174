// The messaging session: signs in to the XMPP server over verified TLS,
// connects and services the stream on the receive worker, keeps it alive with
// pings on a keep-alive thread ("xmpp-keepalive"), which also reconnects: at
// once when the connection breaks, then after growing pauses, and when the
// pings or the server's acknowledgements do not come. A reconnection resumes
// the session on the same client when the server still keeps it (stream
// management), so nothing sent either way is lost; otherwise a new client
// starts a new session. A sign-out discards every connection begun before
// it. Chat and rooms hear of its clients as session listeners. Published to
// the scene as "loginServer".
#pragma once

#include "im/hearteventhandler.h"
#include "im/messagingclient.h"
#include "im/namedthread.h"
#include "im/receiveworker.h"
#include "im/serverlist.h"
#include "im/sessionlistener.h"

#include <QObject>
#include <QProcess>
#include <QString>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/jid.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

Q_DECLARE_METATYPE(gloox::Client *)

class LoginServer : public QObject,
                    public gloox::ConnectionListener,
                    public MessagingClient::AckListener
{
    Q_OBJECT
public:
    static LoginServer *getInstance();

    Q_INVOKABLE void loginSeverfunction(QString strUserName, QString strPasswd,
                                        QString strServerName, QString strServerIp, QString strPort,
                                        QString strOid);
    // Signs in again with a new session, in place of the current one.
    Q_INVOKABLE void reloginSever();
    Q_INVOKABLE void logoutServer();
    // Signs out and waits, a few seconds at most, for the messaging workers to
    // end: the program's quit, and the end of a test that signed in.
    void endForQuit();
    // The user asks for a reconnection now, instead of after the current pause.
    Q_INVOKABLE void reconnectNow();
    // A fresh password (the OA server's messaging token) for the connections
    // that follow; a session the server refused comes back with it at once.
    Q_INVOKABLE void renewPassword(QString strPasswd);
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

    // Tests shorten the 10 s keep-alive interval and the 10 s the server
    // has to acknowledge; the product never calls these.
    static void setKeepAliveIntervalForTests(int milliseconds);
    static void setAckLimitForTests(int milliseconds);
    // The pause before the n-th reconnection after a broken connection (n from
    // 0): none, then 1, 2, 4 ... 30 s, each with up to a fifth more or less.
    static int retryPauseMilliseconds(int attempt, double jitter);

    // gloox::ConnectionListener, called on the receive worker (or on the
    // thread that connects or disconnects)
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    void onResourceBindError(const gloox::Error *error) override;
    void onSessionCreateError(const gloox::Error *error) override;
    void onStreamEvent(gloox::StreamEvent event) override;
    bool onTLSConnect(const gloox::CertInfo &info) override;

    // MessagingClient::AckListener, on the receive worker
    void acknowledged(const QStringList &uuids) override;
    void notSent(const QStringList &uuids) override;
    void ackAsked() override;

signals:
    void sigGetConReason(QString strReason);
    void sigGetLoginTime(QString strTime, int iUserId);
    void sigGetHeartBeatCount(int iHeartBeatCount, int iloseHeartBeat);
    void sigAddReconnectionNum();
    // Why the connection just failed, in the user's words, when it is known
    // (the certificate, the encryption, the password); before the failure's
    // sigGetConReason.
    void sigConnectionProblem(QString strProblem);
    // The server refused the password; sent just before the connection's end
    // is reported through sigGetConReason.
    void sigAuthenticationRefused();
    // The server has the messages (by uuid) sent with
    // MessagingClient::expectAck: they are "sent".
    void sigMessagesAcknowledged(QStringList uuids);
    // These messages did not reach the server, or may not have: they were
    // sent while the connection was down, or on a session that ended before
    // the server acknowledged them. They are for sending again on the next
    // connection (receivers drop what they already have, by uuid).
    void sigMessagesNotSent(QStringList uuids);

private:
    explicit LoginServer(QObject *parent = nullptr);

    struct Parameters
    {
        QString node;
        QString password;
        QString domain; // of the account's address, and of the server's certificate
        QString serverAddress;
        QString port;
        std::vector<ServerAddress> addresses; // the given one first, then [IM] servers
        QString loginTime;
        QString resource;
        gloox::JID ownJid;
        int userId = 0;
    };

    void prepareAddress(Parameters &p); // installation number, login time, resource, JID
    // A new client, connected and serviced on the worker; nothing when a
    // sign-out came after `generation` was read.
    void signIn(const Parameters &p, unsigned generation);
    // The current client connects again to resume its session.
    void resume(const std::shared_ptr<gloox::Client> &client, const Parameters &p,
                unsigned generation);
    // On the worker: `client` opens a connection for `p`.
    void connectOnWorker(gloox::Client &client, const Parameters &p, unsigned generation);
    // Connects again: resuming the session when the server keeps it, unless
    // `fresh` asks for a new one.
    void reconnect(unsigned generation, bool fresh);
    // Gives the current connection up as silent; the session may resume.
    void giveUpConnection(int lostPings);
    // After an attempt that failed: true when another address of the list
    // is still untried in this round, which is tried at once. When the list
    // is through, the servers the domain publishes in DNS join it, once a
    // sign-in.
    bool tryNextAddress(unsigned generation);
    int addressCount() const;
    // Adds the domain's published servers not listed yet; their count.
    int addPublishedServers();
    void scheduleRetry();
    void wakeKeepAlive();
    void disconnectCurrent(); // ends the current stream, keeps the client
    void announceSignOut();
    void retire(const std::shared_ptr<gloox::Client> &client); // on the receive worker
    void heartBeatThread();                                    // the keep-alive worker's loop
    // Until `deadline`, a sign-out, or a wake-up since the count was `seen`.
    void sleepUntil(std::chrono::steady_clock::time_point deadline, unsigned seen);

    std::vector<SessionListener *> m_listeners; // fixed at start-up

    // Sign-in and reconnection replace the client one at a time.
    std::mutex m_signInMutex;
    mutable std::mutex m_parametersMutex;
    Parameters m_parameters;

    std::atomic<bool> m_running{false};         // connected, until a sign-out
    std::atomic<bool> m_sessionWanted{false};   // signed in and not signed out
    std::atomic<bool> m_keepAliveMarker{false}; // a keep-alive worker is alive
    // Raised by every sign-out: a connection begun under an older value is
    // given up, and one that came up anyway is closed unannounced.
    std::atomic<unsigned> m_generation{0};
    std::atomic<bool> m_connectedOnce{false}; // since the last sign-in
    std::mutex m_problemMutex;                // guards m_problem
    QString m_problem;                    // what the TLS layer found wrong in the current attempt
    std::atomic<int> m_failedAttempts{0}; // reconnections since the last success
    std::atomic<unsigned> m_addressIndex{0}; // the address the next attempt goes to
    std::atomic<int> m_untriedInRound{0};    // addresses left before a pause
    std::atomic<bool> m_attemptUp{false};    // the current attempt came up
    std::atomic<bool> m_parserRestarted{
        false};                          // a parse error at an attempt's start was tried again
    std::atomic<unsigned> m_attempts{0}; // connections begun, to tell them apart
    std::atomic<bool> m_publishedAsked{false}; // DNS was asked in this sign-in
    // On the worker, while a silent connection ends before it is resumed: no
    // retry is scheduled for that end.
    bool m_replacingConnection = false;
    std::atomic<qint64> m_retryAtMs{-1}; // steady-clock time of the next one, -1: none
    std::atomic<unsigned> m_keepAliveWakes{0};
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
