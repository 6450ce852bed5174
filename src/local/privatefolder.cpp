#include "local/privatefolder.h"

#include <QDebug>
#include <QDir>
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
        *why = QStringLiteral("open to others (mode %1)")
                   .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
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

bool PrivateFolder::make(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QFileDevice::Permissions owner =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (QFile::permissions(folder) !=
            (owner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser) &&
        !QFile::setPermissions(folder, owner))
        qWarning().noquote() << "cannot make the folder private:" << folder;
    return true;
}

void PrivateFolder::restrictFile(const QString &file)
{
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions current = QFile::permissions(file);
    if (current != 0 && (current & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser)))
        QFile::setPermissions(file, owner);
}
