#include "local/privatefolder.h"

#include "local/localpaths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Makes every missing folder down to `folder`, each 0700 whatever the umask.
bool makeMissing(const QString &folder)
{
    QStringList missing;
    for (QString at = QDir::cleanPath(folder); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &at : qAsConst(missing)) {
        if (::mkdir(encoded(at).constData(), 0700) == 0) {
            ::chmod(encoded(at).constData(), 0700); // the umask may take the owner's bits
        } else if (errno != EEXIST) {
            qWarning().noquote() << "cannot make the folder" << at << ::strerror(errno);
            return false;
        }
    }
    return QFileInfo(folder).isDir();
}

// Takes a folder of the client's own away from other users. Refused (false,
// logged) when it is another user's or a symbolic link; a file system
// without modes (chmod fails) is logged and accepted.
bool take(const QString &folder)
{
    struct stat info;
    if (::lstat(encoded(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        QString why;
        PrivateFolder::isPrivate(folder, &why);
        qWarning().noquote() << "folder refused, not a folder of this user:" << folder << why;
        return false;
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(encoded(folder).constData(), 0700) != 0)
        qWarning().noquote() << "cannot make the folder private:" << folder << ::strerror(errno);
    return true;
}

} // namespace

bool PrivateFolder::isPrivate(const QString &path, QString *why)
{
    struct stat info;
    if (::lstat(encoded(path).constData(), &info) != 0) {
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
    // Not Qt's RuntimeLocation: without $XDG_RUNTIME_DIR it picks a fixed
    // name under /tmp, which another user can make first.
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString why;
    if (!given.isEmpty()) {
        if (isPrivate(given, &why))
            return given;
        qWarning().noquote() << "runtime folder" << given << "refused:" << why;
    }
    const QString fallback = LocalPaths::runtimeFallbackFolder();
    if (!QFileInfo::exists(fallback) && !QFileInfo(fallback).isSymLink())
        makeMissing(fallback);
    if (!isPrivate(fallback, &why)) {
        qWarning().noquote() << "runtime folder" << fallback << "refused:" << why
                             << "- no private runtime folder: every start runs on its own";
        return QString();
    }
    return fallback;
}

bool PrivateFolder::make(const QString &folder)
{
    if (!makeMissing(folder))
        return false;
    const QFileDevice::Permissions owner =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (QFile::permissions(folder) !=
            (owner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser) &&
        !QFile::setPermissions(folder, owner))
        qWarning().noquote() << "cannot make the folder private:" << folder;
    return true;
}

bool PrivateFolder::makeCacheFolder(const QString &folder)
{
    if (!makeMissing(folder))
        return false;
    const QString root = QDir::cleanPath(LocalPaths::cacheRoot());
    QString at = QDir::cleanPath(folder);
    if (at != root && !at.startsWith(root + QLatin1Char('/')))
        return true; // beside the client's tree: only what was missing is made
    for (;;) {
        if (!take(at))
            return false;
        if (at == root)
            return true;
        at = QFileInfo(at).path();
    }
}

void PrivateFolder::restrictFile(const QString &file)
{
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions current = QFile::permissions(file);
    if (current != 0 && (current & ~(owner | QFileDevice::ReadUser | QFileDevice::WriteUser)))
        QFile::setPermissions(file, owner);
}

bool PrivateFolder::createFile(const QString &file)
{
    const int fd = ::open(encoded(file).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning().noquote() << "cannot make the file" << file << ::strerror(errno);
        return false;
    }
    // An existing file keeps its mode through O_CREAT, and the umask may take
    // the owner's bits: set it.
    const bool restricted = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!restricted)
        qWarning().noquote() << "cannot make the file private:" << file << ::strerror(errno);
    return true;
}
