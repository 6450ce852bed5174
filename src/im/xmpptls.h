// How every messaging connection is secured: TLS required (unless the
// settings ask for "optional" on purpose), the server's certificate verified
// against the system's CA bundle plus the organisation's CA file ([IM]
// caFile), issued for the XMPP domain.
#pragma once

#include <QString>
#include <QStringList>

#include <gloox/client.h>
#include <gloox/gloox.h>

#include <functional>

class XmppTls
{
public:
    // Before `client` connects: its TLS layer verifies certificates for
    // `domain`, offers TLS 1.2 and 1.3 only, and ends the connection when the
    // server ends or breaks the session. Why a handshake failed goes to
    // `handshakeFailed`, in the user's words, before the client disconnects.
    static void secure(gloox::Client &client, const QString &domain, const char *who,
                       std::function<void(const QString &problem)> handshakeFailed = {});
    // The verdict on a finished handshake, logged with the certificate's status.
    static bool accept(const gloox::CertInfo &info, const char *who);
    // Why a certificate of this status is refused, in the user's words.
    static QString refusalText(int status);
    // The server offered no TLS, which the settings require.
    static QString noTlsText();

    static bool optional();       // [IM] tlsPolicy=optional
    static QStringList caFiles(); // the organisation's, besides the system's store
    static QString statusText(int status);
};
