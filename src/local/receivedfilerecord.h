// The record of received files ("ReceivedfileNote.ini" in the data folder):
// where each received file was stored, keyed by message uuid and file name.
#pragma once

#include <QString>

class ReceivedFileRecord
{
public:
    // Stores the path under uuid + name (no separator); the later write wins.
    static void write(const QString &uuid, const QString &name, const QString &path);

    // The recorded path, or the empty text when there is no record or its
    // file is gone.
    static QString read(const QString &uuid, const QString &name);
};
