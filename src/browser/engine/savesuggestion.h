// Where a save dialog of the browser starts: the folder the user saved to
// last, with a name taken from the page or the download.
#pragma once

#include <QString>

class SaveSuggestion
{
public:
    // The remembered save path with its last component replaced by `name`,
    // which is made a bare file name first (page titles and names from
    // servers may hold separators).
    static QString inRememberedFolder(const QString &name);
    static QString bareFileName(const QString &name);
};
