// A TLS front on loopback for a messaging server that speaks no TLS (a
// Prosody fixture with TLS not offered): it offers STARTTLS to the client,
// ends TLS itself with a certificate the test chooses, and passes the
// decrypted stream on. Then it can misbehave as a broken or hostile server
// would: ask for a renegotiation, end the TLS session with close_notify while
// the TCP connection stays, write a record that does not decrypt, or send a
// stanza of any size. One connection at a time, on a thread of its own.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class TlsFront
{
public:
    // `priority`: the GnuTLS priority string of the server's side, which
    // decides the TLS versions it speaks.
    TlsFront(int targetPort, const std::string &certificate, const std::string &key,
             const std::string &priority = "NORMAL");
    ~TlsFront();
    TlsFront(const TlsFront &) = delete;
    TlsFront &operator=(const TlsFront &) = delete;

    bool start(); // on a free loopback port
    int port() const { return m_port; }

    enum class Misdeed { Renegotiate, CloseNotify, Garbage, LargeStanza };
    // Done to the current connection, on the front's thread.
    void misbehave(Misdeed misdeed, std::size_t stanzaBytes = 0);

    int handshakes() const { return m_handshakes.load(); } // that succeeded
    int failedHandshakes() const { return m_failedHandshakes.load(); }
    int closedByClient() const { return m_closedByClient.load(); } // connections the client ended
    std::string lastVersion() const;                               // of the last handshake
    std::size_t largeStanzaBytesSent() const { return m_largeSent.load(); }

private:
    void loop();
    void serve(int client);
    void wake();

    const int m_targetPort;
    const std::string m_certificate;
    const std::string m_key;
    const std::string m_priority;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_handshakes{0};
    std::atomic<int> m_failedHandshakes{0};
    std::atomic<int> m_closedByClient{0};
    std::atomic<std::size_t> m_largeSent{0};
    mutable std::mutex m_mutex; // guards the two below
    std::deque<std::pair<Misdeed, std::size_t>> m_misdeeds;
    std::string m_lastVersion;
    std::thread m_thread;
};
