// The two XMPP domains of the deployment: the account domain that user
// addresses belong to, and the conference service that holds the rooms.
// Both are settings, read on every call; without them the account domain is
// the host of the OA address the user typed, so a real server works without
// editing the settings file.
#pragma once

#include <QString>

class XmppDomains
{
public:
    static QString account();    // IM/accountDomain, else the typed OA address's host
    static QString conference(); // IM/conferenceDomain, else "conference." + account()

    // A room's bare address on the conference service: room name + "@" + conference().
    static QString roomJid(const QString &roomName);
    // The host name of a typed address ("https://oa.example.com:8443/x" ->
    // "oa.example.com"); "localhost" when there is none.
    static QString hostOf(const QString &address);
};
