#include "im/messaging.h"

#include "im/loginserver.h"
#include "im/roominvitation.h"
#include "im/singlechat.h"

void Messaging::connectParts()
{
    LoginServer *session = LoginServer::getInstance();
    SingleChat *chat = SingleChat::getInstance();
    RoomInvitation *rooms = RoomInvitation::getInstance();
    session->addListener(chat);
    session->addListener(rooms);
}
