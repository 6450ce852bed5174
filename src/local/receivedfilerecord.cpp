/*
 * Stores and looks up where received files were saved, one key per uuid and name in an ini file of
 * the data folder.
 */
#include "local/receivedfilerecord.h"

#include "local/inifile.h"
#include "local/localpaths.h"

#include <QFileInfo>

namespace {
const QString recordFile = QStringLiteral("ReceivedfileNote.ini");
const QString recordGroup = QStringLiteral("Receivedfilenotes");
} // namespace

void ReceivedFileRecord::write(const QString &uuid, const QString &name, const QString &path)
{
    IniFile(LocalPaths::dataFile(recordFile)).write(recordGroup, uuid + name, path);
}

QString ReceivedFileRecord::read(const QString &uuid, const QString &name)
{
    const QString path = IniFile(LocalPaths::dataFile(recordFile)).read(recordGroup, uuid + name);
    // A recorded path whose file has since gone reads as empty, but its entry stays in the file.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return path;
}
