// A development Prosody for one test (see XmppTestServer). A test of refused
// servers asks for a certificate for another name, a self-signed one, or no
// TLS at all. Accounts register in-band and sign in with a password unless
// the test asks for the OA server's messaging tokens (the development stack's
// mode).
#pragma once

#include "xmpptestserver.h"

class ProsodyServer : public XmppTestServer
{
public:
    ProsodyServer() = default;
    ~ProsodyServer() override = default;

    enum class Certificate { Trusted, WrongName, SelfSigned };
    // Before start(): what the server presents.
    void setCertificate(Certificate kind) { m_certificate = kind; }
    void setTlsOffered(bool offered) { m_tlsOffered = offered; }
    enum class Authentication { Password, OaToken };
    // Before start(): also sets [IM] auth in the test home's settings to match.
    void setAuthentication(Authentication kind) { m_authentication = kind; }

    QString name() const override { return QStringLiteral("prosody"); }
    bool addUser(const QString &node, const QString &password) override;
    bool userExists(const QString &node) const;
    QString storedPassword(const QString &node) const; // from the account file
    QString accountFile(const QString &node) const;
    QString log() const override;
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

protected:
    qint64 launch() override;

private:
    Certificate m_certificate = Certificate::Trusted;
    bool m_tlsOffered = true;
    Authentication m_authentication = Authentication::Password;
};
