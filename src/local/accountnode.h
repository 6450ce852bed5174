// A messaging account's node, the local part of its address: organisation id
// + "pq" + user id (organisation 1 and user 25 give 1pq25). A room's node has
// no "pq". The scene composes and reads nodes by the same rule.
#pragma once

#include <QString>

class AccountNode
{
public:
    static QString of(const QString &organisation, const QString &user);
    // Whether the node is a person's rather than a room's.
    static bool isPerson(const QString &node);
    // The part before the first "pq"; the whole node when it has none.
    static QString organisation(const QString &node);
    // The piece after the first "pq", up to the next one, when it is all
    // decimal digits; 0 otherwise.
    static int userId(const QString &node);
    // The user id of a node that is exactly an organisation (not empty),
    // "pq" and the id as a number is written (no sign, no leading zero,
    // above 0); 0 for any other node. Read without making a string: it is
    // asked for every message received.
    static int exactUserId(const QString &node);
};
