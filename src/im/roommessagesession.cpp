/*
 * Sends a groupchat stanza to a room and returns its id. Plain messages and subject changes both
 * go through one helper, which stamps the stanza with the caller's id or a fresh one from the
 * client.
 */
#include "im/roommessagesession.h"

#include <gloox/message.h>

namespace {

std::string sendGroupchat(gloox::ClientBase *client, const std::string &roomJid,
                          const std::string &body, const std::string &subject,
                          const std::string &chosenId)
{
    gloox::Message message(gloox::Message::Groupchat, gloox::JID(roomJid), body, subject);
    // An empty chosen id counts as none. The returned id is the one to match the room's reflection
    // against.
    const std::string id = chosenId.empty() ? client->getID() : chosenId;
    message.setID(id);
    client->send(message);
    return id;
}

} // namespace

std::string RoomMessageSession::send(gloox::ClientBase *client, const std::string &roomJid,
                                     const std::string &body, const std::string &id)
{
    return sendGroupchat(client, roomJid, body, std::string(), id);
}

std::string RoomMessageSession::setSubject(gloox::ClientBase *client, const std::string &roomJid,
                                           const std::string &subject)
{
    return sendGroupchat(client, roomJid, std::string(), subject, std::string());
}
