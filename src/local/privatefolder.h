// Folders and files only their user may open: the private runtime folder
// ($XDG_RUNTIME_DIR, or Qt's own private replacement), where the files that
// running clients of this user share live, and the rule that the client's own
// data and log folders are 0700 and its files 0600.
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

    // Makes the folder (and its parents) and takes it away from other users.
    static bool make(const QString &folder);
    // A file of the client's own: readable and writable by its user only.
    static void restrictFile(const QString &file);
};
