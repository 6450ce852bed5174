#include "oa/uploadtransfer.h"

#include "oa/oahttp.h"
#include "oa/uploadbodydevice.h"

#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

namespace {
// How soon an abandoned upload stops.
constexpr int interruptionCheckMs = 100;
} // namespace

UploadTransfer::UploadTransfer(QFile *file, const QByteArray &head, const QByteArray &tail,
                               QObject *parent)
    : QObject(parent), m_file(file), m_body(new UploadBodyDevice(head, file, tail, this))
{
    m_file->setParent(this);
    m_body->open(QIODevice::ReadOnly);
}

UploadTransfer::~UploadTransfer()
{
    // The reply may still read the file through the body; both go after it.
    delete m_manager;
}

qint64 UploadTransfer::bodySize() const
{
    return m_body->size();
}

void UploadTransfer::post(const QNetworkRequest &request, int stallTimeoutMs)
{
    m_stallTimeoutMs = stallTimeoutMs;
    QNetworkRequest timed(request);
    timed.setTransferTimeout(stallTimeoutMs);
    m_manager = new QNetworkAccessManager(this);
    m_reply = m_manager->post(timed, m_body);
    OaHttp::capSize(m_reply); // the answer is a short JSON text
    connect(m_reply, &QNetworkReply::uploadProgress, this, &UploadTransfer::progress);
    connect(m_reply, &QNetworkReply::finished, this, &UploadTransfer::onFinished);
    auto *interruptionCheck = new QTimer(m_reply);
    connect(interruptionCheck, &QTimer::timeout, this, &UploadTransfer::checkInterruption);
    interruptionCheck->start(interruptionCheckMs);
}

void UploadTransfer::checkInterruption()
{
    if (m_reply && thread()->isInterruptionRequested()) {
        qWarning() << "upload abandoned:" << m_file->fileName();
        m_abandoned = true;
        m_reply->abort();
    }
}

void UploadTransfer::onFinished()
{
    QString error;
    if (OaHttp::wasGivenUp(m_reply))
        error = QStringLiteral("the answer is larger than %1 bytes").arg(OaHttp::replyLimit);
    else if (m_reply->error() == QNetworkReply::OperationCanceledError && !m_abandoned)
        error = QStringLiteral("no byte moved for %1 ms").arg(m_stallTimeoutMs);
    else if (m_reply->error() != QNetworkReply::NoError)
        error = m_reply->errorString();
    if (!error.isEmpty())
        qWarning() << "upload failed:" << m_file->fileName() << error;
    const QByteArray body = OaHttp::body(m_reply);
    m_reply->deleteLater();
    m_reply = nullptr;
    m_file->close();
    emit answered(body, error);
    thread()->quit();
}
