// The two XMPP domains of the deployment: the account domain that user
// addresses and pings go to, and the conference service that holds the rooms.
// Both are settings, read on every call.
#pragma once

#include <QString>

class XmppDomains
{
public:
    static QString account();    // IM/accountDomain, default "localhost"
    static QString conference(); // IM/conferenceDomain, default "conference.localhost"

    // A room's bare address on the conference service: room name + "@" + conference().
    static QString roomJid(const QString &roomName);
};
