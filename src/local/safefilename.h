// The one rule for a file name that came from a peer or a server before it
// becomes part of a local path: its last component only (after "/" or "\"),
// without control characters or surrounding white space, and never "." or
// "..". The scene's ChatBody.safeFileName follows the same rule.
#pragma once

#include <QString>

class SafeFileName
{
public:
    // The cleaned name; empty when nothing usable is left.
    static QString of(const QString &name);
};
