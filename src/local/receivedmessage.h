// A chat message as a received body tells it: what the scene shows and the
// history keeps of it. Plain fields, so the receive worker hands thousands
// over without building a map for each.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

struct ReceivedMessage
{
    // "text", "file", "img", "voice", "shaking", "groupgeneral", or "receipt"
    // for a delivery receipt.
    QString kind = QStringLiteral("text");
    QString text;
    QString url;
    QString fileName; // a bare file name
    double fileSize = 0;
    double height = 0;   // a picture's
    int voiceTime = 0;   // whole seconds
    double sendTime = 0; // seconds since 1970; 0 for none
    QString sender;      // the name the body gives
    QString uuid;
    QString receipt; // the id a receipt acknowledges
    // Sent by the user from another computer (a copy the server made): the
    // party is the one it went to.
    bool outgoing = false;
    // From the archive's past, fetched by a computer that never fetched
    // before: history, not news (read, no receipt, no alert).
    bool history = false;

    // The fields by the names the scene knows: kind, text, url, fileName,
    // fileSize, height, voiceTime, sendTime, sender, uuid, receipt.
    QVariantMap toMap() const;
};

Q_DECLARE_METATYPE(ReceivedMessage)
