#include "im/xmpptls.h"

#include "local/organisationca.h"
#include "local/settingsfile.h"

#include <QDebug>
#include <QFileInfo>

#include "im/gnutlsclient.h"

namespace {

} // namespace

bool XmppTls::optional()
{
    return SettingsFile::read(QStringLiteral("IM"), QStringLiteral("tlsPolicy")).trimmed() ==
           QLatin1String("optional");
}

QStringList XmppTls::caFiles()
{
    QStringList files; // besides the system's trust store
    const QString own = OrganisationCa::file();
    if (!own.isEmpty()) {
        if (QFileInfo(own).isFile())
            files << own;
        else
            qWarning().noquote() << "messaging: the CA file of [IM] caFile is missing:" << own;
    }
    return files;
}

void XmppTls::secure(gloox::Client &client, const QString &domain, const char *who)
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
    auto *tls = new GnuTlsClient(&client, domain.toStdString(), cacerts);
    tls->init();
    client.setEncryptionImpl(tls); // the client owns it from now on
}

QString XmppTls::statusText(int status)
{
    if (status == gloox::CertOk)
        return QStringLiteral("ok");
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
    return words.join(QStringLiteral(", "));
}

bool XmppTls::accept(const gloox::CertInfo &info, const char *who)
{
    const bool ok = info.status == gloox::CertOk;
    const QString text =
        QStringLiteral("%1 server certificate: %2 (status %3, issuer \"%4\", "
                       "for \"%5\", %6)")
            .arg(QLatin1String(who), ok ? QStringLiteral("verified") : QStringLiteral("REFUSED"))
            .arg(info.status)
            .arg(QString::fromStdString(info.issuer), QString::fromStdString(info.server),
                 statusText(info.status));
    if (ok)
        qDebug().noquote() << text;
    else
        qWarning().noquote() << text;
    return ok;
}
