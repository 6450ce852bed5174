/*
 * Fetches the package and then its signature, in two stages that share one fetch/receive/complete
 * path. start() fetches into <target>.part, and complete() hands over to packageFetched(), which
 * checks the ar header. packageFetched() then fetches the signature into <target>.sig.part. The
 * second complete() goes to signatureFetched(), and PackageSignature's checked leads to
 * signatureChecked(), which renames the package part onto the target. m_fetchingSignature selects
 * the stage. fetch() resets m_cap, m_received and m_overCap for each stage, and every failure goes
 * through fail().
 */
#include "oa/packagedownload.h"

#include "local/loggedaddress.h"
#include "local/privatefolder.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// An ar archive whose first member is "debian-binary".
const QByteArray debianPackageStart = QByteArrayLiteral("!<arch>\ndebian-binary");
} // namespace

PackageDownload::PackageDownload(QObject *parent)
    : QObject(parent), m_network(this), m_signature(this)
{
    connect(&m_signature, &PackageSignature::checked, this, &PackageDownload::signatureChecked);
}

void PackageDownload::start(const QUrl &url, const QString &target)
{
    m_url = url;
    m_target = target;
    m_packagePart = target + QStringLiteral(".part");
    m_signaturePart = target + QStringLiteral(".sig.part");
    qDebug() << "downloading the client package" << LoggedAddress::of(url) << "to" << target;
    fetch(url, sizeCap);
}

void PackageDownload::fetch(const QUrl &url, qint64 cap)
{
    m_part.setFileName(m_fetchingSignature ? m_signaturePart : m_packagePart);
    // Failing to create or to open the part ends as NotSaved before any request is sent.
    if (!PrivateFolder::createFile(m_part.fileName()) ||
        !m_part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(NotSaved, m_part.errorString());
        return;
    }
    m_cap = cap;
    m_received = 0;
    m_overCap = false;
    QNetworkRequest request(url);
    // A 3xx answer is not followed, so its status fails the 200 check in complete() as
    // DownloadFailed or SignatureMissing.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Counts only time without data: a slow but steady 256 MiB fetch may run longer than 30 s.
    request.setTransferTimeout(idleTimeoutMs);
    m_reply = m_network.get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        // An announced Content-Length over the cap stops the reply before any body arrives. A
        // missing header converts to 0 and passes, leaving receive() to count.
        if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_cap) {
            m_overCap = true;
            // abort() still ends in finished, so complete() sees m_overCap and reports the size.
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
    // The chunk just read is counted but not written. For example, a cap of 65536 with 65000
    // received and a 1000-byte chunk gives 66000, which aborts.
    if (m_received > m_cap) {
        m_overCap = true;
        m_reply->abort();
        return;
    }
    // A short write aborts the reply, so complete() sees the abort error and reports
    // DownloadFailed or SignatureMissing rather than NotSaved.
    if (m_part.write(bytes) != bytes.size()) {
        qWarning() << "client package not written:" << m_part.errorString();
        m_reply->abort();
    }
}

void PackageDownload::complete()
{
    QNetworkReply *reply = m_reply;
    reply->deleteLater();
    // Bytes still buffered when finished arrives go through receive(), which may still set
    // m_overCap.
    if (m_part.isOpen() && reply->bytesAvailable() > 0)
        receive();
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Whatever keeps the signature from being had, the package has none.
    const Failure notHad = m_fetchingSignature ? SignatureMissing : DownloadFailed;
    const QString what = m_fetchingSignature ? QStringLiteral("signature: ") : QString();
    if (m_overCap) {
        fail(notHad, what + QStringLiteral("larger than %1 bytes").arg(m_cap));
        return;
    }
    // Without any HTTP answer, for example a refused connection, the status is 0 and the message
    // reads "HTTP 0".
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        fail(notHad, what + QStringLiteral("HTTP %1, %2").arg(status).arg(reply->errorString()));
        return;
    }
    // QFile buffers writes, so an error may only show when the buffer is flushed.
    if (!m_part.flush() || m_part.error() != QFileDevice::NoError) {
        fail(NotSaved, m_part.errorString());
        return;
    }
    m_part.close();
    if (m_fetchingSignature)
        signatureFetched();
    else
        packageFetched();
}

void PackageDownload::packageFetched()
{
    // The first 21 bytes must match exactly; a shorter file reads fewer bytes and fails as
    // NotAPackage.
    if (!m_part.open(QIODevice::ReadOnly) ||
        m_part.read(debianPackageStart.size()) != debianPackageStart) {
        fail(NotAPackage, QStringLiteral("%1 bytes, not a Debian package").arg(m_received));
        return;
    }
    m_part.close();
    // The signature fetch resets m_received, so the package size is kept here for the last log
    // line.
    m_packageSize = m_received;
    // Beside the package, on the same server.
    QUrl signature = m_url;
    // Only the path changes, so a path /p/c.deb with query x=1 becomes /p/c.deb.sig with the same
    // query.
    signature.setPath(m_url.path() + QStringLiteral(".sig"));
    m_fetchingSignature = true;
    fetch(signature, PackageSignature::signatureCap);
}

void PackageDownload::signatureFetched()
{
    m_signature.start(m_packagePart, m_signaturePart);
}

void PackageDownload::signatureChecked(bool good, const QString &why)
{
    // The signature part goes whether or not it checked out.
    QFile::remove(m_signaturePart);
    if (!good) {
        fail(SignatureBad, QStringLiteral("no good signature of a trusted key (keyrings in %1): %2")
                               .arg(PackageSignature::keyringFolder(), why));
        return;
    }
    qDebug() << "client package signature good:" << why;
    m_part.setFileName(m_packagePart);
    // QFile::rename does not replace an existing file, so any earlier target is removed first.
    QFile::remove(m_target);
    if (!m_part.rename(m_target)) {
        fail(NotSaved, m_part.errorString());
        return;
    }
    qDebug() << "client package downloaded:" << m_target << m_packageSize << "bytes";
    emit finished(m_target);
}

void PackageDownload::fail(Failure failure, const QString &why)
{
    qWarning() << "client package not downloaded to" << m_target << ":" << failure << why;
    // After a failed flush the part is still open; it is closed before both parts are removed.
    m_part.close();
    QFile::remove(m_packagePart);
    QFile::remove(m_signaturePart);
    emit failed(failure);
}
