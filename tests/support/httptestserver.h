// A real HTTP/1.1 server on loopback for tests and benchmarks, plain or over
// TLS: it records every raw request and answers with the bytes a test
// chooses, at once, slowly, held back until released, or cut off halfway; or
// it stops reading a body partway.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRecordedRequest
{
    QByteArray raw; // request line, headers and the recorded body, as received
    QByteArray method;
    QByteArray target;
    HttpHeaderList headers;
    QByteArray body;      // whole, or its first bytes when bodies are not kept
    QByteArray bodyTail;  // the last bytes of a body that was not kept
    qint64 bodySize = 0;  // every body byte read, kept or not
    int connectionId = 0; // tells apart requests that came over different connections

    // Header names compare without regard to case.
    QList<QByteArray> headerValues(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const;
};

struct HttpCannedReply
{
    int status = 200;
    QByteArray reason = "OK";
    HttpHeaderList headers; // Content-Length is added unless one is given
    QByteArray body;
    qint64 generatedBodySize = -1; // >= 0: send that many pattern bytes instead of body
    int chunkSize = 0;             // > 0: send the body in pieces of this size...
    int chunkDelayMs = 0;          // ...with this pause between them
    int delayMs = 0;               // pause before the status line
    qint64 dropAfter = -1;         // >= 0: close the connection after this many body bytes
    bool hold = false;             // answer only when the test calls release()
    bool noLength = false;         // no Content-Length: the body ends when the connection closes

    static HttpCannedReply text(const QByteArray &body);
    static HttpCannedReply held(const QByteArray &body); // answered on release()
};

class HttpTestServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpCannedReply(const HttpRecordedRequest &)>;

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    bool listen(); // 127.0.0.1, a free port
    // Before listen(): HTTPS with this certificate and key (PEM files).
    bool useTls(const QString &certificatePath, const QString &keyPath);
    quint16 port() const;
    QString url(const QString &pathAndQuery = QStringLiteral("/")) const;

    // Which reply a request gets: the next queued one, else the handler's,
    // else the default reply.
    void setDefaultReply(const HttpCannedReply &reply);
    void enqueueReply(const HttpCannedReply &reply);
    void setHandler(Handler handler);

    // Off: bodies are read and counted but only their first and last bytes
    // are kept, so gigabytes can pass through.
    void setKeepBodies(bool keep);
    // >= 0: after this many bytes of a body the server reads no more from
    // that connection, as a server that hangs does.
    void setStopReadingAfter(qint64 bodyBytes);

    const QList<HttpRecordedRequest> &requests() const;
    bool waitForRequests(int count, int timeoutMs = 10000);
    void release(int requestIndex); // starts the answer of a held reply
    int openConnections() const;

    // The bytes of a generated body, so a test can check what arrived.
    static QByteArray generatedBytes(qint64 offset, qint64 length);

signals:
    void requestReceived(int index);

private:
    struct Connection;
    class ListeningServer;

    void onNewConnection();
    void readFrom(Connection *connection);
    bool parseHeaders(Connection *connection);
    void takeBody(Connection *connection);
    void requestComplete(Connection *connection);
    void startAnswer(Connection *connection);
    void writeMore(Connection *connection);
    void dropConnection(Connection *connection);
    bool isOpen(Connection *connection) const;
    HttpCannedReply replyFor(const HttpRecordedRequest &request);

    std::unique_ptr<ListeningServer> m_server;
    QList<HttpRecordedRequest> m_requests;
    QList<HttpCannedReply> m_queue;
    HttpCannedReply m_defaultReply;
    Handler m_handler;
    bool m_keepBodies = true;
    qint64 m_stopReadingAfter = -1;
    int m_connectionCount = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
};
