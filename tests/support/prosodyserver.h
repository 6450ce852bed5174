// A development Prosody for one test: a free loopback port, a fresh data
// folder, started through tools/prosody/start and stopped by its PID.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class ProsodyServer
{
public:
    ProsodyServer();
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer &) = delete;
    ProsodyServer &operator=(const ProsodyServer &) = delete;

    bool start();   // on a new free port
    bool restart(); // same port and data, new process
    void stop();
    void pause();  // SIGSTOP: connections stay open but nothing is answered
    void resume(); // SIGCONT

    bool isRunning() const { return m_pid > 0; }
    int port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    QString dataFolder() const;
    QString domain() const { return QStringLiteral("localhost"); }
    QString conferenceDomain() const { return QStringLiteral("conference.localhost"); }

    bool addUser(const QString &node, const QString &password);
    bool userExists(const QString &node) const;
    QString storedPassword(const QString &node) const; // from the account file
    QString log() const;

    static int freePort();

private:
    bool launch();

    std::unique_ptr<QTemporaryDir> m_data;
    int m_port = 0;
    qint64 m_pid = 0;
};
