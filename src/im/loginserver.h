// The messaging session: signs in to the XMPP server, services the stream on a
// receive worker, keeps it alive with pings on a keep-alive worker and replaces
// the client when the pings go unanswered. Published to the scene as "loginServer".
#pragma once

#include "im/hearteventhandler.h"

#include <QObject>
#include <QProcess>
#include <QString>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/jid.h>

#include <atomic>
#include <condition_variable>
#include <functional>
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

    // The web-window-closed flag of the platform windows; only kept here.
    bool platformWindowClosed() const { return m_platformWindowClosed.load(); }
    void setPlatformWindowClosed(bool closed) { m_platformWindowClosed.store(closed); }

    // The current client for code that may outlive a reconnection: the client
    // stays allocated while the returned handle is held.
    std::shared_ptr<gloox::Client> currentClient() const;
    // The current client while the user is signed in (a reconnection keeps
    // him signed in); null after a sign-out, so nothing joins for him then.
    std::shared_ptr<gloox::Client> signedInClient() const;
    // The handle of `client` when it is the current one, else null.
    std::shared_ptr<gloox::Client> clientHandle(const gloox::Client *client) const;

    // Runs `task` on the receive worker, the one thread that uses a client
    // while it is serviced (the library's TLS layer takes no second writer and
    // its handler tables no second user). Runs it at once on that worker, or
    // when no worker runs, since then nothing else uses the clients.
    void runOnReceiveWorker(std::function<void()> task);
    // Queues `task` for the receive worker's next round, even when called on
    // the worker: a gloox object may ask from its own callback to be freed.
    // Runs it at once when no worker runs.
    void postToReceiveWorker(std::function<void()> task);
    bool onReceiveWorker() const;
    // The client the receive worker is servicing; meant for gloox callbacks.
    gloox::Client *servicedClient() const { return m_servicedClient.load(); }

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
    void signIn(const Parameters &p);   // new client, connected and published
    void disconnectCurrent();           // ends the current stream, keeps the client
    void publish(std::shared_ptr<gloox::Client> client);
    void startReceiveWorkerLocked();
    void startThread();    // the receive worker
    int heartBeatThread(); // the keep-alive worker
    void retire(const std::shared_ptr<gloox::Client> &client);
    void sleepKeepAliveInterval();
    void wakeReceiveWorker();
    bool waitForData(gloox::Client *client); // false: nothing to read yet

    std::atomic<bool> m_platformWindowClosed{false};

    // Guards the client handle, the worker's task and retirement queues and
    // the worker's running state.
    mutable std::mutex m_clientMutex;
    std::condition_variable m_clientWork;
    std::shared_ptr<gloox::Client> m_client;
    std::atomic<gloox::Client *> m_clientPointer{nullptr};
    std::vector<std::function<void()>> m_tasks;
    std::vector<std::shared_ptr<gloox::Client>> m_retired;
    bool m_receiveWorkerRunning = false;
    std::atomic<Qt::HANDLE> m_receiveWorkerThread{nullptr};
    std::atomic<gloox::Client *> m_servicedClient{nullptr};
    int m_wakeFd = -1; // an eventfd that wakes the receive worker's wait for data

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
};
