#include "local/receivedfilerecord.h"

#include "local/localpaths.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString recordFile = QStringLiteral("ReceivedfileNote.ini");
const QString recordGroup = QStringLiteral("Receivedfilenotes");
} // namespace

void ReceivedFileRecord::write(const QString &uuid, const QString &name, const QString &path)
{
    QSettings record(LocalPaths::dataFile(recordFile), QSettings::IniFormat);
    record.beginGroup(recordGroup);
    record.setValue(uuid + name, path);
    record.endGroup();
    record.sync();
    if (record.status() != QSettings::NoError)
        qWarning() << "received-file record not saved:" << uuid + name << path;
}

QString ReceivedFileRecord::read(const QString &uuid, const QString &name)
{
    QSettings record(LocalPaths::dataFile(recordFile), QSettings::IniFormat);
    record.beginGroup(recordGroup);
    const QString path = record.value(uuid + name).toString();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return path;
}
