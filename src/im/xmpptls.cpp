/*
 * Sets up TLS for a gloox client and turns certificate verdicts into log lines and user text.
 * secure sets the policy from the settings, collects the organisation's CA file through caFiles,
 * and installs a GnuTlsClient. Its failure callback either ends the session through
 * MessagingClient::breakOff or reports a failed handshake through handshakeFailed. accept,
 * statusText and refusalText read the certificate status bits that gloox reports after the
 * handshake.
 */
#include "im/xmpptls.h"

#include "local/organisationca.h"
#include "local/settingsfile.h"

#include <QDebug>
#include <QFileInfo>

#include "im/gnutlsclient.h"
#include "im/messagingclient.h"

bool XmppTls::optional()
{
    // Only the trimmed value "optional" relaxes the policy; anything else, including an empty
    // value, means TLS is required.
    return SettingsFile::read(QStringLiteral("IM"), QStringLiteral("tlsPolicy")).trimmed() ==
           QLatin1String("optional");
}

QStringList XmppTls::caFiles()
{
    QStringList files; // besides the system's trust store
    const QString own = OrganisationCa::file();
    // A configured path that is not an existing file is logged and left out, so the list stays
    // empty rather than failing.
    if (!own.isEmpty()) {
        if (QFileInfo(own).isFile())
            files << own;
        else
            qWarning().noquote() << "messaging: the CA file of [IM] caFile is missing:" << own;
    }
    return files;
}

void XmppTls::secure(gloox::Client &client, const QString &domain, const char *who,
                     std::function<void(const QString &)> handshakeFailed)
{
    if (optional()) {
        qWarning().noquote() << who
                             << "TLS is optional ([IM] tlsPolicy=optional): a server without "
                                "encryption receives the password in clear";
        client.setTls(gloox::TLSOptional);
    } else {
        client.setTls(gloox::TLSRequired);
    }
    // The library's own TLS object ignores a CA list given to the client, and
    // leaks its credentials with every connection: the TLS layer is our own.
    gloox::StringList cacerts;
    for (const QString &file : caFiles())
        cacerts.push_back(file.toStdString());
    gloox::Client *owner = &client;
    // Session failures, where the server ended or broke an established session, go to breakOff and
    // never reach handshakeFailed. Handshake failures are logged and, when a callback was given,
    // passed on as user text that carries the detail.
    auto failed = [owner, who, handshakeFailed](GnuTlsClient::Failure failure,
                                                const std::string &detail) {
        if (failure == GnuTlsClient::Failure::Session) {
            MessagingClient::breakOff(*owner, who, detail);
            return;
        }
        qWarning().noquote() << who << "TLS handshake failed:" << QString::fromStdString(detail);
        if (handshakeFailed)
            handshakeFailed(
                QStringLiteral("与即时通讯服务器的加密握手失败（%1）。本客户端只接受 TLS 1.2 "
                               "和 1.3，请确认服务器支持其中之一")
                    .arg(QString::fromStdString(detail)));
    };
    // init runs before the client takes the object; after setEncryptionImpl it is not deleted
    // here.
    auto *tls = new GnuTlsClient(&client, domain.toStdString(), cacerts, failed);
    tls->init();
    client.setEncryptionImpl(tls); // the client owns it from now on
}

QString XmppTls::statusText(int status)
{
    if (status == gloox::CertOk)
        return QStringLiteral("ok");
    // The bits are tested in table order, so a status with two of them reads, for example, "not
    // trusted, unknown issuer".
    static const struct
    {
        int bit;
        const char *text;
    } bits[] = {
        {gloox::CertInvalid, "not trusted"},
        {gloox::CertSignerUnknown, "unknown issuer"},
        {gloox::CertRevoked, "revoked"},
        {gloox::CertExpired, "expired"},
        {gloox::CertNotActive, "not yet valid"},
        {gloox::CertWrongPeer, "issued for another name"},
        {gloox::CertSignerNotCa, "signer not a CA"},
    };
    QStringList words;
    for (const auto &b : bits) {
        if (status & b.bit)
            words << QLatin1String(b.text);
    }
    // Bits missing from the table add nothing, so a nonzero status made only of them gives an
    // empty string.
    return words.join(QStringLiteral(", "));
}

QString XmppTls::refusalText(int status)
{
    // Tested in this order, so a certificate that is both for another name and expired is reported
    // as being for another name. Everything else falls to the untrusted-issuer text with the
    // caFile hint.
    if (status & gloox::CertWrongPeer)
        return QStringLiteral("即时通讯服务器的证书是为其他名称签发的，与即时通讯域名不符");
    if (status & (gloox::CertExpired | gloox::CertNotActive))
        return QStringLiteral("即时通讯服务器的证书已过期或尚未生效");
    if (status & gloox::CertRevoked)
        return QStringLiteral("即时通讯服务器的证书已被吊销");
    return QStringLiteral("即时通讯服务器的证书不受信任（签发者未知）。若服务器使用组织自己的 CA，"
                          "请在设置文件的 [IM] caFile 中指定该 CA 证书");
}

QString XmppTls::noTlsText()
{
    return QStringLiteral("即时通讯服务器没有提供加密连接（TLS），密码不会发送给它");
}

bool XmppTls::accept(const gloox::CertInfo &info, const char *who)
{
    // Only a status equal to CertOk passes; any set bit refuses. The refused line goes out as a
    // warning, the verified one as debug output.
    const bool ok = info.status == gloox::CertOk;
    const QString text =
        QStringLiteral("%1 server certificate: %2 (status %3, issuer \"%4\", "
                       "for \"%5\", %6, %7)")
            .arg(QLatin1String(who), ok ? QStringLiteral("verified") : QStringLiteral("REFUSED"))
            .arg(info.status)
            .arg(QString::fromStdString(info.issuer), QString::fromStdString(info.server),
                 statusText(info.status), QString::fromStdString(info.protocol));
    if (ok)
        qDebug().noquote() << text;
    else
        qWarning().noquote() << text;
    return ok;
}
