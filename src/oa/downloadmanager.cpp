/*
 * Fetches files named in chat messages into the user's local folders. One main download at a time,
 * started by downloadFile, streams into an open target file through a reused buffer, may be capped
 * in size, and reports progress, a completion code or an error. failMainDownload and
 * stopMainDownload return the object to idle and remove a partial file. Side fetches of pictures
 * and message files run alongside through fetchToFile, one per target path, and are tracked in
 * m_sideDownloads and reported through signalFetchFinished. Received names are cleaned before use
 * so targets stay in their folders.
 */
#include "oa/downloadmanager.h"

#include "local/desktopopener.h"

#include "local/collisionstamp.h"
#include "local/localpaths.h"
#include "local/messagekind.h"
#include "local/privatefolder.h"
#include "local/receivedfilerecord.h"
#include "local/safefilename.h"

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>

namespace {

// Compared with the file's size on disk after the download, so a file of exactly 2097152 bytes
// still counts as small.
constexpr qint64 smallFileLimit = 2097152; // completion code 300 up to this size
constexpr qint64 replyBufferLimit = 1024 * 1024;
// Compared with the fileType string the scene passes, to choose the folder and the voice handling.
const QString fileKind = MessageKind::downloadCode(MessageKind::File);
const QString pictureKind = MessageKind::downloadCode(MessageKind::Img);
const QString voiceKind = MessageKind::downloadCode(MessageKind::Voice);

// Appends what the reply has to the file; false when it cannot be written.
bool appendAvailable(QNetworkReply *reply, const QString &path)
{
    // Opened and closed on each call; append mode keeps what earlier readyRead calls wrote.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray data = reply->readAll();
    // A short write counts as a failure.
    return file.write(data) == data.size();
}

// Every download starts from an empty file of the user's alone, which also
// proves the target can be written before any byte is fetched.
bool startEmpty(const QString &path)
{
    return PrivateFolder::createFile(path);
}

} // namespace

bool OpenFolderAndSelectFile(const QString &filePath)
{
    // Opens the folder that holds the file with the desktop's default handler; the returned value
    // is always true.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(filePath).absolutePath()));
    return true;
}

// The 64 KiB chunk buffer is allocated once, left uninitialised, and reused by writeAvailable.
DownLoadManager::DownLoadManager(QObject *parent)
    : QObject(parent), m_manager(this), m_process(new QProcess(this)),
      m_chunk(64 * 1024, Qt::Uninitialized)
{
    connect(DesktopOpener::instance(), &DesktopOpener::openFailed, this,
            [this](const QString &path) { emit sigOpenFailed(path); });
    // Failures of the program started by startExploreExe are only logged.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        qWarning() << "the program for the message file failed:" << m_process->program() << error
                   << m_process->errorString();
    });
}

DownLoadManager *DownLoadManager::getInstance()
{
    static DownLoadManager *instance = new DownLoadManager;
    return instance;
}

bool DownLoadManager::isIdle() const
{
    return m_idle;
}

void DownLoadManager::setStallTimeout(int milliseconds)
{
    m_stallTimeoutMs = milliseconds;
}

QNetworkRequest DownLoadManager::timedRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    // Qt aborts a reply that receives nothing for this long, and errorText then reports it as a
    // time-out.
    request.setTransferTimeout(m_stallTimeoutMs);
    return request;
}

QString DownLoadManager::errorText(QNetworkReply *reply) const
{
    // Replies given up here are disconnected first: a cancelled one that
    // still reports ran into the time-out.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("nothing received for %1 ms").arg(m_stallTimeoutMs);
    // Qt names the whole address, tokens included.
    return reply->errorString().replace(reply->url().toString(),
                                        reply->url().toString(QUrl::RemoveQuery));
}

bool DownLoadManager::isDirExist(const QString &fullPath)
{
    if (PrivateFolder::makeCacheFolder(fullPath))
        return true;
    qWarning() << "cannot make the folder" << fullPath;
    return false;
}

QString DownLoadManager::strGetFilePath(const QString &strFileType)
{
    if (strFileType == fileKind)
        return LocalPaths::receivedFilesFolder();
    if (strFileType == pictureKind)
        return LocalPaths::receivedPicturesFolder();
    if (strFileType == voiceKind)
        return LocalPaths::voiceFolder();
    // Any unknown kind falls back to the cache's month folder.
    return LocalPaths::cacheBaseMonthFolder();
}

QString DownLoadManager::getDownloadPath(const QString &strfileSendtime)
{
    qDebug() << "strPath" << strfileSendtime;
    // Only the first ten digits are read as seconds, so a 13-digit millisecond time and its
    // 10-digit second form give the same day.
    const qint64 seconds = strfileSendtime.left(10).toLongLong();
    return LocalPaths::receivedFilesFolder(QDateTime::fromSecsSinceEpoch(seconds).date());
}

QString DownLoadManager::safeFileName(const QString &fileName)
{
    // The name comes from a colleague's message: whatever it says, the file
    // stays in the cache folder.
    const QString name = SafeFileName::of(fileName);
    // An empty result means no file name could be made from the input, and callers treat it as a
    // refusal.
    if (name.isEmpty()) {
        qWarning() << "refused a received file name that names no file:" << fileName;
        return QString();
    }
    if (name != fileName)
        qWarning() << "received file name cleaned:" << fileName << "->" << name;
    return name;
}

void DownLoadManager::downloadFile(const QString &url, const QString &fileName,
                                   const QString &fileType, const QString &fileSendtime,
                                   const QString &jid, const QString &uuid, qlonglong announcedSize)
{
    // The address may carry tokens: its length and kind only.
    qDebug() << "downloadFile - url" << url.size() << "characters, kind" << fileType << fileName
             << fileSendtime;
    // A second request while one is running is dropped with no signal to the caller.
    if (!m_idle) {
        qDebug() << "a download is running; dropped" << fileName;
        return;
    }
    // The state is reset before any check, so a failure below reports on this request.
    m_voice = false;
    m_uuid = uuid;
    m_jid = jid;
    m_fileName = fileName;
    m_sendTime = fileSendtime;
    m_targetPath.clear();
    m_recordName.clear();
    // Marked busy here; failMainDownload below sets it idle again.
    m_idle = false;

    // Square brackets in the address are sent percent-encoded.
    QString escaped = url;
    escaped.replace(QLatin1Char('['), QLatin1String("%5b"));
    escaped.replace(QLatin1Char(']'), QLatin1String("%5D"));
    m_url = QUrl(escaped, QUrl::TolerantMode);

    const QString name = safeFileName(fileName);
    if (name.isEmpty()) {
        m_idle = true;
        emit signalDownloadError();
        return;
    }
    m_recordName = name;
    m_voice = fileType == voiceKind;
    // Only voice clips are capped, at the smaller of the announced size and voiceClipLimit, or at
    // the limit alone when no size is announced; 0 means no cap.
    m_maxBytes = m_voice ? capOf(announcedSize, voiceClipLimit) : 0;
    const QString folder = strGetFilePath(fileType);
    if (!isDirExist(folder)) {
        failMainDownload(QStringLiteral("the target folder cannot be made: ") + folder);
        return;
    }
    QString target = folder + name;
    // An existing voice clip is replaced under the same name. Any other kind gets a send-time
    // stamp inserted, so the older file is kept.
    if (QFileInfo::exists(target)) {
        if (m_voice) {
            qDebug() << "music file exists " << target;
        } else {
            qDebug() << "revcer realName " << target.split(QLatin1Char('.'));
            target = CollisionStamp::insert(target, CollisionStamp::stamp(fileSendtime));
        }
    }
    m_targetPath = target;
    // Clears the chosen target, which for a voice clip may be an older clip of the same name, so a
    // fresh empty file is created.
    QFile::remove(target);
    // Open for the whole download: it starts from byte 0, and a target that
    // cannot be written fails before anything is fetched.
    m_targetFile.setFileName(target);
    if (!startEmpty(target) || !m_targetFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failMainDownload(QStringLiteral("the target cannot be written: ") + target +
                         QLatin1Char(' ') + m_targetFile.errorString());
        return;
    }

    // Reset before the request, so progress for this reply starts from zero.
    m_bytesReceived = 0;
    m_bytesTotal = 0;
    m_reply = m_manager.get()->get(timedRequest(m_url));
    // The transport pauses when this much waits unread, so a download faster
    // than the disk never piles up in memory.
    m_reply->setReadBufferSize(replyBufferLimit);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DownLoadManager::onDownloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &DownLoadManager::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &DownLoadManager::onFinished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownLoadManager::onError);
}

void DownLoadManager::onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    // Late signals after a stop are ignored.
    if (m_idle)
        return;
    // The announced length fails the download before its bytes arrive.
    if (overCap(qMax(bytesReceived, bytesTotal)))
        return;
    m_bytesReceived = bytesReceived;
    m_bytesTotal = bytesTotal;
    emit signalDownloadProcess(bytesReceived, bytesTotal);
}

void DownLoadManager::onReadyRead()
{
    if (m_idle || !m_reply)
        return;
    writeAvailable();
}

bool DownLoadManager::writeAvailable()
{
    // Through one reused buffer: a fresh array per chunk costs more than the
    // disk write itself.
    qint64 count;
    // Drains everything available. Each chunk is checked against the file position it would reach:
    // with a cap of 1000 and the position at 900, a 200-byte chunk fails.
    while ((count = m_reply->read(m_chunk.data(), m_chunk.size())) > 0) {
        // The check comes before the write, so no byte past the cap reaches the disk.
        if (overCap(m_targetFile.pos() + count))
            return false;
        if (m_targetFile.write(m_chunk.constData(), count) != count) {
            failMainDownload(QStringLiteral("cannot write to ") + m_targetPath + QLatin1Char(' ') +
                             m_targetFile.errorString());
            return false;
        }
    }
    return true;
}

qint64 DownLoadManager::capOf(qlonglong announcedSize, qint64 hardLimit)
{
    // For example, an announced size of 500 with a limit of 1000 gives 500, and an announced size
    // of 0 or less gives 1000.
    return announcedSize > 0 ? qMin<qint64>(announcedSize, hardLimit) : hardLimit;
}

bool DownLoadManager::overCap(qint64 size)
{
    // A cap of 0 or less means no limit.
    if (m_maxBytes <= 0 || size <= m_maxBytes)
        return false;
    // This also stops the reply and deletes the partial file; callers must return at once, because
    // m_reply is null afterwards.
    failMainDownload(QStringLiteral("download refused: larger than %1 bytes: ").arg(m_maxBytes) +
                     m_url.toString(QUrl::RemoveQuery));
    return true;
}

void DownLoadManager::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Bytes still buffered are written first; a write failure or a cap failure has already ended
    // the download.
    if (reply->bytesAvailable() > 0 && !writeAvailable())
        return;
    if (!m_targetFile.flush()) {
        failMainDownload(QStringLiteral("cannot write to ") + m_targetPath + QLatin1Char(' ') +
                         m_targetFile.errorString());
        return;
    }
    // Set idle only after everything is flushed, so a new download cannot take over the file while
    // it is still being written.
    m_idle = true;
    m_targetFile.close();
    // The HTTP status is the default code, and it stays when the reply had an error or the file is
    // missing.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    qDebug() << QStringLiteral("接收文件记录并保存到ini文件") << m_uuid << m_recordName
             << m_targetPath;
    // Recorded under the uuid and the cleaned name, so startExe can find the file later even when
    // its name was stamped.
    ReceivedFileRecord::write(m_uuid, m_recordName, m_targetPath);

    int code = status;
    const QFileInfo target(m_targetPath);
    // For example, a voice clip gives 666, a 1 MiB file gives 300, and a 3 MiB file keeps the HTTP
    // status, such as 200.
    if (reply->error() == QNetworkReply::NoError && target.exists()) {
        if (m_voice)
            code = 666;
        else if (target.size() <= smallFileLimit)
            code = 300;
    }
    // Cleared before the signal, so a handler can start the next download at once.
    m_reply = nullptr;
    reply->deleteLater();
    emit signalReplyFinished(code, m_fileName, m_jid);
}

void DownLoadManager::onError(QNetworkReply::NetworkError code)
{
    // Any reply error ends the main download; the text is taken from errorText while the reply
    // still exists.
    Q_UNUSED(code)
    failMainDownload(QStringLiteral("__________") + (m_reply ? errorText(m_reply) : QString()));
}

void DownLoadManager::failMainDownload(const QString &reason)
{
    qWarning().noquote() << reason;
    // The reply is stopped first, so no further readyRead writes to the file that is about to be
    // removed.
    stopMainDownload();
    m_bytesReceived = 0;
    m_bytesTotal = 0;
    // m_targetPath is empty when the failure came before a target was chosen, so no file is
    // touched then.
    if (!m_targetPath.isEmpty() && QFile::remove(m_targetPath))
        qWarning() << "partial download deleted:" << m_targetPath;
    emit signalDownloadError();
}

void DownLoadManager::stopMainDownload()
{
    m_idle = true;
    m_targetFile.close();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // Disconnected before abort, because abort emits errorOccurred and finished, which would
    // otherwise re-enter onError and onFinished.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void DownLoadManager::downloadPicture(const QString &url, const QString &pictureName,
                                      qlonglong announcedSize)
{
    // Pictures are fetched without a click: whatever the name holds, the
    // file lands in the picture cache, or nowhere.
    const QString root =
        QDir::cleanPath(LocalPaths::receivedPicturesFolder() + QStringLiteral("/.."));
    // A bare name is one that SafeFileName leaves unchanged, and it goes straight into the picture
    // folder. Anything else is resolved as a path, against the current directory when it is
    // relative.
    const bool bare = !pictureName.isEmpty() && SafeFileName::of(pictureName) == pictureName;
    const QString path = bare ? LocalPaths::receivedPicturesFolder() + pictureName
                              : QDir::cleanPath(QFileInfo(pictureName).absoluteFilePath());
    // The check is made on the cleaned absolute path, so a name such as ../x.png that climbs above
    // root is refused.
    if (!path.startsWith(root + QLatin1Char('/'))) {
        qWarning() << "refused a picture download outside the picture folder:" << pictureName;
        emit signalFetchFinished(pictureName, false,
                                 QStringLiteral("the path is outside the picture folder"));
        return;
    }
    // The cap is the smaller of the announced size and pictureLimit.
    fetchToFile(QUrl(url, QUrl::TolerantMode), path, capOf(announcedSize, pictureLimit));
}

void DownLoadManager::cancelDownload()
{
    if (m_idle)
        return;
    failMainDownload(QStringLiteral("download cancelled: ") + m_url.toString(QUrl::RemoveQuery));
}

QString DownLoadManager::downloadMsgFile(const QString &url, const QString &fileName)
{
    QString folder = LocalPaths::receivedFilesFolder();
    folder.chop(1); // this folder is handed on without its trailing slash
    // When the folder cannot be made, it is still returned and no signal is emitted.
    if (!isDirExist(folder))
        return folder;
    const QString name = safeFileName(fileName);
    if (name.isEmpty()) {
        emit signalDownloadError();
        emit signalFetchFinished(folder + QLatin1Char('/') + fileName, false,
                                 QStringLiteral("the name names no file"));
        return folder;
    }
    const QString path = folder + QLatin1Char('/') + name;
    // An existing file is reported as fetched, and no new request is made.
    if (QFileInfo::exists(path))
        emit signalFetchFinished(path, true, QString());
    else
        fetchToFile(QUrl(url, QUrl::TolerantMode), path);
    return folder;
}

void DownLoadManager::fetchToFile(const QUrl &url, const QString &path, qint64 maxBytes)
{
    // A newer fetch to the same file replaces the one still running.
    for (auto it = m_sideDownloads.begin(); it != m_sideDownloads.end(); ++it) {
        // At most one fetch runs per path. The older reply is disconnected before abort so its
        // handlers neither delete the file nor report. The break is needed because erase
        // invalidates the iterator.
        if (it.value() == path) {
            QNetworkReply *older = it.key();
            m_sideDownloads.erase(it);
            older->disconnect(this);
            older->abort();
            older->deleteLater();
            break;
        }
    }
    // Truncates to an empty file before fetching, so appendAvailable builds the file from byte 0.
    if (!startEmpty(path)) {
        qWarning() << "cannot write the download target" << path;
        emit signalFetchFinished(path, false, QStringLiteral("the file cannot be written"));
        return;
    }
    QNetworkReply *reply = m_manager.get()->get(timedRequest(url));
    reply->setReadBufferSize(replyBufferLimit);
    m_sideDownloads.insert(reply, path);
    // The shared failure path forgets and aborts the reply, deletes the partial file and reports
    // once.
    const auto failed = [this, reply, path](const QString &reason) {
        m_sideDownloads.remove(reply);
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        QFile::remove(path);
        qWarning() << "download failed, partial file deleted:" << path << reason;
        emit signalFetchFinished(path, false, reason);
    };
    // The download fails when the bytes on disk plus those waiting, or the announced
    // Content-Length, exceed maxBytes; a maxBytes of 0 never fails.
    const auto tooLarge = [reply, maxBytes](qint64 size) {
        return maxBytes > 0 &&
               (size > maxBytes ||
                reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes);
    };
    const QString tooLargeText = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    connect(reply, &QNetworkReply::readyRead, this, [reply, path, failed, tooLarge, tooLargeText] {
        // For example, 900 bytes written and 200 waiting against a cap of 1000 fail before
        // anything more is written.
        if (tooLarge(QFileInfo(path).size() + reply->bytesAvailable()))
            failed(tooLargeText);
        else if (!appendAvailable(reply, path))
            failed(QStringLiteral("cannot write the file"));
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, path, failed, tooLarge, tooLargeText] {
                // An error reply still emits finished, and it is turned into a failure here.
                if (reply->error() != QNetworkReply::NoError) {
                    failed(errorText(reply));
                    return;
                }
                if (tooLarge(QFileInfo(path).size() + reply->bytesAvailable())) {
                    failed(tooLargeText);
                    return;
                }
                if (reply->bytesAvailable() > 0 && !appendAvailable(reply, path)) {
                    failed(QStringLiteral("cannot write the file"));
                    return;
                }
                // On success the reply is forgotten and freed, and the file is left complete on
                // disk.
                m_sideDownloads.remove(reply);
                reply->deleteLater();
                qDebug() << "downloaded" << path;
                emit signalFetchFinished(path, true, QString());
            });
}

void DownLoadManager::startExploreExe(const QString &strExe, const QString &strFileName,
                                      const QString &url)
{
    // The message file is found or fetched first; a fetch runs on asynchronously, so it may still
    // be in progress when the program opens the folder.
    const QString folder = downloadMsgFile(url, strFileName);
    QString backslashed;
    for (const QString &part : folder.split(QLatin1Char('/')))
        backslashed += part + QLatin1Char('\\');
    // Only one explorer process runs at a time; a later call is logged and skipped, though the
    // fetch above still happens.
    if (m_process->state() != QProcess::NotRunning) {
        qWarning() << "the explorer program still runs; not started again:" << strExe;
        return;
    }
    m_process->start(strExe, QStringList{backslashed});
}

void DownLoadManager::open(const QString &path, bool folder, const QString &folderLog,
                           const QString &fileLog)
{
    if (folder) {
        qDebug() << folderLog << path;
        OpenFolderAndSelectFile(path);
    } else {
        qDebug() << fileLog << path;
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
}

void DownLoadManager::startExe(const QString &strExe, const QString &strFilePath,
                               const QString &strfileSendtime, bool bIsfilepath,
                               const QString &uuid)
{
    Q_UNUSED(strExe)
    qDebug() << "DownLoadManager::startExe- strFilePath " << strFilePath << "strfileSendtime"
             << strfileSendtime;
    // The part after the last slash, or the whole path when it has none, since lastIndexOf then
    // gives -1 and mid starts at 0.
    const QString fileName = strFilePath.mid(strFilePath.lastIndexOf(QLatin1Char('/')) + 1);

    qDebug() << QStringLiteral("查找接收记录中的文件");
    // A receive record takes precedence over both path guesses below.
    const QString recorded = ReceivedFileRecord::read(uuid, fileName);
    if (!recorded.isEmpty()) {
        open(recorded, bIsfilepath, QStringLiteral("接收记录中找到文件，打开文件夹"),
             QStringLiteral("接收记录中找到文件,打开文件"));
        return;
    }

    // A send time in milliseconds names the same second as its first ten digits.
    QString sendTime = strfileSendtime;
    if (sendTime.size() == 13)
        sendTime.chop(3);
    // The unstamped path is opened only when no stamped copy exists.
    const QString stamped = CollisionStamp::insert(strFilePath, CollisionStamp::stamp(sendTime));
    qDebug() << QStringLiteral("查找加时间戳的文件") << stamped;
    if (QFileInfo::exists(stamped)) {
        open(stamped, bIsfilepath, QStringLiteral("找到加时间戳的文件，打开文件夹"),
             QStringLiteral("找到加时间戳的文件，打开文件"));
    } else {
        open(strFilePath, bIsfilepath, QStringLiteral("不存在带时间戳的文件,打开文件夹"),
             QStringLiteral("不存在带时间戳的文件,打开文件"));
    }
}

void DownLoadManager::startSendfileExe(const QString &strFilePath, bool bIsfilepath)
{
    open(strFilePath, bIsfilepath, QStringLiteral("open the folder of"),
         QStringLiteral("open the file"));
}
