// The time stamp that sets a received file apart from an earlier one of the
// same name, and the one place that decides where it goes in a path.
#pragma once

#include <QString>

class CollisionStamp
{
public:
    // "[yyyy-MM-dd_hh-mm-ss]" of a send time given as whole seconds since
    // 1970-01-01 UTC in decimal text, rendered in local time.
    static QString stamp(const QString &sendTimeSecondsText);

    // Puts the stamp before the dot that starts the extension of the last
    // path component; a name without a dot gets it at its end.
    static QString insert(const QString &path, const QString &stamp);
};
