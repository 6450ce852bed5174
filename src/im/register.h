// In-band registration of the user's messaging account (organisation id +
// "pq" + user name, fixed password) on a connection of its own. Published to
// the scene as "register"; outcomes are only logged.
#pragma once

#include <QObject>
#include <QString>

#include <gloox/client.h>
#include <gloox/connectionlistener.h>
#include <gloox/loghandler.h>
#include <gloox/registration.h>
#include <gloox/registrationhandler.h>

#include <memory>

class Register : public QObject,
                 public gloox::RegistrationHandler,
                 public gloox::ConnectionListener,
                 public gloox::LogHandler
{
    Q_OBJECT
public:
    static Register *getInstance();

    // Blocks the calling thread until the server answered or the time limit ran out.
    Q_INVOKABLE void registerToServer(QString strUserName, QString strPassword,
                                      QString strServerName, QString strServerIP, QString strPort,
                                      QString strOid);

    static QString accountPassword() { return QStringLiteral("574913"); }

    // Tests only: a shorter time limit, and the port of the test server in
    // place of the library's default port (the product never calls these).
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

private:
    explicit Register(QObject *parent = nullptr);

    std::unique_ptr<gloox::Registration> m_registration;
    std::unique_ptr<gloox::Client> m_client;
    QString m_accountName;
};
