// The TCP connection of a messaging client, opened in short slices so that a
// sign-out or a quit can give it up at once, and with a time limit: the
// library's own connect waits for the system's time-out (minutes when the
// server's packets are dropped).
#pragma once

#include <gloox/connectiontcpclient.h>

#include <functional>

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
    bool send(const std::string &data) override;

    // Tests shorten the 10 s limit; the product never calls this.
    static void setTimeLimitForTests(int milliseconds);

private:
    gloox::ConnectionError fail(gloox::ConnectionError error);

    const std::function<bool()> m_cancelled;
};
