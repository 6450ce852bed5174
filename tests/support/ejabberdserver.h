// ejabberd from Debian's package for one test (see XmppTestServer), started
// through tools/ejabberd/start. Accounts register in-band from loopback. A
// cluster on one machine: an Epmd of the test's own, and nodes that each get
// a name, the one cookie, and the node to join.
#pragma once

#include "xmpptestserver.h"

#include <QProcess>

class EjabberdServer : public XmppTestServer
{
public:
    EjabberdServer() = default;
    ~EjabberdServer() override = default;

    static bool isInstalled();

    // Before start(): a named node speaking to the epmd on `epmdPort` with
    // `cookie`; with `join`, the name of a running node whose cluster it
    // joins before start() returns.
    void setClusterNode(const QString &node, const QString &cookie, int epmdPort,
                        const QString &join = QString());

    QString name() const override { return QStringLiteral("ejabberd"); }
    bool addUser(const QString &node, const QString &password) override;
    QString log() const override;

protected:
    qint64 launch() override;

private:
    QString m_node;
    QString m_cookie;
    int m_epmdPort = 0;
    QString m_join;
};

// The Erlang port mapper the nodes of one test's cluster find each other
// through, on a free loopback port, stopped by its PID.
class Epmd
{
public:
    Epmd();
    ~Epmd();
    Epmd(const Epmd &) = delete;
    Epmd &operator=(const Epmd &) = delete;

    bool start();
    int port() const { return m_port; }

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};
