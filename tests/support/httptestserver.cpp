#include "httptestserver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int keptEdgeBytes = 4096;        // of a body that is not kept
constexpr qint64 writeAhead = 1024 * 1024; // bytes queued on the socket at a time
constexpr int patternSize = 1 << 20;

const QByteArray &pattern()
{
    static const QByteArray bytes = [] {
        QByteArray b(patternSize, Qt::Uninitialized);
        quint32 x = 2463534242u; // xorshift: cheap bytes that are not periodic within a block
        for (int i = 0; i < patternSize; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = char(x & 0xff);
        }
        return b;
    }();
    return bytes;
}
} // namespace

QList<QByteArray> HttpRecordedRequest::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            values << h.second;
    }
    return values;
}

QByteArray HttpRecordedRequest::header(const QByteArray &name) const
{
    const QList<QByteArray> values = headerValues(name);
    return values.isEmpty() ? QByteArray() : values.first();
}

HttpCannedReply HttpCannedReply::text(const QByteArray &body)
{
    HttpCannedReply reply;
    reply.body = body;
    return reply;
}

HttpCannedReply HttpCannedReply::held(const QByteArray &body)
{
    HttpCannedReply reply = text(body);
    reply.hold = true;
    return reply;
}

// Hands out sockets that start a TLS handshake, once it has a configuration.
class HttpTestServer::ListeningServer : public QTcpServer
{
public:
    QSslConfiguration tls;
    bool usesTls = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (!usesTls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(tls);
        addPendingConnection(socket);
        socket->startServerEncryption();
    }
};

struct HttpTestServer::Connection
{
    QTcpSocket *socket = nullptr;
    int id = 0;
    QTimer *timer = nullptr; // child of the socket
    QByteArray buffer;
    enum class State { Headers, Body, Answering } state = State::Headers;
    HttpRecordedRequest request;
    qint64 bodyRemaining = 0;
    int requestIndex = -1;
    HttpCannedReply reply;
    bool waitingForRelease = false;
    qint64 bodyTotal = 0;
    qint64 bodySent = 0;
    bool stoppedReading = false;
};

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent), m_server(std::make_unique<ListeningServer>())
{
    connect(m_server.get(), &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

HttpTestServer::~HttpTestServer()
{
    for (auto &connection : m_connections) {
        connection->socket->disconnect();
        delete connection->socket;
    }
    m_connections.clear();
}

bool HttpTestServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool HttpTestServer::useTls(const QString &certificatePath, const QString &keyPath)
{
    QFile certificate(certificatePath);
    QFile key(keyPath);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    ListeningServer *server = m_server.get();
    server->tls = QSslConfiguration::defaultConfiguration();
    server->tls.setLocalCertificate(QSslCertificate(&certificate));
    server->tls.setPrivateKey(QSslKey(&key, QSsl::Ec));
    server->tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->usesTls =
        !server->tls.localCertificate().isNull() && !server->tls.privateKey().isNull();
    return server->usesTls;
}

quint16 HttpTestServer::port() const
{
    return m_server->serverPort();
}

QString HttpTestServer::url(const QString &pathAndQuery) const
{
    const bool tls = m_server->usesTls;
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(pathAndQuery);
}

void HttpTestServer::setDefaultReply(const HttpCannedReply &reply)
{
    m_defaultReply = reply;
}

void HttpTestServer::enqueueReply(const HttpCannedReply &reply)
{
    m_queue << reply;
}

void HttpTestServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void HttpTestServer::setKeepBodies(bool keep)
{
    m_keepBodies = keep;
}

void HttpTestServer::setStopReadingAfter(qint64 bodyBytes)
{
    m_stopReadingAfter = bodyBytes;
}

const QList<HttpRecordedRequest> &HttpTestServer::requests() const
{
    return m_requests;
}

bool HttpTestServer::waitForRequests(int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (m_requests.size() < count && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
    return m_requests.size() >= count;
}

int HttpTestServer::openConnections() const
{
    return int(m_connections.size());
}

QByteArray HttpTestServer::generatedBytes(qint64 offset, qint64 length)
{
    QByteArray bytes;
    bytes.reserve(int(length));
    while (length > 0) {
        const int at = int(offset % patternSize);
        const int take = int(std::min<qint64>(length, patternSize - at));
        bytes.append(pattern().constData() + at, take);
        offset += take;
        length -= take;
    }
    return bytes;
}

void HttpTestServer::release(int requestIndex)
{
    for (auto &connection : m_connections) {
        if (connection->waitingForRelease && connection->requestIndex == requestIndex) {
            connection->waitingForRelease = false;
            startAnswer(connection.get());
            return;
        }
    }
}

void HttpTestServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        Connection *c = connection.get();
        c->socket = socket;
        c->id = ++m_connectionCount;
        c->timer = new QTimer(socket);
        c->timer->setSingleShot(true);
        m_connections.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { readFrom(c); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, c] {
            if (c->state == Connection::State::Answering && c->reply.chunkSize <= 0)
                writeMore(c);
        });
        // Queued, so a connection is never forgotten in the middle of a call on it.
        connect(
            socket, &QTcpSocket::disconnected, this, [this, c] { dropConnection(c); },
            Qt::QueuedConnection);
        readFrom(c);
    }
}

void HttpTestServer::dropConnection(Connection *connection)
{
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [connection](const auto &c) { return c.get() == connection; });
    if (it == m_connections.end())
        return;
    connection->timer->stop();
    connection->timer->disconnect();
    connection->socket->disconnect();
    connection->socket->deleteLater();
    m_connections.erase(it);
}

void HttpTestServer::readFrom(Connection *c)
{
    if (c->stoppedReading)
        return;
    c->buffer += c->socket->readAll();
    for (;;) {
        if (c->state == Connection::State::Headers) {
            if (!parseHeaders(c))
                return;
        }
        if (c->state == Connection::State::Body) {
            takeBody(c);
            if (c->bodyRemaining > 0)
                return;
            requestComplete(c);
        }
        if (c->state == Connection::State::Answering)
            return; // the rest waits until this answer is out
    }
}

bool HttpTestServer::parseHeaders(Connection *c)
{
    const int end = c->buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = c->buffer.left(end + 4);
    c->buffer.remove(0, end + 4);

    HttpRecordedRequest request;
    request.raw = head;
    request.connectionId = c->id;
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i);
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers << qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    c->request = request;
    c->bodyRemaining = request.header("Content-Length").toLongLong();
    c->state = Connection::State::Body;
    if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        c->socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

void HttpTestServer::takeBody(Connection *c)
{
    HttpRecordedRequest &request = c->request;
    qint64 take = std::min<qint64>(c->bodyRemaining, c->buffer.size());
    if (m_stopReadingAfter >= 0) {
        take = std::min(take, m_stopReadingAfter - request.bodySize);
        if (take <= 0) {
            // Whatever the socket holds stays there; once its buffer is full
            // the client's sends fill the kernel's and then stop.
            c->stoppedReading = true;
            c->socket->setReadBufferSize(1);
            return;
        }
    }
    if (take <= 0)
        return;
    if (m_keepBodies) {
        request.body.append(c->buffer.constData(), int(take));
    } else {
        if (request.body.size() < keptEdgeBytes)
            request.body.append(c->buffer.constData(),
                                int(std::min<qint64>(take, keptEdgeBytes - request.body.size())));
        // Only the piece's last bytes can end up in the tail: copying all of
        // it would make the server, not the client, the measure of a benchmark.
        const qint64 fresh = std::min<qint64>(take, keptEdgeBytes);
        request.bodyTail.append(c->buffer.constData() + (take - fresh), int(fresh));
        if (request.bodyTail.size() > keptEdgeBytes)
            request.bodyTail.remove(0, request.bodyTail.size() - keptEdgeBytes);
    }
    request.bodySize += take;
    c->bodyRemaining -= take;
    c->buffer.remove(0, int(take));
}

void HttpTestServer::requestComplete(Connection *c)
{
    c->request.raw += c->request.body;
    m_requests << c->request;
    c->requestIndex = m_requests.size() - 1;
    c->reply = replyFor(c->request);
    c->state = Connection::State::Answering;
    emit requestReceived(c->requestIndex);
    if (c->reply.hold) {
        c->waitingForRelease = true;
    } else if (c->reply.delayMs > 0) {
        c->timer->disconnect();
        connect(c->timer, &QTimer::timeout, this, [this, c] { startAnswer(c); });
        c->timer->start(c->reply.delayMs);
    } else {
        startAnswer(c);
    }
}

HttpCannedReply HttpTestServer::replyFor(const HttpRecordedRequest &request)
{
    if (!m_queue.isEmpty())
        return m_queue.takeFirst();
    if (m_handler)
        return m_handler(request);
    return m_defaultReply;
}

void HttpTestServer::startAnswer(Connection *c)
{
    const HttpCannedReply &reply = c->reply;
    c->bodyTotal = reply.generatedBodySize >= 0 ? reply.generatedBodySize : reply.body.size();
    c->bodySent = 0;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason + "\r\n";
    bool hasLength = false;
    for (const auto &h : reply.headers) {
        head += h.first + ": " + h.second + "\r\n";
        hasLength = hasLength || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    if (!hasLength && !reply.noLength)
        head += "Content-Length: " + QByteArray::number(c->bodyTotal) + "\r\n";
    if (reply.noLength)
        head += "Connection: close\r\n";
    head += "\r\n";
    c->socket->write(head);
    if (reply.chunkSize > 0) {
        c->timer->disconnect();
        connect(c->timer, &QTimer::timeout, this, [this, c] { writeMore(c); });
    }
    writeMore(c);
}

void HttpTestServer::writeMore(Connection *c)
{
    const HttpCannedReply &reply = c->reply;
    const qint64 end =
        reply.dropAfter >= 0 ? std::min(reply.dropAfter, c->bodyTotal) : c->bodyTotal;
    const auto bytesAt = [&](qint64 offset, qint64 length) {
        return reply.generatedBodySize >= 0 ? generatedBytes(offset, length)
                                            : reply.body.mid(int(offset), int(length));
    };
    if (reply.chunkSize > 0) {
        const qint64 take = std::min<qint64>(reply.chunkSize, end - c->bodySent);
        if (take > 0) {
            c->socket->write(bytesAt(c->bodySent, take));
            c->bodySent += take;
        }
        if (c->bodySent < end) {
            c->timer->start(reply.chunkDelayMs);
            return;
        }
    } else {
        while (c->bodySent < end && c->socket->bytesToWrite() < writeAhead) {
            const qint64 take = std::min<qint64>(patternSize, end - c->bodySent);
            c->socket->write(bytesAt(c->bodySent, take));
            c->bodySent += take;
        }
        if (c->bodySent < end)
            return; // bytesWritten brings us back
    }
    if (c->bodySent == end && (end < c->bodyTotal || reply.noLength)) {
        c->state = Connection::State::Headers; // nothing more is served on it
        c->socket->disconnectFromHost();
        return;
    }
    c->state = Connection::State::Headers;
    c->request = HttpRecordedRequest();
    if (!c->buffer.isEmpty()) {
        QTimer::singleShot(0, c->socket, [this, c] {
            if (isOpen(c))
                readFrom(c);
        });
    }
}

bool HttpTestServer::isOpen(Connection *connection) const
{
    return std::any_of(m_connections.begin(), m_connections.end(),
                       [connection](const auto &c) { return c.get() == connection; });
}
