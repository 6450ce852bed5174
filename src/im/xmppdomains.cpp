#include "im/xmppdomains.h"

#include "local/fileio.h"

namespace {

QString readSetting(const QString &key, const QString &fallback)
{
    FileIo settings;
    const QString value = settings.readIniFile(QStringLiteral("IM"), key).trimmed();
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
