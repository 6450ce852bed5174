/*
 * Runs a GnuTLS client session behind gloox's TLSBase interface. init() makes the session and
 * wires its transport to push() and pull(). Bytes from the server come in through decrypt() and
 * wait in m_received until pull() hands them to GnuTLS. Output leaves through push() to the
 * handler. handshake() is driven by decrypt() and encrypt() until it ends, then describePeer()
 * turns GnuTLS's verdict into a gloox CertInfo for the handler. After that, encrypt() sends
 * records and readRecords() passes out plaintext. Credentials are shared by every client built
 * with the same CA list, and fail() reports the first failure once, until cleanup() resets the
 * object for another init().
 */
#include "im/gnutlsclient.h"

#include <gloox/mutexguard.h>
#include <gloox/tlshandler.h>

#include <gnutls/x509.h>

#include <cerrno>
#include <mutex>

// GnuTLS otherwise starts itself as the library loads, in every start of the
// program (its configuration read, its random generator and PKCS #11 set up):
// it starts with the first connection instead (see Credentials).
extern "C" {
GNUTLS_SKIP_GLOBAL_INIT
}

class GnuTlsClient::Credentials
{
public:
    explicit Credentials(const gloox::StringList &caFiles)
    {
        // Before any other call into the library; the first set of
        // credentials comes before the first session. A failure shows as
        // sessions that cannot be made (init() says so).
        static const int started = gnutls_global_init();
        (void)started;
        gnutls_certificate_allocate_credentials(&m_value);
        // The system store goes in first and each listed PEM file adds to it; a file that does not
        // load adds nothing and raises nothing here.
        gnutls_certificate_set_x509_system_trust(m_value);
        for (const std::string &file : caFiles)
            gnutls_certificate_set_x509_trust_file(m_value, file.c_str(), GNUTLS_X509_FMT_PEM);
    }
    ~Credentials() { gnutls_certificate_free_credentials(m_value); }
    // The destructor frees m_value, so a copy would free the same credentials twice.
    Credentials(const Credentials &) = delete;
    Credentials &operator=(const Credentials &) = delete;

    gnutls_certificate_credentials_t get() const { return m_value; }

    // One set for the current list of CA files; a new list (the settings
    // changed) makes a new set, and the old one goes with its last connection.
    static std::shared_ptr<Credentials> forFiles(const gloox::StringList &caFiles)
    {
        static std::mutex mutex;
        static gloox::StringList files;
        // Never deleted, so the shared set stays reachable for as long as the program runs.
        static std::shared_ptr<Credentials> *current = new std::shared_ptr<Credentials>;
        std::lock_guard<std::mutex> lock(mutex);
        // The whole list is compared in order: {a.pem} twice gives the same set, while {a.pem,
        // b.pem} after {b.pem, a.pem} builds a new one. Clients still holding the old set keep it
        // alive.
        if (!*current || files != caFiles) {
            *current = std::make_shared<Credentials>(caFiles);
            files = caFiles;
        }
        return *current;
    }

private:
    gnutls_certificate_credentials_t m_value = nullptr;
};

// The credentials are taken here, so a later change of the CA list reaches only clients built
// after it.
GnuTlsClient::GnuTlsClient(gloox::TLSHandler *handler, const std::string &server,
                           const gloox::StringList &caFiles, FailureHandler failed)
    : gloox::TLSBase(handler, server), m_credentials(Credentials::forFiles(caFiles)),
      m_failedHandler(std::move(failed))
{
}

void GnuTlsClient::fail(Failure failure, int code)
{
    // Only the first failure is reported; m_failed also stops encrypt() and decrypt(), and only
    // cleanup() clears it.
    if (m_failed)
        return;
    m_failed = true;
    std::string detail;
    // readRecords() passes 0 when gnutls_record_recv returned 0.
    if (code == 0)
        detail = "the server closed the TLS session (close_notify)";
    else if (code == GNUTLS_E_REHANDSHAKE)
        detail = "the server asked for a renegotiation";
    else if (code == GNUTLS_E_REAUTH_REQUEST)
        detail = "the server asked for a new authentication";
    else
        detail = std::string("TLS error: ") + gnutls_strerror(code);
    if (m_failedHandler)
        m_failedHandler(failure, detail);
}

GnuTlsClient::~GnuTlsClient()
{
    // Deinitialises the session; the shared credentials go when their last holder does.
    cleanup();
}

bool GnuTlsClient::init(const std::string &, const std::string &, const gloox::StringList &)
{
    gloox::util::MutexGuard guard(m_mutex);
    // A session that already exists is kept; cleanup() must come first for a new one.
    if (m_session)
        return true;
    if (gnutls_init(&m_session, GNUTLS_CLIENT) != GNUTLS_E_SUCCESS) {
        m_session = nullptr;
        return false;
    }
    // TLS 1.2 and 1.3 only: older versions have known breaks.
    gnutls_priority_set_direct(m_session, "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2", nullptr);
    gnutls_credentials_set(m_session, GNUTLS_CRD_CERTIFICATE, m_credentials->get());
    // The same name is checked against the certificate in handshake().
    gnutls_server_name_set(m_session, GNUTLS_NAME_DNS, m_server.data(), m_server.size());
    // The static push() and pull() recover this object from the transport pointer.
    gnutls_transport_set_ptr(m_session, this);
    gnutls_transport_set_push_function(m_session, &GnuTlsClient::push);
    gnutls_transport_set_pull_function(m_session, &GnuTlsClient::pull);
    m_valid = true;
    return true;
}

void GnuTlsClient::finish()
{
    gloox::util::MutexGuard guard(m_mutex);
    if (m_session && m_secure && !m_failed)
        gnutls_bye(m_session, GNUTLS_SHUT_WR); // the alert goes out through push()
    // Set without going through fail(), so the failure handler hears nothing of a close the client
    // asked for.
    m_failed = true;                           // nothing is encrypted after it
}

void GnuTlsClient::cleanup()
{
    gloox::util::MutexGuard guard(m_mutex);
    // Returns the object to its state before init(), and drops bytes of the old connection so they
    // never reach a new handshake.
    if (m_session)
        gnutls_deinit(m_session);
    m_session = nullptr;
    m_secure = false;
    m_valid = false;
    m_handshakeOver = false;
    m_failed = false;
    m_received.clear();
}

ssize_t GnuTlsClient::push(gnutls_transport_ptr_t self, const void *data, size_t length)
{
    auto *client = static_cast<GnuTlsClient *>(self);
    client->m_handler->handleEncryptedData(client,
                                           std::string(static_cast<const char *>(data), length));
    // The handler takes the bytes at once, so the full length is reported as written.
    return ssize_t(length);
}

ssize_t GnuTlsClient::pull(gnutls_transport_ptr_t self, void *data, size_t length)
{
    auto *client = static_cast<GnuTlsClient *>(self);
    // With nothing queued, EAGAIN makes GnuTLS return GNUTLS_E_AGAIN instead of waiting; the next
    // decrypt() brings more.
    if (client->m_received.empty()) {
        gnutls_transport_set_errno(client->m_session, EAGAIN);
        return -1;
    }
    // With 5000 bytes queued and 16384 asked for, all 5000 go and the queue empties; with 5 asked
    // for, 4995 stay.
    const size_t taken = std::min(length, client->m_received.size());
    client->m_received.copy(static_cast<char *>(data), taken);
    client->m_received.erase(0, taken);
    return ssize_t(taken);
}

bool GnuTlsClient::handshake()
{
    // Once the handshake has ended, it is not run again: the result only says whether a session
    // exists.
    if (!m_session || m_handshakeOver)
        return m_session != nullptr;
    const int result = gnutls_handshake(m_session);
    // Not enough from the server yet: the handshake stays open and the next decrypt() resumes it.
    if (result == GNUTLS_E_AGAIN || result == GNUTLS_E_INTERRUPTED)
        return true;
    m_handshakeOver = true;
    if (result < 0) {
        fail(Failure::Handshake, result);
        // The failure text goes in the protocol field of an otherwise empty, invalid CertInfo.
        m_certInfo = gloox::CertInfo();
        m_certInfo.status = gloox::CertInvalid;
        m_certInfo.chain = false;
        m_certInfo.protocol = gnutls_strerror(result);
        m_handler->handleHandshakeResult(this, false, m_certInfo);
        return false;
    }
    // Starts as invalid, so a verification call that fails counts as not verified.
    unsigned status = GNUTLS_CERT_INVALID;
    if (gnutls_certificate_verify_peers3(m_session, m_server.c_str(), &status) < 0)
        status = GNUTLS_CERT_INVALID;
    describePeer(status);
    // Set before the handler hears, so anything it sends from its callback is encrypted instead of
    // driving the handshake.
    m_secure = true;
    m_handler->handleHandshakeResult(this, true, m_certInfo);
    return true;
}

void GnuTlsClient::describePeer(unsigned verifyStatus)
{
    m_certInfo = gloox::CertInfo();
    // One gloox flag is added for each GnuTLS bit: an expired certificate for another name gives
    // CertExpired|CertWrongPeer, and chain stays false.
    int status = gloox::CertOk;
    if (verifyStatus & GNUTLS_CERT_INVALID)
        status |= gloox::CertInvalid;
    if (verifyStatus & GNUTLS_CERT_SIGNER_NOT_FOUND)
        status |= gloox::CertSignerUnknown;
    if (verifyStatus & GNUTLS_CERT_REVOKED)
        status |= gloox::CertRevoked;
    if (verifyStatus & GNUTLS_CERT_EXPIRED)
        status |= gloox::CertExpired;
    if (verifyStatus & GNUTLS_CERT_NOT_ACTIVATED)
        status |= gloox::CertNotActive;
    if (verifyStatus & GNUTLS_CERT_UNEXPECTED_OWNER)
        status |= gloox::CertWrongPeer;
    if (verifyStatus & GNUTLS_CERT_SIGNER_NOT_CA)
        status |= gloox::CertSignerNotCa;
    m_certInfo.status = status;
    m_certInfo.chain = verifyStatus == 0;

    unsigned count = 0;
    const gnutls_datum_t *chain = gnutls_certificate_get_peers(m_session, &count);
    gnutls_x509_crt_t leaf;
    // Only the first certificate, the server's own, is read; without one the names and dates stay
    // empty.
    if (chain && count > 0 && gnutls_x509_crt_init(&leaf) == GNUTLS_E_SUCCESS) {
        if (gnutls_x509_crt_import(leaf, &chain[0], GNUTLS_X509_FMT_DER) == GNUTLS_E_SUCCESS) {
            char name[512];
            size_t size = sizeof name;
            if (gnutls_x509_crt_get_dn(leaf, name, &size) == GNUTLS_E_SUCCESS)
                m_certInfo.server.assign(name, size);
            // The size was overwritten with the length of the first name, so it is reset before
            // the second call.
            size = sizeof name;
            if (gnutls_x509_crt_get_issuer_dn(leaf, name, &size) == GNUTLS_E_SUCCESS)
                m_certInfo.issuer.assign(name, size);
            m_certInfo.date_from = int(gnutls_x509_crt_get_activation_time(leaf));
            m_certInfo.date_to = int(gnutls_x509_crt_get_expiration_time(leaf));
        }
        gnutls_x509_crt_deinit(leaf);
    }
    // Names GnuTLS does not know come back null and are left out.
    if (const char *protocol = gnutls_protocol_get_name(gnutls_protocol_get_version(m_session)))
        m_certInfo.protocol = protocol;
    if (const char *cipher = gnutls_cipher_get_name(gnutls_cipher_get(m_session)))
        m_certInfo.cipher = cipher;
    if (const char *mac = gnutls_mac_get_name(gnutls_mac_get(m_session)))
        m_certInfo.mac = mac;
}

bool GnuTlsClient::encrypt(const std::string &data)
{
    if (!m_session || m_failed)
        return false;
    // Before the handshake is over, the call only drives it on and reports success.
    if (!m_secure) {
        handshake();
        return true;
    }
    size_t sent = 0;
    // record_send may take fewer bytes than offered, so `sent` moves on by what each call took.
    while (sent < data.size()) {
        const ssize_t result =
            gnutls_record_send(m_session, data.data() + sent, data.size() - sent);
        if (result == GNUTLS_E_AGAIN || result == GNUTLS_E_INTERRUPTED)
            continue;
        if (result < 0)
            return false;
        sent += size_t(result);
    }
    return true;
}

int GnuTlsClient::decrypt(const std::string &data)
{
    if (!m_session)
        return 0;
    // Everything is reported as consumed, so the caller does not offer the bytes again.
    if (m_failed)
        return int(data.size()); // the session is over: nothing more is read
    // Queued first, so pull() finds these bytes during the handshake or the record reads below.
    m_received += data;
    if (!m_secure) {
        if (!handshake() || !m_secure)
            return int(data.size());
    }
    readRecords();
    return int(data.size());
}

void GnuTlsClient::readRecords()
{
    // 16384 bytes is the largest plaintext a TLS record carries.
    char buffer[16384];
    while (m_session) {
        const ssize_t result = gnutls_record_recv(m_session, buffer, sizeof buffer);
        if (result > 0) {
            m_handler->handleDecryptedData(this, std::string(buffer, size_t(result)));
            continue;
        }
        if (result == GNUTLS_E_INTERRUPTED)
            continue;
        // A record that carried no data (TLS 1.3's session tickets after the
        // handshake) also ends in "again": what came behind it is still to read.
        if (result == GNUTLS_E_AGAIN && !m_received.empty())
            continue;
        // The queue is empty: the rest waits for the next decrypt().
        if (result == GNUTLS_E_AGAIN)
            break; // nothing more for now
        // The end of the session (0: close_notify), a renegotiation or
        // re-authentication the client does not take part in, or a record
        // that does not decrypt: whatever might follow cannot be trusted.
        fail(Failure::Session, int(result));
        // Later decrypt() calls discard their input, since m_failed is set.
        break;
    }
}
