// The one place that builds local paths: the documents and data folders, the
// settings file, the cache base and its month folders, and the fixed folders
// of logs, screenshots and web cache, and the chat history's databases.
#pragma once

#include <QDate>
#include <QString>

class LocalPaths
{
public:
    static QString documentsFolder();
    static QString dataFolder();                  // documents + "/morvane_kiv"
    static QString settingsFile();                // data folder + "/setting.ini"
    static QString dataFile(const QString &name); // a file in the data folder
    static QString logFolder();                   // data folder + "/log/"
    static QString defaultSaveFolder();           // data folder + "/file" (offered, never created)
    static QString appLegacySettingsFile();       // application folder + "/setting.ini"
    static QString docsLegacySettingsFile();      // documents folder + "/setting.ini"

    // The cache base is openfiledialog/savepath when set, else the documents folder.
    static QString cacheBase();
    // cache base + "/morvane_kiv": the client's own tree inside the base.
    static QString cacheRoot();
    static QString monthName(const QDate &date); // "yyyy-MM"
    static QString receivedFilesFolder(const QDate &date = QDate::currentDate());
    static QString receivedPicturesFolder(const QDate &date = QDate::currentDate());
    static QString voiceFolder(const QDate &date = QDate::currentDate());
    static QString updateFolder(); // cache base + "/morvane_kiv/Cache/update/": client packages
    // The folder the download manager names for a kind it does not know: the
    // base followed directly by the month (no separator between them) and "/".
    static QString cacheBaseMonthFolder(const QDate &date = QDate::currentDate());

    static QString screenshotFolder(); // always under the documents folder
    static QString quickCaptureFolder();
    static QString webCacheFolder();               // lower-case "cache", not the "Cache" above
    static QString soundFile(const QString &name); // application folder + "/mysound/" + name
    // The private runtime folder when $XDG_RUNTIME_DIR is unset or refused: in
    // the user's own cache folder, where no other user can make it first.
    static QString runtimeFallbackFolder();

    // The chat history's folder, application data + "/history/", and an
    // account's database in it, named by a hash of the account (server text).
    static QString historyFolder();
    static QString historyFile(const QString &account);
    // The account's history as the scene's local storage of earlier releases
    // kept it: Qt names the file by the MD5 of the database's name.
    static QString legacyHistoryFile(const QString &account);

private:
    static QString cacheFolder(const QString &kind, const QDate &date);
};
