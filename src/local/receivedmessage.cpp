/*
 * Turns a received message into the map the scene reads.
 */
#include "local/receivedmessage.h"

QVariantMap ReceivedMessage::toMap() const
{
    // The outgoing and history flags are left out; sizes and times go in as numbers, the rest as
    // text.
    return {{QStringLiteral("kind"), kind},
            {QStringLiteral("text"), text},
            {QStringLiteral("url"), url},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("fileSize"), fileSize},
            {QStringLiteral("height"), height},
            {QStringLiteral("voiceTime"), voiceTime},
            {QStringLiteral("sendTime"), sendTime},
            {QStringLiteral("sender"), sender},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("receipt"), receipt}};
}
