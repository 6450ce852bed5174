/*
 * Builds chat message bodies as JSON text by hand, so members go out in a fixed order that peers
 * can compare as text. `jsonString` escapes text into a JSON string, and `jsonValue` accepts text
 * only if it is strict JSON. `kind` validates the message type for one-to-one or group use and
 * decides whether the data goes in raw or as a string. `single` and `group` assemble the objects
 * from those pieces. `receipt` builds a plain-text receipt, and `stampSeconds` turns a timestamp
 * into epoch seconds.
 */
#include "im/chatbody.h"

#include "local/messagekind.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// The key is not escaped, so callers pass literal keys. `jsonValue` must already be JSON text.
QString member(const char *key, const QString &jsonValue)
{
    return QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + jsonValue;
}

// Joined as text because `QJsonObject` would sort the keys alphabetically.
QString object(const QStringList &members)
{
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Qt takes any character after a backslash, and control characters, inside
// strings; JSON (and JavaScript's JSON.parse) does not.
bool stringsAreStrict(const QString &text)
{
    // An escaped quote never toggles the string state, because the backslash branch consumes the
    // character after it. In a\"b the quote stays inside the string.
    bool inString = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            inString = !inString;
        } else if (inString && c.unicode() < 0x20) {
            return false;
        } else if (inString && c == QLatin1Char('\\')) {
            if (++i == text.size() || !QStringLiteral("\"\\/bfnrtu").contains(text.at(i)))
                return false;
        }
    }
    return true;
}

} // namespace

QString ChatBody::jsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    // Works on UTF-16 units, so non-ASCII characters and surrogate pairs pass through unchanged.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\b':
            out += QStringLiteral("\\b");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

bool ChatBody::jsonValue(const QString &text, QJsonValue *value)
{
    if (!stringsAreStrict(text))
        return false;
    QJsonParseError error;
    // An object (what nearly every body is) is a document of its own: read
    // as it is, without copying the text into an array first.
    const auto first = std::find_if_not(text.cbegin(), text.cend(), [](QChar c) {
        // These are exactly the four whitespace characters JSON allows before a value.
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
               c == QLatin1Char('\r');
    });
    if (first != text.cend() && *first == QLatin1Char('{')) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        // Trailing text after the object is a parse error, so it is rejected here.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return false;
        *value = document.object();
        return true;
    }
    // Qt only parses documents, so any other value is read as the one element of an array.
    const QJsonDocument wrapped =
        QJsonDocument::fromJson((QLatin1Char('[') + text + QLatin1Char(']')).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !wrapped.isArray() ||
        wrapped.array().size() != 1)
        return false;
    *value = wrapped.array().at(0);
    return true;
}

QString ChatBody::rawValue(const QString &data)
{
    QJsonValue value;
    // Valid JSON passes through as it stands, and anything else becomes a JSON string, so the
    // result is always a JSON value. For example, hello becomes "hello".
    return jsonValue(data, &value) ? data : jsonString(data);
}

bool ChatBody::kind(int msgType, const QString &data, bool group, QString *type, QString *value)
{
    // Nudges are one-to-one only, notices group only.
    const bool known = msgType >= MessageKind::Text && msgType <= MessageKind::Voice;
    // Example: Shaking is accepted only when `group` is false, GroupGeneral only when it is true.
    if (!known && msgType != (group ? MessageKind::GroupGeneral : MessageKind::Shaking))
        return false;
    *type = MessageKind::name(msgType);
    // File through Voice carry their data as raw JSON when it parses; every other kind sends it as
    // a string.
    const bool raw = msgType >= MessageKind::File && msgType <= MessageKind::Voice;
    *value = raw ? rawValue(data) : jsonString(data);
    return true;
}

QString ChatBody::single(int msgType, const QString &data, qint64 sendTime, const QString &name,
                         const QString &uuid)
{
    QString type;
    QString value;
    // An empty string tells the caller the type is not valid for one-to-one chat.
    if (!kind(msgType, data, false, &type, &value))
        return QString();
    // `send_time` goes out as a quoted decimal string, not a number.
    return object({member("type", jsonString(type)), member("data", value),
                   member("send_time", jsonString(QString::number(sendTime))),
                   member("name", jsonString(name)), member("uuid", jsonString(uuid))});
}

QString ChatBody::group(int msgType, const QString &data, qint64 sendTime, const QString &uuid,
                        const QString &name, const QString &groupName)
{
    QString type;
    QString value;
    // An empty string tells the caller the type is not valid for groups.
    if (!kind(msgType, data, true, &type, &value))
        return QString();
    const QString uuidMember = member("uuid", jsonString(uuid));
    const QString nameMember = member("name", jsonString(name));
    // Pictures have always listed the sender before the id; peers compare bodies as text.
    const bool nameFirst = msgType == MessageKind::Img;
    return object({member("type", jsonString(type)), member("data", value),
                   member("send_time", jsonString(QString::number(sendTime))),
                   nameFirst ? nameMember : uuidMember, nameFirst ? uuidMember : nameMember,
                   member("groupname", jsonString(groupName))});
}

QString ChatBody::receipt(const QString &uuid)
{
    // This is not JSON: the prefix is followed by the bare id.
    return QStringLiteral("callbackmsg/") + uuid;
}

qint64 ChatBody::stampSeconds(const QString &stamp)
{
    // ISO with milliseconds is tried first, then the compact yyyyMMddTHH:mm:ss form, which is read
    // as UTC.
    QDateTime time = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!time.isValid()) {
        time = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddTHH:mm:ss"));
        time.setTimeSpec(Qt::UTC);
    }
    // A stamp without a zone would be read as local time; the protocol has none such.
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime)
        return -1;
    // Milliseconds are dropped; only whole seconds are returned.
    return time.toSecsSinceEpoch();
}
