// One client per user and data folder: a second start asks the running client,
// through a local socket in the user's private runtime folder, to come to the
// front, and ends, instead of starting a copy that would throw the first off
// the server.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);

    // True when a client of this user runs already; it has been asked to
    // come to the front.
    bool forwardToRunning();
    // From now on later starts call `bringToFront`. False (logged) without a
    // private runtime folder or when the socket cannot be made.
    bool listen(std::function<void()> bringToFront);

    // Empty without a private runtime folder.
    static QString socketPath();

private:
    QLocalServer *m_server = nullptr;
};
