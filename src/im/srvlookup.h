// The messaging servers a domain publishes in DNS: its "_xmpp-client._tcp"
// SRV records, best first (lowest priority, then heaviest weight). The
// answer comes from the network and is checked like everything else from
// there: only host names and ports that make sense, at most a handful of
// them, and the whole look-up within a few seconds. Names that never go to
// DNS ("localhost", IP addresses, single labels) are not looked up.
#pragma once

#include "im/serverlist.h"

#include <QString>

#include <vector>

class SrvLookup
{
public:
    // Blocks for at most a few seconds; empty when the domain publishes none,
    // says it offers no service ("."), or the answer is unusable (logged).
    static std::vector<ServerAddress> clientServers(const QString &domain);

    // Queries go to this IPv4 address and UDP port instead of the system's
    // name servers; an empty address: the system's again.
    static void setNameserverForTests(const QString &address, int port);
};
