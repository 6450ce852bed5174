// The TCP connection of a messaging client, resolved and opened in short
// slices so that a sign-out or a quit can give it up at once, and with one
// time limit for both: the system's resolver and the library's own connect
// wait for the system's time-outs (minutes when the server's packets or the
// name server's answers are dropped).
#pragma once

#include <gloox/connectiontcpclient.h>

#include <functional>

struct addrinfo;

class CancellableTcpConnection : public gloox::ConnectionTCPClient
{
public:
    // `cancelled` is asked between slices; true gives the attempt up.
    CancellableTcpConnection(gloox::ConnectionDataHandler *handler, const gloox::LogSink &log,
                             const std::string &host, int port, std::function<bool()> cancelled);

    gloox::ConnectionError connect() override;
    // As the library's own, but a write to a connection the server has reset
    // fails (EPIPE) instead of raising SIGPIPE, whose default action ends the
    // program: when the receive worker had just read the reset, a keep-alive
    // or the sign-out's last words from another thread did that now and then.
    // The failed write shuts the socket; the next read reports the end.
    bool send(const std::string &data) override;

    // Tests shorten the 10 s limit; the product never calls this.
    static void setTimeLimitForTests(int milliseconds);
    // Tests stand in for the system's resolver (one that never answers, say);
    // an empty function restores ::getaddrinfo. The list it returns is freed
    // with ::freeaddrinfo. The product never calls this.
    using Resolver = std::function<int(const char *host, const char *port, const addrinfo *hints,
                                       addrinfo **result)>;
    static void setResolverForTests(Resolver resolver);

private:
    gloox::ConnectionError fail(gloox::ConnectionError error);

    const std::function<bool()> m_cancelled;
};
