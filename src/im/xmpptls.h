// How every messaging connection is secured: TLS required (unless the
// settings ask for "optional" on purpose), the server's certificate verified
// against the system's CA bundle plus the organisation's CA file ([IM]
// caFile), issued for the XMPP domain.
#pragma once

#include <QString>
#include <QStringList>

#include <gloox/client.h>
#include <gloox/gloox.h>

class XmppTls
{
public:
    // Before `client` connects: its TLS layer verifies certificates for `domain`.
    static void secure(gloox::Client &client, const QString &domain, const char *who);
    // The verdict on a finished handshake, logged with the certificate's status.
    static bool accept(const gloox::CertInfo &info, const char *who);

    static bool optional();       // [IM] tlsPolicy=optional
    static QStringList caFiles(); // the organisation's, besides the system's store
    static QString statusText(int status);
};
