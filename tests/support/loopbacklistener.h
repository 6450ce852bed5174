// A TCP socket listening on a free port of 127.0.0.1, for tests that play a
// server at the socket level, and a connection to such a port.
#pragma once

class LoopbackListener
{
public:
    // The listening socket (close-on-exec), or -1; its port in `port`.
    static int open(int backlog, int *port);
    // A connected socket (close-on-exec) to `port` of 127.0.0.1, or -1.
    static int connectTo(int port);
};
