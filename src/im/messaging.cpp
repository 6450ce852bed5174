/*
 * Wires chat and the room-invitation part to the session once: both become the session's
 * listeners, and chat's two invitation signals are forwarded to the rooms part through direct
 * connections, so the rooms part runs on whatever thread emits them.
 */
#include "im/messaging.h"

#include "im/loginserver.h"
#include "im/roominvitation.h"
#include "im/singlechat.h"

#include <gloox/jid.h>

void Messaging::connectParts()
{
    // A function-local flag makes every call after the first return before the listeners are added
    // a second time.
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    LoginServer *session = LoginServer::getInstance();
    SingleChat *chat = SingleChat::getInstance();
    RoomInvitation *rooms = RoomInvitation::getInstance();
    session->addListener(chat);
    session->addListener(rooms);
    QObject::connect(
        chat, &SingleChat::directRoomInvitation, rooms,
        [rooms](const QString &from, const QString &room, int length) {
            // A negative length is clamped to 0 before it becomes a size, so -5 gives 0 rather
            // than a huge unsigned value.
            rooms->takeDirectInvitation(gloox::JID(from.toStdString()), room.toStdString(),
                                        std::size_t(qMax(0, length)));
        },
        Qt::DirectConnection);
    QObject::connect(
        chat, &SingleChat::archivedRoomInvitation, rooms,
        [rooms](const QString &room, const QString &inviter) {
            // An archived invitation gives only the room and the inviter, so the remaining
            // arguments are passed empty and false.
            rooms->handleMUCInvitation(gloox::JID(room.toStdString()),
                                       gloox::JID(inviter.toStdString()), std::string(),
                                       std::string(), std::string(), false, std::string());
        },
        Qt::DirectConnection);
}
