/*
 * Converts a message between its struct and the role map the scene uses. fromMap reads uuid and
 * peerId itself and leaves every other role to apply, so both paths normalise values the same way.
 * The helpers turn null, invalid, non-numeric and non-finite values into the field's default
 * instead of passing them on.
 */
#include "store/chatmessage.h"

namespace {

// An invalid or null variant gives a null string, not the variant's own text conversion.
QString textOf(const QVariant &value)
{
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// Anything that is not a finite number gives 0: "12.5" gives 12.5, while "abc" and NaN give 0.
double numberOf(const QVariant &value)
{
    bool ok = false;
    const double n = value.toDouble(&ok);
    return ok && qIsFinite(n) ? n : 0;
}

// Accepts only values above 0 and below int's largest value and drops any fraction: 3.9 gives 3,
// and -2 or 5e9 give 0.
int wholeOf(const QVariant &value)
{
    const double n = numberOf(value);
    return n > 0 && n < 2147483647.0 ? int(n) : 0;
}

} // namespace

// Built once and returned by reference; "seq" is not among them because a change never sets it.
const QStringList &ChatMessage::roleNames()
{
    static const QStringList names = {
        QStringLiteral("uuid"),      QStringLiteral("peerId"),   QStringLiteral("outgoing"),
        QStringLiteral("kind"),      QStringLiteral("text"),     QStringLiteral("url"),
        QStringLiteral("fileName"),  QStringLiteral("fileSize"), QStringLiteral("pictureHeight"),
        QStringLiteral("localPath"), QStringLiteral("status"),   QStringLiteral("sendTime"),
        QStringLiteral("sender"),    QStringLiteral("unread"),   QStringLiteral("voiceTime"),
        QStringLiteral("reason")};
    return names;
}

QVariantMap ChatMessage::toMap() const
{
    // Unlike roleNames, the map carries "seq", so a message's order travels with it.
    return {{QStringLiteral("seq"), seq},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("peerId"), peerId},
            {QStringLiteral("outgoing"), outgoing},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("text"), text},
            {QStringLiteral("url"), url},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("fileSize"), fileSize},
            {QStringLiteral("pictureHeight"), pictureHeight},
            {QStringLiteral("localPath"), localPath},
            {QStringLiteral("status"), status},
            {QStringLiteral("sendTime"), sendTime},
            {QStringLiteral("sender"), sender},
            {QStringLiteral("unread"), unread},
            {QStringLiteral("voiceTime"), voiceTime},
            {QStringLiteral("reason"), reason}};
}

ChatMessage ChatMessage::fromMap(const QVariantMap &map)
{
    ChatMessage message;
    message.uuid = textOf(map.value(QStringLiteral("uuid")));
    message.peerId = textOf(map.value(QStringLiteral("peerId")));
    // apply ignores "uuid" and "peerId", which is why they are read first.
    message.apply(map);
    return message;
}

bool ChatMessage::apply(const QVariantMap &changes)
{
    // A full copy, kept only to tell whether anything changed.
    const ChatMessage before = *this;
    for (auto i = changes.cbegin(); i != changes.cend(); ++i) {
        const QString &role = i.key();
        const QVariant &value = i.value();
        if (role == QLatin1String("outgoing"))
            outgoing = value.toBool();
        else if (role == QLatin1String("kind"))
            kind = textOf(value);
        else if (role == QLatin1String("text"))
            text = textOf(value);
        else if (role == QLatin1String("url"))
            url = textOf(value);
        else if (role == QLatin1String("fileName"))
            fileName = textOf(value);
        else if (role == QLatin1String("fileSize"))
            fileSize = qMax(0.0, numberOf(value));
        else if (role == QLatin1String("pictureHeight"))
            pictureHeight = wholeOf(value);
        else if (role == QLatin1String("localPath"))
            localPath = textOf(value);
        else if (role == QLatin1String("status"))
            status = textOf(value);
        else if (role == QLatin1String("sendTime"))
            sendTime = qMax(0.0, numberOf(value));
        else if (role == QLatin1String("sender"))
            sender = textOf(value);
        else if (role == QLatin1String("unread"))
            unread = value.toBool();
        else if (role == QLatin1String("voiceTime"))
            voiceTime = wholeOf(value);
        else if (role == QLatin1String("reason"))
            reason = textOf(value);
    }
    // Compares every field, so setting a role to the value it already has (status "sent" on a
    // message whose status is "sent") gives false.
    return before.toMap() != toMap();
}
