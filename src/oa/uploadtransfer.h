// The network side of one upload, run in a thread that does nothing else by
// the upload transport (libcurl, in a module loaded with the first upload);
// the answer is read with a cap.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

class QFile;
class QIODevice;
class UploadTransport;

class UploadTransfer : public QObject
{
    Q_OBJECT
public:
    // Takes the open file, of which the body is made: head + file + tail.
    // Made on the GUI thread, which loads the transport with the first one.
    UploadTransfer(QFile *file, const QByteArray &head, const QByteArray &tail,
                   QObject *parent = nullptr);

    qint64 bodySize() const;

    // Posts the body to the request's URL with its headers and reads the
    // answer, blocking the calling thread (the upload's own) until it is
    // over. An interruption requested on that thread aborts the transfer; so
    // does moving no byte either way for `stallTimeoutMs`. Certificates are
    // checked against the system's authorities and, when `caFile` can be
    // read, the ones it holds.
    void run(const QNetworkRequest &request, const QString &caFile, int stallTimeoutMs);

signals:
    // At most every 50 ms and every 1 % of the body, whichever comes later,
    // and once when the whole body went.
    void progress(qlonglong bytesSent, qlonglong bytesTotal);
    // The transfer is over: the answer's body, and why it failed (logged
    // here) or "".
    void answered(const QByteArray &body, const QString &error);

private:
    QFile *m_file;
    QIODevice *m_body;
    UploadTransport *m_transport = nullptr;
    QString m_transportError; // why there is no transport
};
