// An XMPP server for one test: a free loopback port, a fresh data folder,
// started through its script in tools/ and stopped by its PID. Its
// certificate comes from one CA per test process, which start() makes the
// test home's settings trust ([IM] caFile). Accounts sign in with a password.
// ProsodyServer and EjabberdServer are the two kinds; a test written for
// either runs on the one KIV_TEST_XMPP_SERVER names (chosen()).
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class XmppTestServer
{
public:
    virtual ~XmppTestServer();
    XmppTestServer(const XmppTestServer &) = delete;
    XmppTestServer &operator=(const XmppTestServer &) = delete;

    // Before start(): the server's domain instead of "localhost" (its
    // certificate names it).
    void setDomain(const QString &domain) { m_domain = domain; }
    // Before start(): in-band registration open to loopback, refused (no
    // registration service), or throttled as the servers do by default
    // (loopback included): Prosody one new account per address an hour,
    // ejabberd one per ten minutes.
    enum class Registration { Open, Closed, Throttled };
    void setRegistration(Registration kind) { m_registration = kind; }

    bool start();   // on a new free port
    bool restart(); // same port and data, new process
    void stop();
    void crash();  // SIGKILL: gone at once, nothing said to anyone
    void pause();  // SIGSTOP: connections stay open but nothing is answered
    void resume(); // SIGCONT

    bool isRunning() const { return m_pid > 0; }
    int port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    QString dataFolder() const;
    QString domain() const { return m_domain; }
    QString conferenceDomain() const { return QStringLiteral("conference.") + m_domain; }

    virtual QString name() const = 0;
    virtual bool addUser(const QString &node, const QString &password) = 0;
    virtual QString log() const = 0;

    static int freePort();
    // The CA that issues every trusted test certificate of this process.
    static QString caFile();
    static QString caFolder();
    // Makes a settings file trust that CA and take the servers' domain as the
    // account domain (start() does it for the test home's).
    static void trustIn(const QString &settingsFile);
    static QString homeSettingsFile();

    // A new server of the kind KIV_TEST_XMPP_SERVER names: "ejabberd", or
    // Prosody when it is unset or "prosody".
    static std::unique_ptr<XmppTestServer> chosen();

protected:
    XmppTestServer() = default;
    // Starts the process on port() with dataFolder(); its PID, or 0.
    virtual qint64 launch() = 0;
    // "open", "closed" or "throttled", as the start scripts take it.
    QString registrationName() const;
    // Runs a start script that prints the server's PID; 0 when it failed.
    qint64 runStartScript(const QString &script, const QStringList &arguments,
                          const QMap<QString, QString> &environment) const;

private:
    bool launchHere();

    std::unique_ptr<QTemporaryDir> m_data;
    int m_port = 0;
    qint64 m_pid = 0;
    QString m_domain = QStringLiteral("localhost");
    Registration m_registration = Registration::Open;
};
