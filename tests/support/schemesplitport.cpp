#include "schemesplitport.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace {
// A TLS record of type handshake: how every TLS client opens.
constexpr char tlsHandshake = 0x16;
} // namespace

SchemeSplitPort::SchemeSplitPort(quint16 tlsPort, quint16 plainPort, QObject *parent)
    : QObject(parent), m_server(this), m_tlsPort(tlsPort), m_plainPort(plainPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SchemeSplitPort::accept);
}

bool SchemeSplitPort::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void SchemeSplitPort::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // Routed on its first byte; until then it waits.
        auto routed = std::make_shared<bool>(false);
        connect(client, &QTcpSocket::readyRead, this, [this, client, routed] {
            if (*routed)
                return;
            *routed = true;
            route(client);
        });
    }
}

void SchemeSplitPort::route(QTcpSocket *client)
{
    char first = 0;
    const bool tls = client->peek(&first, 1) == 1 && first == tlsHandshake;
    if (tls)
        ++m_tlsConnections;
    auto *server = new QTcpSocket(client);
    QPointer<QTcpSocket> peer(server);
    const auto forward = [this, client, server, tls] {
        if (server->state() != QAbstractSocket::ConnectedState)
            return;
        const QByteArray bytes = client->readAll();
        if (!tls)
            m_plainBytes += bytes;
        server->write(bytes);
    };
    connect(server, &QTcpSocket::connected, this, forward);
    connect(client, &QTcpSocket::readyRead, this, forward);
    connect(server, &QTcpSocket::readyRead, client,
            [client, server] { client->write(server->readAll()); });
    connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    connect(server, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
    connect(client, &QTcpSocket::disconnected, server, [peer] {
        if (peer)
            peer->disconnectFromHost();
    });
    server->connectToHost(QHostAddress::LocalHost, tls ? m_tlsPort : m_plainPort);
}
