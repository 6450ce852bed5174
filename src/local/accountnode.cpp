#include "local/accountnode.h"

#include <QStringList>

#include <climits>

namespace {
const QString separator = QStringLiteral("pq");
} // namespace

QString AccountNode::of(const QString &organisation, const QString &user)
{
    return organisation + separator + user;
}

bool AccountNode::isPerson(const QString &node)
{
    return node.contains(separator);
}

QString AccountNode::organisation(const QString &node)
{
    const int at = node.indexOf(separator);
    return at < 0 ? node : node.left(at);
}

int AccountNode::userId(const QString &node)
{
    const QString id = node.split(separator).value(1);
    for (const QChar c : id) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    return id.toInt();
}

int AccountNode::exactUserId(const QString &node)
{
    const int at = node.indexOf(separator);
    const int from = at + separator.size();
    if (at <= 0 || from >= node.size() || node.at(from) == QLatin1Char('0'))
        return 0;
    qint64 id = 0;
    for (int i = from; i < node.size(); ++i) {
        const ushort c = node.at(i).unicode();
        if (c < '0' || c > '9')
            return 0;
        id = id * 10 + (c - '0');
        if (id > INT_MAX)
            return 0;
    }
    return int(id);
}
