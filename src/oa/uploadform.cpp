/*
 * Builds the multipart body as separate byte strings, so a streamed body can put the file's bytes
 * between fileHead() and fileTail(). The order is the fixed fields, the file part's headers, the
 * file, a CRLF, the "upload" field and the closing delimiter. emptyForm() follows the same
 * sequence with a part that has only a Content-Type and no content. request() adds the session
 * cookie and a Content-Length from the caller, which must equal the body's total length.
 */
#include "oa/uploadform.h"

#include "oa/oahttp.h"

#include <QMap>

namespace {
const QByteArray crlf = QByteArrayLiteral("\r\n");
const QByteArray disposition = QByteArrayLiteral("Content-Disposition: form-data; name=");
// Used as a part header, for the file part and the empty part, besides the request's own type.
const QByteArray partType = QByteArrayLiteral("Content-Type: multipart/form-data");

QByteArray quoted(const QByteArray &text)
{
    return '"' + text + '"';
}

QByteArray delimiterLine()
{
    // Each part opens with two dashes and the boundary; the closing line in uploadPartAndClose()
    // adds two more after it.
    return "--" + UploadForm::boundary() + crlf;
}

// A quote or a line break in a file name would end the header early and let
// the name write parts of its own; they are percent-encoded as browsers do.
QByteArray filenameParameter(const QString &filePath)
{
    QByteArray name = filePath.toUtf8();
    // Only these three characters are encoded; other bytes, including non-ASCII UTF-8, go through
    // unchanged.
    name.replace('"', "%22");
    name.replace('\r', "%0D");
    name.replace('\n', "%0A");
    return name;
}
} // namespace

QByteArray UploadForm::boundary()
{
    // The same value goes into the request's Content-Type, so both must come from here.
    return QByteArrayLiteral("--------------------------------------thv38zr99ze1clk");
}

QByteArray UploadForm::fieldParts()
{
    // Key-sorted on purpose: the server reads the fields in this order.
    const QMap<QByteArray, QByteArray> fields{
        {"DEST_UID", "1"}, {"DURATION", "0"}, {"UPLOAD_MODE", "0"}};
    QByteArray parts;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        parts += delimiterLine() + disposition + quoted(it.key()) + crlf + crlf + it.value() + crlf;
    return parts;
}

QByteArray UploadForm::uploadPartAndClose()
{
    // The "upload" part carries no delimiter of its own; every caller puts one right before it.
    return disposition + quoted("upload") + crlf + crlf + "1" + crlf + "--" + boundary() + "--" +
           crlf;
}

QByteArray UploadForm::fileHead(const QString &filePath)
{
    // The head ends with the empty line after the headers, so the file's first byte is the part's
    // first content byte.
    return fieldParts() + delimiterLine() + disposition + quoted("file") +
           "; filename=" + quoted(filenameParameter(filePath)) + crlf + partType + crlf + crlf;
}

QByteArray UploadForm::fileTail()
{
    // The leading CRLF ends the file part's content and is not one of the file's bytes.
    return crlf + delimiterLine() + uploadPartAndClose();
}

QByteArray UploadForm::emptyForm()
{
    return fieldParts() + delimiterLine() + partType + crlf + crlf + uploadPartAndClose();
}

QNetworkRequest UploadForm::request(const QString &url, const QString &sessionId,
                                    qint64 contentLength)
{
    QNetworkRequest request = OaHttp::request(url);
    OaHttp::attachSessionCookie(request, sessionId);
    request.setRawHeader(QByteArrayLiteral("Content-Type"),
                         QByteArrayLiteral("multipart/form-data; boundary=") + boundary());
    // The body length is given by the caller, not measured here; a wrong value makes the server
    // read too little or wait for more.
    request.setRawHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(contentLength));
    return request;
}
