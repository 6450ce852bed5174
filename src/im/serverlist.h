// Where the messaging server can be reached: the address the sign-in gives,
// then those [IM] servers lists ("host:port", separated by commas, semicolons
// or spaces; an IPv6 address in brackets; 5222 without a port), each once.
// A cluster's nodes, or a standby server: a connection that cannot be made
// goes to the next one at once, and a reconnection after a break starts
// with the next.
#pragma once

#include <QString>

#include <vector>

struct ServerAddress
{
    QString host;
    int port = 0;
    bool operator==(const ServerAddress &other) const
    {
        return host.compare(other.host, Qt::CaseInsensitive) == 0 && port == other.port;
    }
};

class ServerList
{
public:
    // `host` and `port` as the sign-in gives them; `extra` as the setting
    // holds it. An entry that names no usable host or port is left out, and
    // logged.
    static std::vector<ServerAddress> of(const QString &host, const QString &port,
                                         const QString &extra);
    // The setting's text.
    static QString setting();
};
