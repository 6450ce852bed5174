// In-band registration of the user's messaging account (organisation id +
// "pq" + user name, fixed password) on a connection of its own, secured like
// the session's. Published to the scene as "register". The attempt runs on a
// thread of its own ("xmpp-register"), one after another in the order asked,
// and its end is reported by sigRegisterFinished.
#pragma once

#include "im/namedthread.h"

#include <QObject>
#include <QString>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/loghandler.h>
#include <gloox/registration.h>
#include <gloox/registrationhandler.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class RegistrationClient;

class Register : public QObject,
                 public gloox::RegistrationHandler,
                 public gloox::ConnectionListener,
                 public gloox::LogHandler
{
    Q_OBJECT
public:
    static Register *getInstance();
    ~Register() override;

    // Returns at once; the attempt ends within the time limit.
    Q_INVOKABLE void registerToServer(QString strUserName, QString strPassword,
                                      QString strServerName, QString strServerIP, QString strPort,
                                      QString strOid);

    static QString accountPassword() { return QStringLiteral("574913"); }

    // Tests only: a shorter time limit, and the port of the test server in
    // place of the one given (the product never calls these).
    static void setTimeLimitForTests(int milliseconds);
    static void setServerPortForTests(int port);

    void handleRegistrationFields(const gloox::JID &from, int fields,
                                  std::string instructions) override;
    void handleAlreadyRegistered(const gloox::JID &from) override;
    void handleRegistrationResult(const gloox::JID &from,
                                  gloox::RegistrationResult regResult) override;
    void handleDataForm(const gloox::JID &from, const gloox::DataForm &form) override;
    void handleOOB(const gloox::JID &from, const gloox::OOB &oob) override;

    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    bool onTLSConnect(const gloox::CertInfo &info) override;

    void handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string &message) override;

signals:
    // An attempt is over: the server's answer (a gloox::RegistrationResult,
    // 0 the account was made, 2 it existed already), or -1 when no answer
    // came (no connection, refused certificate, time limit). `strRefusal`
    // says why a server refused in words the scene shows: "no-service" (it
    // registers no accounts), "too-many" (too many new accounts from this
    // address: later), else "". On the registration thread; the scene gets
    // it queued.
    void sigRegisterFinished(int iResult, QString strAccount, QString strRefusal);

private:
    explicit Register(QObject *parent = nullptr);

    struct Attempt
    {
        QString account;
        QString domain;
        QString host;
        int port = 5222;
    };

    void work(); // the registration thread's loop
    void run(const Attempt &attempt);
    void endForQuit();

    std::mutex m_mutex; // guards the queue and the wanted flag
    std::condition_variable m_queued;
    std::deque<Attempt> m_attempts;
    bool m_running = false;
    std::atomic<bool> m_quitting{false};

    // The current attempt's, used only on the registration thread.
    std::unique_ptr<gloox::Registration> m_registration;
    std::unique_ptr<RegistrationClient> m_client;
    QString m_accountName;
    int m_result = -1;
    bool m_asked = false; // the stream is up and the form was asked for
    QString m_refusal;

    NamedThread m_thread;
};
