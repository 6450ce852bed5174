/*
 * Works out the account and conference domains from the IM settings, reading them again on every
 * call, with derived fallbacks when they are blank.
 */
#include "im/xmppdomains.h"

#include "local/serverhost.h"
#include "local/settingsfile.h"

#include <QUrl>

namespace {

QString readSetting(const QString &key)
{
    return SettingsFile::read(QStringLiteral("IM"), key).trimmed();
}

} // namespace

QString XmppDomains::account()
{
    const QString value = readSetting(QStringLiteral("accountDomain"));
    // An empty or whitespace-only setting falls back to the host of the typed OA address.
    return value.isEmpty() ? hostOf(ServerHost().typedAddress()) : value;
}

QString XmppDomains::conference()
{
    const QString value = readSetting(QStringLiteral("conferenceDomain"));
    // For example, account "example.org" with no conferenceDomain gives "conference.example.org".
    return value.isEmpty() ? QStringLiteral("conference.") + account() : value;
}

QString XmppDomains::roomJid(const QString &roomName)
{
    return roomName + QLatin1Char('@') + conference();
}

QString XmppDomains::hostOf(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return QStringLiteral("localhost");
    // A bare host, host:port, or a URL with any scheme.
    const QUrl url = QUrl::fromUserInput(
        text.contains(QLatin1String("://")) ? text : QStringLiteral("http://") + text);
    const QString host = url.host();
    // An address that yields no host also gives "localhost"; every other host is lowercased.
    return host.isEmpty() ? QStringLiteral("localhost") : host.toLower();
}
