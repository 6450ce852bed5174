#include "shell/singleinstance.h"

#include "local/localpaths.h"
#include "local/privatefolder.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr int kWaitMilliseconds = 1000;
const QByteArray kRaise = "raise\n";
} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

QString SingleInstance::socketPath()
{
    const QString folder = PrivateFolder::runtime();
    if (folder.isEmpty())
        return QString();
    // Per data folder: a second home (a second account for development) is another client.
    const QByteArray data = LocalPaths::dataFolder().toUtf8();
    return folder + QStringLiteral("/kiv-") +
           QString::fromLatin1(
               QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex().left(12)) +
           QStringLiteral(".socket");
}

bool SingleInstance::forwardToRunning()
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kWaitMilliseconds))
        return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(kWaitMilliseconds);
    socket.disconnectFromServer();
    qDebug() << "the client runs already for this user: brought to the front";
    return true;
}

bool SingleInstance::listen(std::function<void()> bringToFront)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    // Nobody answered there: what is left is a socket of a client that ended.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning() << "single instance: cannot listen on" << path << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this, bringToFront] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [socket, bringToFront] {
                if (socket->readAll().contains(kRaise))
                    bringToFront();
            });
        }
    });
    return true;
}
