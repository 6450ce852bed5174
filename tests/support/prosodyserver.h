// A development Prosody for one test: a free loopback port, a fresh data
// folder, started through tools/prosody/start and stopped by its PID. Its
// certificate comes from one CA per test process, which start() makes the
// test home's settings trust ([IM] caFile); a test of refused servers asks for
// a certificate for another name, a self-signed one, or no TLS at all.
// Accounts register in-band and sign in with a password unless the test asks
// for the OA server's messaging tokens (the development stack's mode).
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class ProsodyServer
{
public:
    ProsodyServer();
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer &) = delete;
    ProsodyServer &operator=(const ProsodyServer &) = delete;

    enum class Certificate { Trusted, WrongName, SelfSigned };
    // Before start(): what the server presents.
    void setCertificate(Certificate kind) { m_certificate = kind; }
    void setTlsOffered(bool offered) { m_tlsOffered = offered; }
    enum class Authentication { Password, OaToken };
    // Before start(): also sets [IM] auth in the test home's settings to match.
    void setAuthentication(Authentication kind) { m_authentication = kind; }
    // Before start(), with passwords: in-band registration open to loopback,
    // refused, or one new account per address an hour.
    enum class Registration { Open, Closed, Throttled };
    void setRegistration(Registration kind) { m_registration = kind; }
    // Before start(): the server's domain instead of "localhost" (its
    // certificate names it).
    void setDomain(const QString &domain) { m_domain = domain; }

    bool start();   // on a new free port
    bool restart(); // same port and data, new process
    void stop();
    void pause();  // SIGSTOP: connections stay open but nothing is answered
    void resume(); // SIGCONT

    bool isRunning() const { return m_pid > 0; }
    int port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    QString dataFolder() const;
    QString domain() const { return m_domain; }
    QString conferenceDomain() const { return QStringLiteral("conference.") + m_domain; }

    bool addUser(const QString &node, const QString &password);
    bool userExists(const QString &node) const;
    QString storedPassword(const QString &node) const; // from the account file
    QString accountFile(const QString &node) const;
    QString log() const;
    // Runs `lua` in the running server (its console): what it returned, or
    // a null string when it failed (logged). For a test that makes the
    // server forget something, as a failing cluster node would.
    QString runLua(const QString &lua) const;
    // The room forgets `fullJid` as an occupant without telling anyone.
    bool forgetOccupant(const QString &roomJid, const QString &fullJid) const;
    bool isOccupant(const QString &roomJid, const QString &fullJid) const;

    // Token mode: the secret file the OA development server is given too, and
    // a token as the OA server makes it, for `node` valid until `expiry`
    // (Unix seconds), with `secret` or else the server's own.
    QString tokenSecretFile() const;
    QString tokenFor(const QString &node, qint64 expiry, const QByteArray &secret = {}) const;

    static int freePort();
    // The CA that issues every trusted test certificate of this process.
    static QString caFile();
    // Makes a settings file trust that CA and take the servers' domain as the
    // account domain (start() does it for the test home's).
    static void trustIn(const QString &settingsFile);
    static QString homeSettingsFile();

private:
    bool launch();

    std::unique_ptr<QTemporaryDir> m_data;
    int m_port = 0;
    qint64 m_pid = 0;
    Certificate m_certificate = Certificate::Trusted;
    bool m_tlsOffered = true;
    Authentication m_authentication = Authentication::Password;
    Registration m_registration = Registration::Open;
    QString m_domain = QStringLiteral("localhost");
};
