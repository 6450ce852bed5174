// The user's private runtime folder ($XDG_RUNTIME_DIR, or Qt's own private
// replacement): where the files that running clients of this user share
// live. Nothing there may belong to, or be open to, another user.
#pragma once

#include <QString>

class PrivateFolder
{
public:
    // The folder, or empty (and logged) when it is missing or not the user's own.
    static QString runtime();
    // True for a folder or file owned by this user that no one else may open;
    // otherwise false, with the reason in `why`.
    static bool isPrivate(const QString &path, QString *why);
};
