#include "im/xmppdomains.h"

#include "local/settingsfile.h"

namespace {

QString readSetting(const QString &key, const QString &fallback)
{
    const QString value = SettingsFile::read(QStringLiteral("IM"), key).trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString XmppDomains::account()
{
    return readSetting(QStringLiteral("accountDomain"), QStringLiteral("localhost"));
}

QString XmppDomains::conference()
{
    return readSetting(QStringLiteral("conferenceDomain"), QStringLiteral("conference.localhost"));
}

QString XmppDomains::roomJid(const QString &roomName)
{
    return roomName + QLatin1Char('@') + conference();
}
