// The chat message body: the compact JSON object every one-to-one and group
// message carries, and the delivery receipt. Every text from the scene is
// written as a properly escaped JSON string, so what a peer parses is exactly
// what was typed. ReceivedBody reads what comes in.
#pragma once

#include <QJsonValue>
#include <QString>

class ChatBody
{
public:
    // msgType (MessageKind) 0 text, 1 file, 2 img, 3 voice, 4 shaking; any other gives "".
    static QString single(int msgType, const QString &data, qint64 sendTime, const QString &name,
                          const QString &uuid);
    // msgType 0 text, 1 file, 2 img, 3 voice, 5 groupgeneral; any other gives "".
    static QString group(int msgType, const QString &data, qint64 sendTime, const QString &uuid,
                         const QString &name, const QString &groupName);
    static QString receipt(const QString &uuid); // "callbackmsg/" + uuid, not JSON

    // Seconds since 1970 of a delay stamp ("2024-05-06T07:08:09.123Z", or the
    // older "20240506T07:08:09" in UTC); -1 when it is no such time.
    static qint64 stampSeconds(const QString &stamp);

    static QString jsonString(const QString &text);
    // Raw data that is one valid JSON value goes in as it is, anything else as a string.
    static QString rawValue(const QString &data);
    // Whether `text` is exactly one JSON value (of any type, as JavaScript's
    // JSON.parse takes it); `value` gets it.
    static bool jsonValue(const QString &text, QJsonValue *value);

private:
    // The kind's name and the "data" value; false for a type the body has no kind for.
    static bool kind(int msgType, const QString &data, bool group, QString *type, QString *value);
};
