// One loopback port that answers https and http, as a server whose https is
// broken but whose plain http works: a connection that opens with a TLS
// handshake goes on to one server (say, TLS with a certificate nobody
// trusts), any other to another (the OA development server). What the plain
// connections sent is recorded, so a test sees whether a password went out
// in clear.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

class SchemeSplitPort : public QObject
{
    Q_OBJECT
public:
    SchemeSplitPort(quint16 tlsPort, quint16 plainPort, QObject *parent = nullptr);

    bool listen(); // 127.0.0.1, a free port
    quint16 port() const { return m_server.serverPort(); }

    // Everything the plain connections sent, and how many connections
    // opened with a TLS handshake.
    QByteArray plainBytes() const { return m_plainBytes; }
    int tlsConnections() const { return m_tlsConnections; }

private:
    void accept();
    // Connects the client to the server its first byte asks for.
    void route(QTcpSocket *client);

    QTcpServer m_server;
    const quint16 m_tlsPort;
    const quint16 m_plainPort;
    QByteArray m_plainBytes;
    int m_tlsConnections = 0;
};
