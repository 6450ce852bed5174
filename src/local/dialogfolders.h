// Where file dialogs start: the folder last used for the same purpose
// ("openfile", "openpicture", "savefile", "savepicture", "cachefolder"), else
// the documents folder; never the program's working folder. Kept in the
// settings under [openfiledialog], one key per purpose.
#pragma once

#include <QString>

class DialogFolders
{
public:
    // An existing folder to start in.
    static QString startFolder(const QString &purpose);
    // Remembers the folder of a chosen file, or a chosen folder itself.
    static void remember(const QString &purpose, const QString &chosenPath);
};
