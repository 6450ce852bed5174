// What carries an upload's body to the server. libcurl does, in the module
// "kivupload.so" beside the executable that UploadModule loads with the first
// upload: the library and the ones only it brings (OpenSSL, LDAP, SSH, RTMP,
// ...) cost a start nothing.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtPlugin>

#include <functional>

class QIODevice;

struct UploadPost
{
    QByteArray url;
    QList<QByteArray> headers; // "Name: value" lines; the length comes from bodySize
    QIODevice *body = nullptr; // open, read from its start
    qint64 bodySize = 0;
    // Certificates are checked against the system's authorities and, when
    // this file can be read, the ones it holds.
    QString caFile;
    // Moving no byte either way for this long gives up; so does `abandoned`.
    int stallTimeoutMs = 30000;
    qint64 answerLimit = 0; // a longer answer fails the upload
    // Called from the posting thread, often: bytes of the body sent so far.
    std::function<void(qint64)> sent;
    std::function<bool()> abandoned;
};

struct UploadAnswer
{
    QByteArray body;
    QString error; // why it failed, or ""
};

class UploadTransport
{
public:
    virtual ~UploadTransport() = default;
    // Posts the body and reads the answer, blocking the calling thread until
    // it is over. Safe in several threads at once.
    virtual UploadAnswer post(const UploadPost &post) = 0;
};

#define UploadTransport_iid "com.morvane.kiv.UploadTransport/1"
Q_DECLARE_INTERFACE(UploadTransport, UploadTransport_iid)
