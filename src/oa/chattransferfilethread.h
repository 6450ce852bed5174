// One upload of a file, picture or voice clip to the OA server: posts the
// multipart form with the file streamed from disk, reports progress, and
// classifies the server's JSON answer. Used once, then released.
#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class ChatTransferFileThread : public QObject
{
    Q_OBJECT
public:
    explicit ChatTransferFileThread(QObject *parent = nullptr);
    ~ChatTransferFileThread() override;

    void setServerAddr(const QString &strAddr);
    void setPostFilePath(const QString &strFilePath);
    void setStrJessionId(const QString &strJessionId);
    void setUserid(const QString &struid);

    // True when the post went out; false for an empty path or address, or a
    // file that cannot be read (after telling the user).
    bool start();

    static QString strGetUuid();
    static uint iGetTime();

signals:
    void sigReplyMessage(int msgType, int iMsgCode, const QString &strMsg, const QString &userid,
                         const QString &strFilePath);
    void sigSendFileData(qlonglong bytesSent, qlonglong bytesTotal, const QString &strUid,
                         const QString &strfilepath);
    // The upload is over, answered or not; the worker may be released.
    void finished();

private slots:
    void replyFinished(QNetworkReply *reply);
    void onUploadProgress(qlonglong bytesSent, qlonglong bytesTotal);

private:
    QString m_serverAddr = QStringLiteral(" ");
    QString m_filePath = QStringLiteral(" ");
    QString m_sessionId;
    QString m_userId;
    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    QFile m_file;
};
