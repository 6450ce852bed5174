#include "im/chatbody.h"

#include "local/messagekind.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

QString member(const char *key, const QString &jsonValue)
{
    return QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\":") + jsonValue;
}

QString object(const QStringList &members)
{
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace

QString ChatBody::jsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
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

QString ChatBody::rawValue(const QString &data)
{
    // Qt only parses documents, so the value is checked as the one element of an array.
    QJsonParseError error;
    const QJsonDocument wrapped =
        QJsonDocument::fromJson((QLatin1Char('[') + data + QLatin1Char(']')).toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1)
        return data;
    return jsonString(data);
}

bool ChatBody::kind(int msgType, const QString &data, bool group, QString *type, QString *value)
{
    // Nudges are one-to-one only, notices group only.
    const bool known = msgType >= MessageKind::Text && msgType <= MessageKind::Voice;
    if (!known && msgType != (group ? MessageKind::GroupGeneral : MessageKind::Shaking))
        return false;
    *type = MessageKind::name(msgType);
    const bool raw = msgType >= MessageKind::File && msgType <= MessageKind::Voice;
    *value = raw ? rawValue(data) : jsonString(data);
    return true;
}

QString ChatBody::single(int msgType, const QString &data, qint64 sendTime, const QString &name,
                         const QString &uuid)
{
    QString type;
    QString value;
    if (!kind(msgType, data, false, &type, &value))
        return QString();
    return object({member("type", jsonString(type)), member("data", value),
                   member("send_time", jsonString(QString::number(sendTime))),
                   member("name", jsonString(name)), member("uuid", jsonString(uuid))});
}

QString ChatBody::group(int msgType, const QString &data, qint64 sendTime, const QString &uuid,
                        const QString &name, const QString &groupName)
{
    QString type;
    QString value;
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
    return QStringLiteral("callbackmsg/") + uuid;
}

bool ChatBody::acceptableId(const QString &body, QString *id)
{
    if (id)
        id->clear();
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    if (!document.isObject() || !document.object().contains(QStringLiteral("uuid")))
        return true;
    const QJsonValue value = document.object().value(QStringLiteral("uuid"));
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isDouble() && value.toDouble() == double(qint64(value.toDouble())))
        text = QString::number(qint64(value.toDouble()));
    else
        return value.isNull();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_{}-]{1,128}$"));
    if (!text.isEmpty() && !plain.match(text).hasMatch())
        return false;
    if (id)
        *id = text;
    return true;
}

QString ChatBody::forScene(const QString &body, qint64 sendTime)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return body;
    if (document.isObject()) {
        QJsonObject object = document.object();
        if (object.contains(QStringLiteral("send_time"))) {
            object.insert(QStringLiteral("send_time"), QString::number(sendTime));
            document.setObject(object);
        }
    }
    return QString::fromUtf8(document.toJson());
}

qint64 ChatBody::stampSeconds(const QString &stamp)
{
    QDateTime time = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!time.isValid()) {
        time = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddTHH:mm:ss"));
        time.setTimeSpec(Qt::UTC);
    }
    // A stamp without a zone would be read as local time; the protocol has none such.
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime)
        return -1;
    return time.toSecsSinceEpoch();
}
