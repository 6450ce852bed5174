// One upload of a file, picture or voice clip to the OA server: posts the
// multipart form with the file streamed from disk, reports progress, and
// classifies the server's JSON answer. Used once, then released.
// The transfer itself runs in a thread of its own; this object stays in the
// caller's thread and hears of progress and of the answer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QThread;

class ChatTransferFileThread : public QObject
{
    Q_OBJECT
public:
    explicit ChatTransferFileThread(QObject *parent = nullptr);
    // A transfer still running is aborted in its thread, which then ends on
    // its own; no signal comes from it any more.
    ~ChatTransferFileThread() override;

    void setServerAddr(const QString &strAddr);
    void setPostFilePath(const QString &strFilePath);
    void setStrJessionId(const QString &strJessionId);
    void setUserid(const QString &struid);
    void setStallTimeout(int milliseconds);

    // True when the post went out; false for an empty path or address, or a
    // file that cannot be read (after telling the user and sigUploadFailed).
    bool start();

    static QString strGetUuid();
    static uint iGetTime();

signals:
    void sigReplyMessage(int msgType, int iMsgCode, const QString &strMsg, const QString &userid,
                         const QString &strFilePath);
    void sigSendFileData(qlonglong bytesSent, qlonglong bytesTotal, const QString &strUid,
                         const QString &strfilepath);
    // The upload did not store the file: it could not start, the connection
    // was refused, dropped or stalled, the server answered with an HTTP error
    // or without "status" "ok", or the file was cut short while it was sent.
    void sigUploadFailed(const QString &strUid, const QString &strfilepath,
                         const QString &strReason);
    // The upload is over, answered or not; the worker may be released.
    void finished();

private slots:
    void onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void onAnswered(const QByteArray &body, const QString &error);

private:
    bool fail(const QString &reason);

    QString m_serverAddr = QStringLiteral(" ");
    QString m_filePath = QStringLiteral(" ");
    QString m_sessionId;
    QString m_userId;
    int m_stallTimeoutMs = 60000;
    QPointer<QThread> m_thread;
    bool m_over = false;
};
