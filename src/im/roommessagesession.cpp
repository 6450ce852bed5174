#include "im/roommessagesession.h"

#include <gloox/message.h>

namespace {

std::string sendGroupchat(gloox::ClientBase *client, const std::string &roomJid,
                          const std::string &body, const std::string &subject)
{
    gloox::Message message(gloox::Message::Groupchat, gloox::JID(roomJid), body, subject);
    const std::string id = client->getID();
    message.setID(id);
    client->send(message);
    return id;
}

} // namespace

std::string RoomMessageSession::send(gloox::ClientBase *client, const std::string &roomJid,
                                     const std::string &body)
{
    return sendGroupchat(client, roomJid, body, std::string());
}

std::string RoomMessageSession::setSubject(gloox::ClientBase *client, const std::string &roomJid,
                                           const std::string &subject)
{
    return sendGroupchat(client, roomJid, std::string(), subject);
}
