// The network side of one upload, run in a thread that does nothing else:
// the transport asks for the body piece by piece from the thread of the
// reply, so that thread answers at once instead of waiting for a busy GUI.
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

class QFile;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

class UploadTransfer : public QObject
{
    Q_OBJECT
public:
    // Takes the open file, of which the body is made: head + file + tail.
    UploadTransfer(QFile *file, const QByteArray &head, const QByteArray &tail,
                   QObject *parent = nullptr);
    ~UploadTransfer() override;

    qint64 bodySize() const;

    // Posts the body with the request; called in the transfer's thread. The
    // thread is asked to quit once the reply is over, and an interruption
    // requested on it aborts the reply. A reply that moves no byte either way
    // for `stallTimeoutMs` is given up.
    void post(const QNetworkRequest &request, int stallTimeoutMs);

signals:
    void progress(qlonglong bytesSent, qlonglong bytesTotal);
    // The reply is over: its body, and why it failed (logged here) or "".
    void answered(const QByteArray &body, const QString &error);

private:
    void onFinished();
    void checkInterruption();

    QFile *m_file;
    QIODevice *m_body;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    int m_stallTimeoutMs = 0;
    bool m_abandoned = false;
};
