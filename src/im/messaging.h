// The messaging subsystem's parts, put together once at start-up: chat and
// rooms listen to the session's clients, and an invitation that reaches chat
// makes the rooms join. (Each part is given what it uses when it is made.)
#pragma once

class Messaging
{
public:
    // Once, before the first sign-in; a second call changes nothing.
    static void connectParts();
};
