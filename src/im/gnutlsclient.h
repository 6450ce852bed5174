// The TLS layer of a messaging connection, over GnuTLS: the client side of
// the handshake, the records both ways, and the verdict on the server's
// certificate (chain against the trusted CAs, name against the XMPP domain).
// The library's own layer loads the system's trust store into credentials it
// never frees, once per connection, so every reconnection cost megabytes;
// here every connection shares one set of credentials per list of CA files.
#pragma once

#include <gloox/tlsbase.h>

#include <gnutls/gnutls.h>

#include <functional>
#include <memory>
#include <string>

class GnuTlsClient : public gloox::TLSBase
{
public:
    // Why a session cannot go on: the handshake failed, or the server ended
    // or broke the session after it (close_notify, a renegotiation, a record
    // that does not decrypt). Told once, with GnuTLS's words.
    enum class Failure { Handshake, Session };
    using FailureHandler = std::function<void(Failure, const std::string &detail)>;

    // `server`: the name the certificate must carry; `caFiles`: PEM files of
    // trusted CAs besides the system's store.
    GnuTlsClient(gloox::TLSHandler *handler, const std::string &server,
                 const gloox::StringList &caFiles, FailureHandler failed);
    ~GnuTlsClient() override;

    bool init(const std::string &clientKey = gloox::EmptyString,
              const std::string &clientCerts = gloox::EmptyString,
              const gloox::StringList &cacerts = gloox::StringList()) override;
    bool encrypt(const std::string &data) override;
    int decrypt(const std::string &data) override;
    void cleanup() override;
    // Tells the server the session ends (close_notify), before the
    // connection closes; nothing more can be sent on it.
    void finish();
    bool handshake() override;
    void setCACerts(const gloox::StringList &) override {}
    void setClientCert(const std::string &, const std::string &) override {}

    class Credentials;

private:
    static ssize_t push(gnutls_transport_ptr_t self, const void *data, size_t length);
    static ssize_t pull(gnutls_transport_ptr_t self, void *data, size_t length);
    void readRecords();
    void describePeer(unsigned verifyStatus);
    void fail(Failure failure, int code);

    std::shared_ptr<Credentials> m_credentials;
    gnutls_session_t m_session = nullptr;
    std::string m_received; // from the server, not yet taken by GnuTLS
    bool m_handshakeOver = false;
    bool m_failed = false;
    FailureHandler m_failedHandler;
};
