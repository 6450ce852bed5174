/*
 * Runs one multipart upload of a local file. start checks the path and address, opens the file,
 * and wraps it with the form's head and tail in an UploadTransfer that runs on a new QThread.
 * Progress and the server's answer come back as queued signals. onAnswered classifies a JSON
 * answer as a file, picture or voice message, or fails with a reason. The m_over flag keeps
 * finished to one emission, whether the answer arrives or the thread simply ends. Every setter
 * must be called before start, which copies their values into the request and the thread.
 */
#include "oa/chattransferfilethread.h"

#include "local/messagekind.h"
#include "local/organisationca.h"
#include "oa/oahttp.h"
#include "oa/uploadform.h"
#include "oa/uploadtransfer.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>
#include <QUuid>

#include <memory>

ChatTransferFileThread::ChatTransferFileThread(QObject *parent) : QObject(parent) {}

ChatTransferFileThread::~ChatTransferFileThread()
{
    // Only requests interruption and does not wait. The thread and the transfer still free
    // themselves through the finished connections made in start. m_thread is a QPointer, so it is
    // null once the thread has deleted itself.
    if (m_thread)
        m_thread->requestInterruption();
}

void ChatTransferFileThread::setServerAddr(const QString &strAddr)
{
    m_serverAddr = strAddr;
}

void ChatTransferFileThread::setPostFilePath(const QString &strFilePath)
{
    m_filePath = strFilePath;
}

void ChatTransferFileThread::setStrJessionId(const QString &strJessionId)
{
    m_sessionId = strJessionId;
}

void ChatTransferFileThread::setUserid(const QString &struid)
{
    m_userId = struid;
}

void ChatTransferFileThread::setStallTimeout(int milliseconds)
{
    m_stallTimeoutMs = milliseconds;
}

// Logs the failure, reports it with this worker's user id and path, and returns false so callers
// can write return fail(...).
bool ChatTransferFileThread::fail(const QString &reason)
{
    qWarning() << "upload failed:" << m_filePath << reason;
    emit sigUploadFailed(m_userId, m_filePath, reason);
    return false;
}

bool ChatTransferFileThread::start()
{
    // Both members default to a single space, so only an explicitly set empty string fails this
    // check.
    if (m_filePath.isEmpty() || m_serverAddr.isEmpty())
        return fail(QStringLiteral("no file or no address"));
    auto file = std::make_unique<QFile>(m_filePath);
    qDebug() << QStringLiteral("上传文件名字") << m_filePath;

    // A directory, a file that cannot be opened for unbuffered reading, or a missing file each
    // fail before any request is built. The message box is modal and blocks this thread until the
    // user closes it.
    if (QFileInfo(m_filePath).isDir() || !file->open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !file->exists()) {
        qWarning() << "upload: cannot read" << m_filePath << file->errorString();
        QMessageBox::information(nullptr, QStringLiteral("错误提示"),
                                 m_filePath + QStringLiteral("文件是空文件或是文件夹"));
        return fail(QStringLiteral("the file cannot be read"));
    }

    qDebug() << QStringLiteral("准备上传1");
    // release hands the open file to the transfer; from here on the unique_ptr no longer deletes
    // it.
    auto *transfer = new UploadTransfer(file.release(), UploadForm::fileHead(m_filePath),
                                        UploadForm::fileTail());
    qDebug() << QStringLiteral("准备上传2");
    const QNetworkRequest request =
        UploadForm::request(m_serverAddr, m_sessionId, transfer->bodySize());
    qDebug() << QStringLiteral("准备上传3");

    // The thread and the transfer release themselves once the transfer is
    // over, whether or not this worker is still there to hear of it.
    const QString caFile = OrganisationCa::file();
    const int stallTimeoutMs = m_stallTimeoutMs;
    // The lambda captures copies only, never this, so the thread can outlive the worker.
    m_thread = QThread::create([transfer, request, caFile, stallTimeoutMs] {
        transfer->run(request, caFile, stallTimeoutMs);
    });
    m_thread->setObjectName(QStringLiteral("upload"));
    // Both objects are freed only after run has returned and the thread has ended.
    connect(m_thread, &QThread::finished, transfer, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    // Emitted in the upload's thread, so queued to this one.
    connect(transfer, &UploadTransfer::progress, this, &ChatTransferFileThread::onUploadProgress);
    connect(transfer, &UploadTransfer::answered, this, &ChatTransferFileThread::onAnswered);
    // The answer is queued before the thread's end: a worker that heard none
    // still ends.
    connect(m_thread, &QThread::finished, this, [this] {
        // If onAnswered already ran, m_over is set and finished is not emitted a second time.
        // Otherwise a thread that ended without an answer still lets the worker be released. The
        // connection has this as its context, so it is dropped once the worker is destroyed.
        if (!m_over)
            emit finished();
        m_over = true;
    });
    qDebug() << QStringLiteral("开始上传post");
    m_thread->start();
    return true;
}

QString ChatTransferFileThread::strGetUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

uint ChatTransferFileThread::iGetTime()
{
    return uint(QDateTime::currentSecsSinceEpoch());
}

void ChatTransferFileThread::onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    qDebug() << "onUploadProgress:" << bytesSent << bytesTotal;
    // Reports with zero bytes sent or a zero total are dropped, so the scene only hears of bytes
    // moving against a known total.
    if (bytesSent == 0 || bytesTotal == 0)
        return;
    qDebug() << "onUploadProgress1:" << bytesSent << bytesTotal;
    emit sigSendFileData(bytesSent, bytesTotal, m_userId, m_filePath);
}

void ChatTransferFileThread::onAnswered(const QByteArray &body, const QString &error)
{
    qDebug() << "ChatTransferFile _group ba" << body.size() << "bytes" << body.left(200);

    QJsonObject answer;
    // Success needs a JSON object whose status string is exactly ok. Any other answer fails, even
    // when there was no transport error.
    if (OaHttp::jsonObject(body, &answer) &&
        answer.value(QLatin1String("status")).toString() == QLatin1String("ok")) {
        int msgType = MessageKind::File;
        // The answer's keys choose the kind: file_height marks a picture, voice_time a voice clip,
        // and neither a plain file. file_height wins when both are present.
        if (answer.contains(QLatin1String("file_height")))
            msgType = MessageKind::Img;
        else if (answer.contains(QLatin1String("voice_time")))
            msgType = MessageKind::Voice;
        emit sigReplyMessage(msgType, 0, OaHttp::replyText(body), m_userId, m_filePath);
    } else if (!error.isEmpty()) {
        fail(error);
    } else {
        fail(QStringLiteral("the server did not store the file: ") +
             OaHttp::replyText(body.left(200)));
    }
    // Set before emitting, so the thread's finished handler, which runs later, does not emit
    // again.
    m_over = true;
    emit finished();
}
