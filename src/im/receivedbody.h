// A received chat body read once, into the message the scene shows: its kind,
// text, file data, times and ids. Anything that is not a well-formed chat
// message is shown as the text it is; a room's body also says what was wrong
// with it ("problem"). The body's id names the message's files, so a body
// whose id is no plain identifier is not acceptable.
#pragma once

#include "local/receivedmessage.h"

#include <QString>
#include <QVariantMap>

class ReceivedBody
{
public:
    // A one-to-one body: its kind is "text", "file", "img", "voice",
    // "shaking", or "receipt" for a delivery receipt.
    static ReceivedBody ofChat(const QString &body);
    // A room's body, and where it came from as the room manager composes it:
    // the sender's full address (room "/" nickname), "/", the receiver's full
    // address, "/", the message id; `ownNode` finds where the receiver's
    // address starts, so a nickname holding "/" is kept whole. A receipt is
    // text here, "shaking" is text, "groupgeneral" is a notice; `roomFields`
    // has groupName, `empty` for a body of white space only, `problem` (what
    // was wrong with a body shown as it came, "" for none) and the origin's
    // fields.
    static ReceivedBody ofRoom(const QString &body, const QString &origin, const QString &ownNode);
    // room, nick ("" for what the room itself says), senderId (the user id a
    // nickname of a member's node names) and id; room is "" when the text
    // names none.
    static QVariantMap origin(const QString &name, const QString &ownNode);

    // False for a JSON object whose "uuid" is no plain identifier (1 to 128
    // letters, digits, '-', '_', '{' or '}', or a whole number), such as a
    // path, markup or an object: such a body is dropped.
    bool acceptable = true;
    // Whether the body is a JSON object with a "send_time" member.
    bool timed = false;
    ReceivedMessage message;
    QVariantMap roomFields; // a room's body's only
    // The message's fields and the room's, as the scene takes them.
    QVariantMap toMap() const;
};
