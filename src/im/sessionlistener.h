// What the messaging session tells the parts that work on its client. Every
// call comes on the receive worker, between two reads of the stream, in the
// order the events happened (a sign-out while no worker runs is told on the
// caller's thread); listeners are registered at start-up.
#pragma once

#include <gloox/client.h>

#include <memory>

class SessionListener
{
public:
    virtual ~SessionListener() = default;

    // A new client, before anything is read from its stream.
    virtual void clientAttached(const std::shared_ptr<gloox::Client> &) {}
    // The client's stream is up and signed in.
    virtual void clientConnected(const std::shared_ptr<gloox::Client> &) {}
    // The client is given up; it is still alive during the call, and what was
    // made on it must go now.
    virtual void clientRetired(gloox::Client *) {}
    // The user signed out, or another account signed in in his place (told
    // after that account's client was attached).
    virtual void signedOut() {}
};
