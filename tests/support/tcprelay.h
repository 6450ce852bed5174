// A TCP relay on loopback between a client and a server, on a thread of its
// own, that can stop forwarding: in "drop" mode everything both sides send is
// thrown away and new connections are accepted but never reach the server,
// as on a network that loses every packet. A silenced connection loses
// everything for good, the end of either side included, while new ones pass,
// as when a router on the way forgets it.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class TcpRelay
{
public:
    explicit TcpRelay(int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    bool start(); // on a free loopback port
    int port() const { return m_port; }
    void setDropping(bool dropping) { m_dropping.store(dropping); }
    // Closes every connection (both sides see the peer go).
    void cutAll();
    // Silences every connection open now, before it returns; later ones are
    // relayed.
    void silenceOpen();
    int acceptedConnections() const { return m_accepted.load(); }

private:
    struct Pair
    {
        int client = -1;
        int server = -1; // -1 while dropping: never connected
        bool silent = false;
    };
    void loop();

    const int m_targetPort;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_dropping{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cut{false};
    std::atomic<bool> m_silence{false};
    std::atomic<int> m_accepted{0};
    std::vector<Pair> m_pairs; // on the relay's thread
    std::thread m_thread;
};
