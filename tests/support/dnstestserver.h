// A name server of the test's own on loopback UDP, on a thread of its own,
// that answers every query with what the test shapes byte by byte: SRV
// records (well-formed or hostile), an error code, garbage, or nothing.
#pragma once

#include <QByteArray>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class DnsTestServer
{
public:
    struct Srv
    {
        int priority = 0;
        int weight = 0;
        int port = 0;
        QByteArray target;         // dotted; "." for none
        QByteArray rawTarget = {}; // when set, these bytes stand for the name as is
        QByteArray owner = {};     // when set, the record's name instead of the query's
    };
    // The reply to a query; an empty one sends nothing.
    using Answer = std::function<QByteArray(const QByteArray &query)>;

    DnsTestServer();
    ~DnsTestServer();
    DnsTestServer(const DnsTestServer &) = delete;
    DnsTestServer &operator=(const DnsTestServer &) = delete;

    bool start(); // on 127.0.0.1, a free port
    int port() const { return m_port; }
    void setAnswer(Answer answer);
    int queries() const { return m_queries.load(); }
    // The name asked about in the last query ("_xmpp-client._tcp.kiv.test").
    QByteArray lastName() const;

    // A reply to `query` carrying `records`, with response code `rcode`.
    static QByteArray srvReply(const QByteArray &query, const std::vector<Srv> &records,
                               int rcode = 0);
    static QByteArray encodedName(const QByteArray &dotted);

private:
    void loop();

    int m_socket = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_queries{0};
    mutable std::mutex m_mutex;
    Answer m_answer;
    QByteArray m_lastName;
    std::thread m_thread;
};
