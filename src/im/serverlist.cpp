/*
 * Builds the ordered server list: the sign-in address first, unless its host is blank. Then each
 * entry of the extra text, split on commas, semicolons and whitespace, is parsed and appended
 * once. Entries that fail to parse are logged and dropped.
 */
#include "im/serverlist.h"

#include "local/settingsfile.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

constexpr int kDefaultPort = 5222;

// "host", "host:port", "[v6]" or "[v6]:port"; false for anything else.
bool parse(const QString &text, ServerAddress &address)
{
    // Group 1 holds a bracketed IPv6 host, group 2 a name or IPv4 host, and group 3 the optional
    // port. For example, "[::1]:5223" gives host "::1" and port 5223.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9.-]+))(?::([0-9]{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    address.host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    const QString port = match.captured(3);
    address.port = port.isEmpty() ? kDefaultPort : port.toInt();
    // Five digits can still exceed 65535, for example 99999.
    return address.port > 0 && address.port <= 65535 && !address.host.startsWith(QLatin1Char('-'));
}

void addOnce(std::vector<ServerAddress> &list, const ServerAddress &address)
{
    for (const ServerAddress &known : list)
        if (known == address)
            return;
    list.push_back(address);
}

} // namespace

std::vector<ServerAddress> ServerList::of(const QString &host, const QString &port,
                                          const QString &extra)
{
    std::vector<ServerAddress> list;
    // A port that is not a positive number becomes 5222. This address is not parsed.
    ServerAddress given{host.trimmed(), port.toInt() > 0 ? port.toInt() : kDefaultPort};
    if (!given.host.isEmpty())
        list.push_back(given);
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString &entry : extra.split(separators, Qt::SkipEmptyParts)) {
        ServerAddress address;
        if (parse(entry, address))
            addOnce(list, address);
        else
            qWarning().noquote() << "ServerList: not a server address, left out:" << entry.left(80);
    }
    return list;
}

QString ServerList::setting()
{
    return SettingsFile::read(QStringLiteral("IM"), QStringLiteral("servers"));
}
