/*
 * Builds the program's local paths as strings, without creating folders or checking that they
 * exist. Most paths sit under the user's documents folder; sound files and the legacy settings
 * file sit beside the executable, and the history and runtime folders use Qt's writable locations.
 * The cache paths start at cacheBase instead, which reads the savepath setting on every call, so
 * they follow that setting as soon as it changes.
 */
#include "local/localpaths.h"

#include "local/inifile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStandardPaths>

QString LocalPaths::documentsFolder()
{
    const QStringList locations =
        QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    // With no documents location the result is empty, and every path built on it becomes a
    // root-relative one such as "/morvane_kiv".
    return locations.isEmpty() ? QString() : locations.first();
}

QString LocalPaths::dataFolder()
{
    return documentsFolder() + QStringLiteral("/morvane_kiv");
}

QString LocalPaths::settingsFile()
{
    return documentsFolder() + QStringLiteral("/morvane_kiv/setting.ini");
}

QString LocalPaths::dataFile(const QString &name)
{
    return dataFolder() + QLatin1Char('/') + name;
}

// Ends with a slash, unlike dataFolder, so callers append a file name directly.
QString LocalPaths::logFolder()
{
    return documentsFolder() + QStringLiteral("/morvane_kiv/log/");
}

QString LocalPaths::defaultSaveFolder()
{
    return documentsFolder() + QStringLiteral("/morvane_kiv/file");
}

QString LocalPaths::appLegacySettingsFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/setting.ini");
}

QString LocalPaths::docsLegacySettingsFile()
{
    return documentsFolder() + QStringLiteral("/setting.ini");
}

QString LocalPaths::cacheBase()
{
    // Read through the INI file itself: the settings reader builds on these paths.
    const QString savePath =
        IniFile(settingsFile()).read(QStringLiteral("openfiledialog"), QStringLiteral("savepath"));
    // An absent or empty savepath falls back to the documents folder, so cacheRoot then matches
    // the data folder.
    return savePath.isEmpty() ? documentsFolder() : savePath;
}

QString LocalPaths::cacheRoot()
{
    return cacheBase() + QStringLiteral("/morvane_kiv");
}

QString LocalPaths::monthName(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM"));
}

// The result ends with a slash: for kind "img" it is cacheRoot + "/Cache/img/" + the yyyy-MM month
// + "/", so each month's files land in their own folder.
QString LocalPaths::cacheFolder(const QString &kind, const QDate &date)
{
    return cacheRoot() + QStringLiteral("/Cache/") + kind + QLatin1Char('/') + monthName(date) +
           QLatin1Char('/');
}

QString LocalPaths::receivedFilesFolder(const QDate &date)
{
    return cacheFolder(QStringLiteral("file"), date);
}

QString LocalPaths::receivedPicturesFolder(const QDate &date)
{
    return cacheFolder(QStringLiteral("img"), date);
}

QString LocalPaths::voiceFolder(const QDate &date)
{
    return cacheFolder(QStringLiteral("voice"), date);
}

QString LocalPaths::updateFolder()
{
    return cacheRoot() + QStringLiteral("/Cache/update/");
}

QString LocalPaths::cacheBaseMonthFolder(const QDate &date)
{
    return cacheBase() + monthName(date) + QLatin1Char('/');
}

QString LocalPaths::screenshotFolder()
{
    return documentsFolder() + QStringLiteral("/morvane_kiv/Cache/img/screenshot/");
}

QString LocalPaths::quickCaptureFolder()
{
    return documentsFolder() + QStringLiteral("/morvane_kiv/Cache/img/");
}

QString LocalPaths::webCacheFolder()
{
    return documentsFolder() + QStringLiteral("/morvane_kiv/cache/WebCache");
}

QString LocalPaths::soundFile(const QString &name)
{
    // Sounds are looked up beside the executable, not in the data folder, so they ship with the
    // program.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mysound/") + name;
}

QString LocalPaths::runtimeFallbackFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/kiv-runtime");
}

QString LocalPaths::historyFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/history/");
}

QString LocalPaths::historyFile(const QString &account)
{
    // The SHA-256 hex digest is always 64 characters, so any account name, including one with
    // characters a file name cannot hold, maps to a valid and stable file name.
    const QByteArray hash =
        QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex();
    return historyFolder() + QString::fromLatin1(hash) + QStringLiteral(".sqlite");
}

QString LocalPaths::legacyHistoryFile(const QString &account)
{
    // The legacy name is the MD5 hex of "kiv-history-" plus the account, 32 characters, under the
    // QML OfflineStorage databases folder.
    const QByteArray name = QStringLiteral("kiv-history-%1").arg(account).toUtf8();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/QML/OfflineStorage/Databases/") +
           QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".sqlite");
}
