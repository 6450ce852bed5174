#include "local/accountnode.h"

#include <QStringList>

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
