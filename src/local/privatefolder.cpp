#include "local/privatefolder.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

bool PrivateFolder::isPrivate(const QString &path, QString *why)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        *why = QStringLiteral("missing");
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        *why = QStringLiteral("a symbolic link");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        *why = QStringLiteral("owned by user %1").arg(info.st_uid);
        return false;
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        *why = QStringLiteral("open to others (mode %1)").arg(info.st_mode & 07777, 4, 8,
                                                              QLatin1Char('0'));
        return false;
    }
    return true;
}

QString PrivateFolder::runtime()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QString why;
    if (folder.isEmpty()) {
        qWarning() << "no private runtime folder";
        return QString();
    }
    if (!isPrivate(folder, &why)) {
        qWarning().noquote() << "runtime folder" << folder << "refused:" << why;
        return QString();
    }
    return folder;
}
