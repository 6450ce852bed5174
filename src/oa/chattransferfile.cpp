/*
 * Starts one ChatTransferFileThread worker per upload and re-emits its reply, progress and failure
 * signals unchanged, so callers hold a single object for all uploads. Each worker is configured
 * through its setters and then started. A worker deletes itself once it reports finished, and its
 * destruction lowers the in-flight count that start raised. The stall timeout stored here is
 * copied into each worker as it is created, so a change affects only uploads started afterwards.
 */
#include "oa/chattransferfile.h"

#include "oa/chattransferfilethread.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

ChatTransferFile::ChatTransferFile(QObject *parent) : QObject(parent) {}

ChatTransferFile *ChatTransferFile::getInstance()
{
    static ChatTransferFile *instance = new ChatTransferFile;
    return instance;
}

bool ChatTransferFile::start(const QString &strAddr, const QString &strFilePath,
                             const QString &strJessionId, const QString &strUid)
{
    auto *worker = new ChatTransferFileThread;
    ++m_uploadsInFlight;
    // Counting by destruction covers both endings: a worker that finished its upload and one
    // released because it could not start.
    connect(worker, &QObject::destroyed, this, [this] { --m_uploadsInFlight; });
    connect(worker, &ChatTransferFileThread::sigReplyMessage, this,
            &ChatTransferFile::filetranFinished);
    connect(worker, &ChatTransferFileThread::sigSendFileData, this,
            &ChatTransferFile::filesendfileProgress);
    connect(worker, &ChatTransferFileThread::sigUploadFailed, this,
            &ChatTransferFile::sigUploadFailed);
    // The worker's own finished signal, emitted once its upload is over, is what frees it.
    connect(worker, &ChatTransferFileThread::finished, worker, &QObject::deleteLater);

    worker->setStrJessionId(strJessionId);
    worker->setPostFilePath(strFilePath);
    worker->setServerAddr(strAddr);
    worker->setUserid(strUid);
    worker->setStallTimeout(m_stallTimeoutMs);
    // A worker that cannot start has already emitted sigUploadFailed, which is forwarded above, so
    // the caller still hears of the failure.
    if (!worker->start())
        worker->deleteLater();
    return true;
}

QString ChatTransferFile::strGetUuid()
{
    return ChatTransferFileThread::strGetUuid();
}

uint ChatTransferFile::iGetTime()
{
    return ChatTransferFileThread::iGetTime();
}

void ChatTransferFile::setStrJessionId(const QString &strJessionId)
{
    Q_UNUSED(strJessionId) // the identifier travels with each start()
}

int ChatTransferFile::uploadsInFlight() const
{
    return m_uploadsInFlight;
}

void ChatTransferFile::setStallTimeout(int milliseconds)
{
    m_stallTimeoutMs = milliseconds;
}

// Passes the worker's answer on as it came; msgType tells a file, a picture and a voice clip
// apart.
void ChatTransferFile::filetranFinished(int msgType, int iMsgCode, const QString &strMsg,
                                        const QString &userid, const QString &strfilepath)
{
    emit sigReplyMessage(msgType, iMsgCode, strMsg, userid, strfilepath);
}

void ChatTransferFile::filesendfileProgress(qlonglong bytesSent, qlonglong bytesTotal,
                                            const QString &struid, const QString &strfilepath)
{
    emit sigSendFileData(bytesSent, bytesTotal, struid, strfilepath);
}

void ChatTransferFile::onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    Q_UNUSED(bytesSent)
    Q_UNUSED(bytesTotal)
}

void ChatTransferFile::replyFinished(QNetworkReply *reply)
{
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    qDebug() << "ChatTransferFile status:" << answer.value(QLatin1String("status")).toString();
}
