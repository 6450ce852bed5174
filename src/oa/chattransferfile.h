// The upload facade the scene calls: one worker per upload, whose reply and
// progress it passes on unchanged. Finished workers are released.
#pragma once

#include <QObject>
#include <QString>

class QNetworkReply;

class ChatTransferFile : public QObject
{
    Q_OBJECT
public:
    explicit ChatTransferFile(QObject *parent = nullptr);

    static ChatTransferFile *getInstance();

    Q_INVOKABLE bool start(const QString &strAddr, const QString &strFilePath,
                           const QString &strJessionId, const QString &strUid);
    Q_INVOKABLE QString strGetUuid();
    Q_INVOKABLE uint iGetTime();
    Q_INVOKABLE void setStrJessionId(const QString &strJessionId);

    int uploadsInFlight() const;
    // How long an upload may move no byte either way before it fails.
    void setStallTimeout(int milliseconds);

signals:
    void sigReplyMessage(int msgType, int iMsgCode, const QString &strMsg, const QString &userid,
                         const QString &strfilepath);
    void sigSendFileData(qlonglong bytesSent, qlonglong bytesTotal, const QString &struid,
                         const QString &strfilepath);
    // An upload that will give no sigReplyMessage, and why (see
    // ChatTransferFileThread::sigUploadFailed).
    void sigUploadFailed(const QString &struid, const QString &strfilepath,
                         const QString &strReason);

private slots:
    void filetranFinished(int msgType, int iMsgCode, const QString &strMsg, const QString &userid,
                          const QString &strfilepath);
    void filesendfileProgress(qlonglong bytesSent, qlonglong bytesTotal, const QString &struid,
                              const QString &strfilepath);
    void onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void replyFinished(QNetworkReply *reply);

private:
    int m_uploadsInFlight = 0;
    int m_stallTimeoutMs = 60000;
};
