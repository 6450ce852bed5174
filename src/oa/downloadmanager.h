// Fetches what colleagues sent (files, pictures, voice clips) into the local
// cache folders, records each received file, and opens a received file or
// its folder on the desktop.
#pragma once

#include "local/lazynetworkmanager.h"
#include "local/voiceclipformat.h"

#include <QFile>
#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QProcess;

// Hands the folder of the path to the desktop's default handler. The file is
// not selected; the result is always true.
bool OpenFolderAndSelectFile(const QString &filePath);

class DownLoadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownLoadManager(QObject *parent = nullptr);

    static DownLoadManager *getInstance();

    // A voice clip is fetched without a click: it fails beyond
    // `announcedSize` bytes (the size its message gave; voiceClipLimit when
    // it gave none, and never more than that).
    Q_INVOKABLE void downloadFile(const QString &url, const QString &fileName,
                                  const QString &fileType, const QString &fileSendtime,
                                  const QString &jid, const QString &uuid,
                                  qlonglong announcedSize = 0);
    // `pictureName` is a bare name, joined to this month's picture folder,
    // or a path inside the picture cache; anything else is refused. The
    // fetch fails beyond `announcedSize` bytes (the size the message gave;
    // pictureLimit when it gave none, and never more than that).
    Q_INVOKABLE void downloadPicture(const QString &url, const QString &pictureName,
                                     qlonglong announcedSize = 0);
    Q_INVOKABLE bool isDirExist(const QString &fullPath);
    Q_INVOKABLE QString strGetFilePath(const QString &strFileType);
    Q_INVOKABLE QString getDownloadPath(const QString &strfileSendtime);
    Q_INVOKABLE void startExe(const QString &strExe, const QString &strFilePath,
                              const QString &strfileSendtime, bool bIsfilepath = false,
                              const QString &uuid = QString());
    Q_INVOKABLE void startSendfileExe(const QString &strFilePath, bool bIsfilepath = false);
    Q_INVOKABLE void startExploreExe(const QString &strExe, const QString &strFileName,
                                     const QString &url);
    // Stops the running main download, as a failure (signalDownloadError);
    // nothing happens when none runs.
    Q_INVOKABLE void cancelDownload();

    // Fetches a message file into this month's file cache unless it is there
    // already; returns that folder.
    QString downloadMsgFile(const QString &url, const QString &fileName);

    bool isIdle() const;

    // How long a download may receive nothing before it fails.
    void setStallTimeout(int milliseconds);

    // The largest picture fetched without the user asking.
    static constexpr qint64 pictureLimit = 32 * 1024 * 1024;
    // The largest voice clip: a minute of the recorder's format.
    static constexpr qint64 voiceClipLimit = VoiceClipFormat::maxBytes;

signals:
    void signalDownloadProcess(qlonglong bytesReceived, qlonglong bytesTotal);
    void signalReplyFinished(int iCode, const QString &strFileName, const QString &strJid);
    void signalDownloadError();
    // A picture or message-file download into `strFilePath` ended: stored
    // whole, or failed (its partial file deleted) for the reason given.
    void signalFetchFinished(const QString &strFilePath, bool bOk, const QString &strError);
    // The desktop has no program that opened the file or folder `strFilePath`
    // (of startExe, startSendfileExe or anything else handed to it).
    void sigOpenFailed(const QString &strFilePath);

private slots:
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onReadyRead();
    void onFinished();
    void onError(QNetworkReply::NetworkError code);

private:
    // The last component of a name that came from a message, or the empty
    // text when nothing usable is left.
    static QString safeFileName(const QString &fileName);
    // The size a fetch without a click stops at: what the message announced,
    // within `hardLimit`.
    static qint64 capOf(qlonglong announcedSize, qint64 hardLimit);
    // Fails the main download when `size` bytes are beyond its cap.
    bool overCap(qint64 size);
    bool writeAvailable();
    void failMainDownload(const QString &reason);
    void stopMainDownload();
    // `maxBytes` <= 0: no limit.
    void fetchToFile(const QUrl &url, const QString &path, qint64 maxBytes = 0);
    QNetworkRequest timedRequest(const QUrl &url) const;
    QString errorText(QNetworkReply *reply) const;
    // Hands the file, or its folder, to the desktop, after the matching log line.
    void open(const QString &path, bool folder, const QString &folderLog, const QString &fileLog);

    LazyNetworkManager m_manager;
    QProcess *m_process;

    QUrl m_url;
    QPointer<QNetworkReply> m_reply;
    QString m_targetPath;
    QFile m_targetFile;
    QByteArray m_chunk;
    QString m_fileName;   // as the scene gave it, for the completion signal
    QString m_recordName; // as stored, the key of the received-file record
    QString m_sendTime;
    QString m_uuid;
    QString m_jid;
    bool m_idle = true;
    bool m_voice = false;
    qint64 m_bytesReceived = 0;
    qint64 m_bytesTotal = 0;
    qint64 m_maxBytes = 0; // 0: no cap
    int m_stallTimeoutMs = 30000;

    // Pictures and message files: one target path per reply in flight.
    QHash<QNetworkReply *, QString> m_sideDownloads;
};
