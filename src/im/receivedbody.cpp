#include "im/receivedbody.h"

#include "im/chatbody.h"
#include "local/accountnode.h"
#include "local/hexdigit.h"
#include "local/messagekind.h"
#include "local/safefilename.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

// Values are read the way the scene's JavaScript read them before: a member
// that is missing or null is "", numbers are written as JavaScript writes
// them, and text is taken as a number as JavaScript's Number() takes it.
namespace {

const QString receiptPrefix = QStringLiteral("callbackmsg/");
constexpr int longestVoiceSeconds = 3600;
// Whole numbers beyond this are not exact in a double: no id is made of one.
constexpr double largestWholeId = 9007199254740992.0; // 2^53

// JavaScript's white space, as trim() removes it.
bool isJsSpace(QChar c)
{
    return (c.isSpace() && c.unicode() != 0x85) || c.unicode() == 0xfeff;
}

QString jsTrimmed(const QString &text)
{
    int start = 0;
    int end = text.size();
    while (start < end && isJsSpace(text.at(start)))
        ++start;
    while (end > start && isJsSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// A number as JavaScript writes it: the shortest digits that read back as the
// same number, in plain notation from 1e-6 to below 1e21.
QString numberText(double number)
{
    if (number == 0)
        return QStringLiteral("0");
    if (std::isnan(number))
        return QStringLiteral("NaN");
    if (number < 0)
        return QLatin1Char('-') + numberText(-number);
    if (std::isinf(number))
        return QStringLiteral("Infinity");
    const QString scientific = QString::number(number, 'e', QLocale::FloatingPointShortest);
    const int e = scientific.indexOf(QLatin1Char('e'));
    const QString digits = scientific.left(e).remove(QLatin1Char('.'));
    const int k = digits.size();
    const int n = scientific.mid(e + 1).toInt() + 1; // the decimal point's place after the digits
    if (k <= n && n <= 21)
        return digits + QString(n - k, QLatin1Char('0'));
    if (0 < n && n <= 21)
        return digits.left(n) + QLatin1Char('.') + digits.mid(n);
    if (-6 < n && n <= 0)
        return QStringLiteral("0.") + QString(-n, QLatin1Char('0')) + digits;
    const QString mantissa = k > 1 ? digits.left(1) + QLatin1Char('.') + digits.mid(1) : digits;
    return mantissa + (n - 1 >= 0 ? QStringLiteral("e+") : QStringLiteral("e-")) +
           QString::number(std::abs(n - 1));
}

// What JSON.stringify gives for an object or array, any other value as its text.
QString stringOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return numberText(value.toDouble());
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

// What String() gives: an object is "[object Object]", an array its elements joined by ",".
QString textOf(const QJsonValue &value)
{
    if (value.isObject())
        return QStringLiteral("[object Object]");
    if (!value.isArray())
        return stringOf(value);
    QStringList parts;
    for (const QJsonValue &element : value.toArray())
        parts << textOf(element);
    return parts.join(QLatin1Char(','));
}

double finiteOr0(double number)
{
    return std::isfinite(number) ? number : 0;
}

// The number of ASCII digits of `base` (at most 16) from `at` on.
int digitsFrom(const QString &text, int at, int base = 10)
{
    int end = at;
    while (end < text.size() && uint(HexDigit::valueOf(text.at(end))) < uint(base))
        ++end;
    return end - at;
}

// 16, 8 or 2 for JavaScript's radix literals ("0x1F", "0o17", "0b101"), else 0.
int radixOf(const QString &t)
{
    if (t.size() < 3 || t.at(0) != QLatin1Char('0'))
        return 0;
    const QChar prefix = t.at(1).toLower();
    const int base = prefix == QLatin1Char('x')   ? 16
                     : prefix == QLatin1Char('o') ? 8
                     : prefix == QLatin1Char('b') ? 2
                                                  : 0;
    return base > 0 && digitsFrom(t, 2, base) == t.size() - 2 ? base : 0;
}

// Whether the whole text is a decimal literal: [+-]?(1|1.|1.5|.5)([eE][+-]?7)?
bool isDecimal(const QString &t)
{
    const auto isSign = [&t](int at) {
        return at < t.size() && (t.at(at) == QLatin1Char('+') || t.at(at) == QLatin1Char('-'));
    };
    int at = isSign(0) ? 1 : 0;
    const int whole = digitsFrom(t, at);
    at += whole;
    int fraction = 0;
    if (at < t.size() && t.at(at) == QLatin1Char('.')) {
        fraction = digitsFrom(t, at + 1);
        at += 1 + fraction;
    }
    if (whole == 0 && fraction == 0)
        return false;
    if (at < t.size() && (t.at(at) == QLatin1Char('e') || t.at(at) == QLatin1Char('E'))) {
        at += isSign(at + 1) ? 2 : 1;
        const int exponent = digitsFrom(t, at);
        if (exponent == 0)
            return false;
        at += exponent;
    }
    return at == t.size();
}

double numberOfText(const QString &text)
{
    const QString t = jsTrimmed(text);
    if (t.isEmpty())
        return 0;
    if (const int base = radixOf(t)) {
        double number = 0;
        for (int i = 2; i < t.size(); ++i)
            number = number * base + HexDigit::valueOf(t.at(i));
        return finiteOr0(number);
    }
    if (!isDecimal(t))
        return 0; // not a number ("Infinity" is one, but not a finite one)
    bool ok = false;
    const double number = t.toDouble(&ok);
    return ok ? finiteOr0(number) : 0;
}

// The number a value stands for, 0 for anything that is no finite number.
double numberOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::Double:
        return finiteOr0(value.toDouble());
    case QJsonValue::String:
        return numberOfText(value.toString());
    case QJsonValue::Array:
        return numberOfText(textOf(value));
    default:
        return 0;
    }
}

// A clip's length in whole seconds; 0 for anything that is not a sensible length.
int voiceSeconds(const QJsonValue &value)
{
    const double seconds = std::ceil(numberOf(value));
    return seconds > 0 && seconds <= longestVoiceSeconds ? int(seconds) : 0;
}

// Whether the body's id is a plain identifier or none (missing, null, ""); `id` gets it.
bool plainId(const QJsonValue &value, QString *id)
{
    id->clear();
    if (value.isUndefined() || value.isNull())
        return true;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number != std::trunc(number) || std::abs(number) > largestWholeId)
            return false;
        *id = QString::number(qint64(number));
        return true;
    }
    if (!value.isString())
        return false;
    const QString text = value.toString();
    // ASCII letters, digits and _{}- only, at most 128 of them.
    const bool plain = text.size() <= 128 && std::all_of(text.begin(), text.end(), [](QChar c) {
                           const ushort u = c.unicode();
                           return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                                  (u >= 'A' && u <= 'Z') || u == '_' || u == '{' || u == '}' ||
                                  u == '-';
                       });
    if (!plain)
        return false;
    *id = text;
    return true;
}

bool isFileKind(const QString &kind)
{
    const int type = MessageKind::type(kind);
    return type == MessageKind::File || type == MessageKind::Img || type == MessageKind::Voice;
}

// The members of a chat message object.
void readObject(const QJsonObject &object, ReceivedBody *read)
{
    ReceivedMessage &message = read->message;
    read->timed = object.contains(QStringLiteral("send_time"));
    read->acceptable = plainId(object.value(QStringLiteral("uuid")), &message.uuid);
    message.sendTime = numberOf(object.value(QStringLiteral("send_time")));
    message.sender = stringOf(object.value(QStringLiteral("name")));
    const QString kind = stringOf(object.value(QStringLiteral("type")));
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (!isFileKind(kind)) {
        const bool nudge = MessageKind::type(kind) == MessageKind::Shaking;
        message.kind = nudge ? kind : QStringLiteral("text");
        message.text = stringOf(data);
        return;
    }
    // A file's data comes as an object, or as the JSON text of one.
    QJsonValue fileData = data;
    if (data.isString() && !ChatBody::jsonValue(data.toString(), &fileData))
        fileData = QJsonValue::Null;
    if (!fileData.isObject() && !fileData.isArray()) {
        message.text = stringOf(data);
        return;
    }
    const QJsonObject file = fileData.toObject(); // an array has none of the members
    message.kind = kind;
    message.url = stringOf(file.value(QStringLiteral("url")));
    message.fileName = SafeFileName::of(textOf(file.value(QStringLiteral("name"))));
    message.fileSize = numberOf(file.value(QStringLiteral("size")));
    message.height = numberOf(file.value(QStringLiteral("height")));
    if (MessageKind::type(kind) == MessageKind::Voice)
        message.voiceTime = voiceSeconds(file.value(QStringLiteral("voice_time")));
    message.text = message.fileName;
}

} // namespace

ReceivedBody ReceivedBody::ofChat(const QString &body)
{
    ReceivedBody read;
    if (body.startsWith(receiptPrefix)) {
        read.message.kind = QStringLiteral("receipt");
        read.message.receipt = jsTrimmed(body.mid(receiptPrefix.size()));
        return read;
    }
    read.message.text = body;
    QJsonValue value;
    if (ChatBody::jsonValue(body, &value) && value.isObject())
        readObject(value.toObject(), &read);
    return read;
}

ReceivedBody ReceivedBody::ofRoom(const QString &body, const QString &origin,
                                  const QString &ownNode)
{
    ReceivedBody read;
    ReceivedMessage &message = read.message;
    QVariantMap &fields = read.roomFields;
    message.text = body;
    fields = ReceivedBody::origin(origin, ownNode);
    const bool empty = jsTrimmed(body).isEmpty();
    fields[QStringLiteral("groupName")] = QString();
    fields[QStringLiteral("empty")] = empty;
    QString problem;
    QJsonValue value;
    // A receipt has no place in a room: it is shown as the text it is.
    if (body.startsWith(receiptPrefix))
        problem = QStringLiteral("not a group message");
    else if (!ChatBody::jsonValue(body, &value))
        problem = empty ? QString() : QStringLiteral("not JSON");
    else if (!value.isObject())
        problem = QStringLiteral("not a JSON object");
    fields[QStringLiteral("problem")] = problem;
    if (!value.isObject())
        return read;
    const QJsonObject object = value.toObject();
    readObject(object, &read);
    fields[QStringLiteral("groupName")] = stringOf(object.value(QStringLiteral("groupname")));
    const QString kind = stringOf(object.value(QStringLiteral("type")));
    const int type = MessageKind::type(kind);
    if (type == MessageKind::GroupGeneral) {
        message.kind = kind;
        message.text = stringOf(object.value(QStringLiteral("data")));
    } else if (type == MessageKind::Shaking) {
        message.kind = QStringLiteral("text"); // there is no group nudge: the words stay
    } else if (message.kind == QLatin1String("text") && type != MessageKind::Text) {
        fields[QStringLiteral("problem")] =
            isFileKind(kind) ? QStringLiteral("data of a %1 without an address").arg(kind)
                             : QStringLiteral("unknown type \"%1\"").arg(kind);
    }
    return read;
}

QVariantMap ReceivedBody::toMap() const
{
    QVariantMap map = message.toMap();
    map.insert(roomFields);
    return map;
}

QVariantMap ReceivedBody::origin(const QString &name, const QString &ownNode)
{
    QVariantMap result{{QStringLiteral("room"), QString()},
                       {QStringLiteral("nick"), QString()},
                       {QStringLiteral("senderId"), QString()},
                       {QStringLiteral("id"), QString()}};
    const int first = name.indexOf(QLatin1Char('/'));
    if (first <= 0 || name.left(first).indexOf(QLatin1Char('@')) <= 0)
        return result;
    const QString rest = name.mid(first + 1);
    int receiver = -1;
    if (!ownNode.isEmpty())
        receiver = rest.startsWith(ownNode + QLatin1Char('@'))
                       ? 0
                       : rest.indexOf(QLatin1Char('/') + ownNode + QLatin1Char('@'));
    if (receiver < 0)
        receiver = rest.indexOf(QLatin1Char('/'));
    const QString nick = receiver < 0 ? rest : rest.left(receiver);
    // A member's nickname is his node.
    const int senderId = AccountNode::userId(nick);
    result[QStringLiteral("room")] = name.left(first);
    result[QStringLiteral("nick")] = nick;
    result[QStringLiteral("senderId")] = senderId > 0 ? QString::number(senderId) : QString();
    if (receiver >= 0)
        result[QStringLiteral("id")] = rest.mid(rest.lastIndexOf(QLatin1Char('/')) + 1);
    return result;
}
