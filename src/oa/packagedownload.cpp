#include "oa/packagedownload.h"

#include "local/privatefolder.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// An ar archive whose first member is "debian-binary".
const QByteArray debianPackageStart = QByteArrayLiteral("!<arch>\ndebian-binary");
} // namespace

PackageDownload::PackageDownload(QObject *parent) : QObject(parent), m_network(this) {}

void PackageDownload::start(const QUrl &url, const QString &target)
{
    m_target = target;
    m_part.setFileName(target + QStringLiteral(".part"));
    if (!PrivateFolder::createFile(m_part.fileName()) ||
        !m_part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(NotSaved, m_part.errorString());
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(idleTimeoutMs);
    qDebug() << "downloading the client package" << url.toString() << "to" << target;
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > sizeCap) {
            m_overCap = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &PackageDownload::receive);
    connect(m_reply, &QNetworkReply::finished, this, &PackageDownload::complete);
}

void PackageDownload::receive()
{
    const QByteArray bytes = m_reply->readAll();
    m_received += bytes.size();
    if (m_received > sizeCap) {
        m_overCap = true;
        m_reply->abort();
        return;
    }
    if (m_part.write(bytes) != bytes.size()) {
        qWarning() << "client package not written:" << m_part.errorString();
        m_reply->abort();
    }
}

void PackageDownload::complete()
{
    m_reply->deleteLater();
    if (m_part.isOpen() && m_reply->bytesAvailable() > 0)
        receive();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_overCap) {
        fail(DownloadFailed, QStringLiteral("larger than %1 bytes").arg(sizeCap));
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError || status != 200) {
        fail(DownloadFailed, QStringLiteral("HTTP %1, %2").arg(status).arg(m_reply->errorString()));
        return;
    }
    if (!m_part.flush() || m_part.error() != QFileDevice::NoError) {
        fail(NotSaved, m_part.errorString());
        return;
    }
    m_part.close();
    if (!m_part.open(QIODevice::ReadOnly) ||
        m_part.read(debianPackageStart.size()) != debianPackageStart) {
        fail(NotAPackage, QStringLiteral("%1 bytes, not a Debian package").arg(m_received));
        return;
    }
    m_part.close();
    QFile::remove(m_target);
    if (!m_part.rename(m_target)) {
        fail(NotSaved, m_part.errorString());
        return;
    }
    qDebug() << "client package downloaded:" << m_target << m_received << "bytes";
    emit finished(m_target);
}

void PackageDownload::fail(Failure failure, const QString &why)
{
    qWarning() << "client package not downloaded to" << m_target << ":" << failure << why;
    m_part.close();
    m_part.remove();
    emit failed(failure);
}
