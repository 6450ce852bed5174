// Sends group messages to a room. The library's room object sends its
// messages without an id, but the members, and the sender's own reflection,
// need one to tell messages apart; so every group message of this client
// goes out here, with a fresh id from the client's id generator unless the
// caller chose one.
#pragma once

#include <gloox/clientbase.h>

#include <string>

class RoomMessageSession
{
public:
    // Both return the id the message was sent with.
    static std::string send(gloox::ClientBase *client, const std::string &roomJid,
                            const std::string &body, const std::string &id = std::string());
    static std::string setSubject(gloox::ClientBase *client, const std::string &roomJid,
                                  const std::string &subject);
};
