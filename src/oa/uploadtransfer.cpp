#include "oa/uploadtransfer.h"

#include "oa/curl/uploadtransport.h"
#include "oa/oahttp.h"
#include "oa/uploadbodydevice.h"
#include "oa/uploadmodule.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

constexpr qint64 progressIntervalMs = 50;
constexpr int progressSteps = 100;

} // namespace

UploadTransfer::UploadTransfer(QFile *file, const QByteArray &head, const QByteArray &tail,
                               QObject *parent)
    : QObject(parent), m_file(file), m_body(new UploadBodyDevice(head, file, tail, this))
{
    m_file->setParent(this);
    m_body->open(QIODevice::ReadOnly);
    m_transport = UploadModule::transport(&m_transportError);
}

qint64 UploadTransfer::bodySize() const
{
    return m_body->size();
}

void UploadTransfer::run(const QNetworkRequest &request, const QString &caFile, int stallTimeoutMs)
{
    const auto finish = [this](const UploadAnswer &answer) {
        if (!answer.error.isEmpty())
            qWarning() << "upload failed:" << m_file->fileName() << answer.error;
        m_file->close();
        emit answered(answer.body, answer.error);
    };
    if (!m_transport)
        return finish({QByteArray(), QStringLiteral("no upload module: ") + m_transportError});

    UploadPost post;
    post.url = request.url().toEncoded();
    // Every header of the request but the length, which the transport writes
    // from the body's size.
    for (const QByteArray &name : request.rawHeaderList()) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            post.headers << name + ": " + request.rawHeader(name);
    }
    post.body = m_body;
    post.bodySize = m_body->size();
    post.caFile = caFile;
    post.stallTimeoutMs = stallTimeoutMs;
    post.answerLimit = OaHttp::replyLimit;
    post.abandoned = [] { return QThread::currentThread()->isInterruptionRequested(); };
    QElapsedTimer clock;
    clock.start();
    qint64 reportedMs = -progressIntervalMs;
    qint64 reportedBytes = 0;
    const qint64 total = post.bodySize;
    post.sent = [&](qint64 sent) {
        if (sent <= 0 || sent <= reportedBytes)
            return;
        const qint64 now = clock.elapsed();
        if (sent < total &&
            (now - reportedMs < progressIntervalMs || sent - reportedBytes < total / progressSteps))
            return;
        reportedMs = now;
        reportedBytes = sent;
        emit progress(sent, total);
    };
    finish(m_transport->post(post));
}
