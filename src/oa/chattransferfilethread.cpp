#include "chattransferfilethread.h"

#include "oahttp.h"
#include "uploadbodydevice.h"
#include "uploadform.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUuid>

ChatTransferFileThread::ChatTransferFileThread(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this,
            &ChatTransferFileThread::replyFinished);
}

ChatTransferFileThread::~ChatTransferFileThread()
{
    // The reply may still read the file through the body device; both go
    // before the file does.
    delete m_manager;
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

bool ChatTransferFileThread::start()
{
    if (m_filePath.isEmpty() || m_serverAddr.isEmpty())
        return false;
    m_file.setFileName(m_filePath);
    qDebug() << QStringLiteral("上传文件名字") << m_filePath;

    if (QFileInfo(m_filePath).isDir() || !m_file.open(QIODevice::ReadOnly) || !m_file.exists()) {
        qWarning() << "upload: cannot read" << m_filePath << m_file.errorString();
        QMessageBox::information(nullptr, QStringLiteral("错误提示"),
                                 m_filePath + QStringLiteral("文件是空文件或是文件夹"));
        m_file.close();
        return false;
    }

    qDebug() << QStringLiteral("准备上传1");
    auto *body = new UploadBodyDevice(UploadForm::fileHead(m_filePath), &m_file,
                                      UploadForm::fileTail(), this);
    body->open(QIODevice::ReadOnly);
    qDebug() << QStringLiteral("准备上传2");
    const QNetworkRequest request = UploadForm::request(m_serverAddr, m_sessionId, body->size());
    qDebug() << QStringLiteral("准备上传3");

    qDebug() << QStringLiteral("开始上传post");
    m_reply = m_manager->post(request, body);
    connect(m_reply, &QNetworkReply::uploadProgress, this,
            &ChatTransferFileThread::onUploadProgress);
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
    if (bytesSent == 0 || bytesTotal == 0)
        return;
    qDebug() << "onUploadProgress1:" << bytesSent << bytesTotal;
    emit sigSendFileData(bytesSent, bytesTotal, m_userId, m_filePath);
}

void ChatTransferFileThread::replyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    qDebug() << "ChatTransferFile _group ba" << body;
    if (reply->error() != QNetworkReply::NoError)
        qWarning() << "upload failed:" << m_filePath << reply->errorString();

    QJsonObject answer;
    if (OaHttp::jsonObject(body, &answer) &&
        answer.value(QLatin1String("status")).toString() == QLatin1String("ok")) {
        int msgType = 1;
        if (answer.contains(QLatin1String("file_height")))
            msgType = 2;
        else if (answer.contains(QLatin1String("voice_time")))
            msgType = 3;
        emit sigReplyMessage(msgType, 0, OaHttp::replyText(body), m_userId, m_filePath);
    }
    m_file.close();
    emit finished();
}
