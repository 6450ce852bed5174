// Folders and files only their user may open: the private runtime folder,
// where the files that running clients of this user share live, the rule that
// the client's own data and log folders are 0700 and its files 0600, and the
// same rule for the received files in the cache, wherever the user put it.
#pragma once

#include <QString>

class PrivateFolder
{
public:
    // $XDG_RUNTIME_DIR when it is a private folder of this user; else (logged)
    // LocalPaths::runtimeFallbackFolder(), made 0700. Empty (logged) when
    // neither is private: nothing is then shared through a folder that
    // another user could open or has put in place.
    static QString runtime();
    // True for a folder or file owned by this user that no one else may open
    // and that is not a symbolic link; otherwise false, with the reason in `why`.
    static bool isPrivate(const QString &path, QString *why);

    // Makes the folder (the missing ones on the way too, each 0700) and takes
    // it away from other users.
    static bool make(const QString &folder);
    // A folder of the cache: the missing ones on the way are made 0700, and
    // the client's own tree (LocalPaths::cacheRoot() down to `folder`) is
    // taken away from other users even where an older client made it; the
    // cache base the user chose is left as it is when it exists. False
    // (logged) when a folder of that tree is another user's or a symbolic link.
    static bool makeCacheFolder(const QString &folder);
    // A file of the client's own: readable and writable by its user only.
    static void restrictFile(const QString &file);
    // Makes `file` anew, empty and 0600 from the start (an existing one is
    // emptied and restricted, a symbolic link refused); false (logged) when
    // it cannot be. Open it afterwards to write: opening keeps the mode.
    static bool createFile(const QString &file);
};
