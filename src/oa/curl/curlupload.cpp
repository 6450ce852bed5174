/*
 * Performs one blocking HTTP POST per call through a fresh libcurl easy handle. readBody pulls the
 * body from the caller's device, readAnswer collects the answer up to a limit, and onProgress
 * reports bytes sent and aborts a stalled or abandoned transfer. The three callbacks share a
 * Transfer record that lives on post's stack. Extra authorities from a CA file are merged with the
 * system bundle into an in-memory PEM blob. The result carries whatever answer arrived, plus an
 * error text that is empty only on success.
 */
#include "oa/curl/curlupload.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>

#include <curl/curl.h>

#include <memory>

namespace {

// Large pieces, a read of the file and a send for each, that still stay in
// the processor's cache between the two: 2 MiB ones were slower and cost more
// CPU time than these in bench_upload.
constexpr long uploadBufferBytes = 256 * 1024;

// What the callbacks of one post share; they all run in its thread.
struct Transfer
{
    // Held by reference, not copied: the Transfer lives only inside post, which keeps the
    // UploadPost alive for its whole duration.
    const UploadPost &post;
    QByteArray answer;
    // post prefers this text over libcurl's own message, which would only say that a callback
    // aborted.
    QString failure; // why a callback ended the transfer
    // Started at the beginning of post; both stall times are measured against it.
    QElapsedTimer clock;
    qint64 lastMovedMs = 0;
    // Starting at -1 makes the first progress call count as movement, which starts the stall
    // clock.
    curl_off_t lastSent = -1;
    curl_off_t lastReceived = -1;
};

size_t readBody(char *buffer, size_t size, size_t count, void *data)
{
    auto *transfer = static_cast<Transfer *>(data);
    // size * count is the room libcurl offers. Returning 0 at the end of the device ends the body.
    const qint64 got = transfer->post.body->read(buffer, qint64(size * count));
    // A device error aborts the whole transfer, and its text is kept as the failure.
    if (got < 0) {
        transfer->failure = transfer->post.body->errorString();
        return CURL_READFUNC_ABORT;
    }
    return size_t(got);
}

int seekBody(void *data, curl_off_t offset, int origin)
{
    auto *transfer = static_cast<Transfer *>(data);
    // libcurl may seek in order to send the body again. Only absolute seeks are honoured here; any
    // other origin, or a failed seek, refuses the rewind.
    return origin == SEEK_SET && transfer->post.body->seek(offset) ? CURL_SEEKFUNC_OK
                                                                   : CURL_SEEKFUNC_FAIL;
}

size_t readAnswer(char *bytes, size_t size, size_t count, void *data)
{
    auto *transfer = static_cast<Transfer *>(data);
    const size_t length = size * count;
    // For example, with an answerLimit of 4096 and 4000 bytes held, a 200-byte piece makes 4200,
    // which is over the limit. Returning 0, less than was offered, makes libcurl end with a write
    // error.
    if (transfer->answer.size() + qint64(length) > transfer->post.answerLimit) {
        transfer->failure =
            QStringLiteral("the answer is larger than %1 bytes").arg(transfer->post.answerLimit);
        return 0;
    }
    transfer->answer.append(bytes, int(length));
    return length;
}

// libcurl calls this repeatedly, even while nothing moves, which is what lets the stall check
// fire.
int onProgress(void *data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    auto *transfer = static_cast<Transfer *>(data);
    const UploadPost &post = transfer->post;
    // A nonzero return aborts the transfer; the failure text set just before it is what post
    // reports.
    if (post.abandoned && post.abandoned()) {
        transfer->failure = QStringLiteral("abandoned");
        return 1;
    }
    const qint64 now = transfer->clock.elapsed();
    // A change in either direction counts as movement. For example, with a stallTimeoutMs of 30000
    // and the last change at 10000 ms, a call at 40000 ms sees 30000 and aborts.
    if (sent != transfer->lastSent || received != transfer->lastReceived) {
        transfer->lastSent = sent;
        transfer->lastReceived = received;
        transfer->lastMovedMs = now;
    } else if (now - transfer->lastMovedMs >= post.stallTimeoutMs) {
        transfer->failure = QStringLiteral("no byte moved for %1 ms").arg(post.stallTimeoutMs);
        return 1;
    }
    if (post.sent)
        post.sent(sent);
    return 0;
}

// The system's authorities, as the library finds them, and the ones of the
// file; false when the file cannot be read.
bool trustedAuthorities(CURL *curl, const QString &caFile, QByteArray *pem)
{
    // The file is read first; when it cannot be read, nothing is merged and the handle keeps its
    // defaults.
    QFile own(caFile);
    if (!own.open(QIODevice::ReadOnly))
        return false;
    char *systemBundle = nullptr;
    // Asks the handle for its built-in CA bundle path. The path can be null, and then only the
    // file's certificates go into the blob.
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &systemBundle);
    QFile system(QString::fromLocal8Bit(systemBundle));
    // The newline keeps the last certificate of one bundle from running into the first of the
    // other.
    if (systemBundle && system.open(QIODevice::ReadOnly))
        *pem = system.readAll() + '\n';
    *pem += own.readAll();
    return true;
}

} // namespace

CurlUpload::CurlUpload()
{
    // A failure only logs a warning; each post still tries curl_easy_init and reports its own
    // failure.
    const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        qWarning() << "upload: libcurl did not start:" << curl_easy_strerror(initialised);
}

UploadAnswer CurlUpload::post(const UploadPost &post)
{
    Transfer transfer{post, {}, {}, {}};
    transfer.clock.start();
    // The deleter cleans up the handle on every return path.
    const std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return {QByteArray(), QStringLiteral("libcurl did not start")};

    // No "Expect: 100-continue" pause before the body.
    curl_slist *headerList = nullptr;
    for (const QByteArray &header : post.headers)
        headerList = curl_slist_append(headerList, header.constData());
    headerList = curl_slist_append(headerList, "Expect:");
    const std::unique_ptr<curl_slist, void (*)(curl_slist *)> headers(headerList,
                                                                      curl_slist_free_all);

    // A missing file leaves the system's authorities alone, as for messaging.
    QByteArray authorities;
    // Only an empty caFile skips the merge. An unreadable caFile leaves authorities empty, so the
    // blob is not set below.
    if (!post.caFile.isEmpty() && !trustedAuthorities(curl.get(), post.caFile, &authorities))
        qWarning().noquote() << "upload: the CA file of [IM] caFile cannot be read:" << post.caFile;
    // With NOCOPY, libcurl reads the bytes in place, so authorities must outlive
    // curl_easy_perform. It does, as a local of this call.
    curl_blob authoritiesBlob{authorities.data(), size_t(authorities.size()), CURL_BLOB_NOCOPY};

    // libcurl writes a detailed message here on failure. The buffer starts zeroed, so an empty
    // first byte means none was written.
    char errorText[CURL_ERROR_SIZE] = {};
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, post.url.constData());
    // A url with any other scheme is refused.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Needed because the call runs on an upload thread, where libcurl's signal-based timeouts
    // cannot be used.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/5.0");
    // An empty string accepts every encoding libcurl supports, and the answer is decoded before
    // readAnswer sees it.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The length is fixed in advance from bodySize, so the body is not sent chunked, and readBody
    // must deliver exactly that many bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post.bodySize));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, seekBody);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferBytes);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, readAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Progress callbacks are off by default; turning them on is what makes onProgress run.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // The connection phase is bounded by the same number of milliseconds as a stall.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(post.stallTimeoutMs));
    // Without a merged blob, the handle keeps libcurl's own authorities.
    if (!authorities.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &authoritiesBlob);

    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    // Read even when the transfer failed, but used only once the transfer itself succeeded.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK) {
        if (!transfer.failure.isEmpty())
            return {transfer.answer, transfer.failure};
        return {transfer.answer,
                QString::fromUtf8(*errorText ? errorText : curl_easy_strerror(result))};
    }
    // libcurl does not treat an HTTP error status as a transport failure, so it is turned into an
    // error here, with the answer kept.
    if (status >= 400)
        return {transfer.answer, QStringLiteral("the server answered HTTP %1").arg(status)};
    curl_off_t sent = 0;
    // A final report of the exact total sent, after the last progress call.
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (post.sent)
        post.sent(sent);
    return {transfer.answer, QString()};
}
