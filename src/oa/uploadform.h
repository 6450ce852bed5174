// The OA multipart upload format, byte for byte: the fixed form fields, the
// file part around the file's bytes, the closing "upload" part, and the
// request that carries a body of that form.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

class UploadForm
{
public:
    static QByteArray boundary();

    // Everything before the file's bytes: the fixed fields and the file
    // part's headers, with the whole local path as its filename.
    static QByteArray fileHead(const QString &filePath);
    // Everything after the file's bytes.
    static QByteArray fileTail();
    // The form without a file part, as posted by the message sender.
    static QByteArray emptyForm();

    // A POST request for a body of this form, carrying the session cookie.
    static QNetworkRequest request(const QString &url, const QString &sessionId,
                                   qint64 contentLength);

private:
    static QByteArray fieldParts();
    static QByteArray uploadPartAndClose();
};
