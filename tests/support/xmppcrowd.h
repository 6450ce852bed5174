// Many colleagues at once: plain gloox clients without TLS, all driven from
// the test's own thread, so a soak with hundreds of senders does not start a
// thread (and a 100-a-second receive loop) for each, as XmppPeer would. What
// the server sends them is read and counted whenever the test pumps them.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class XmppCrowd
{
public:
    explicit XmppCrowd(int port, const QString &domain = QStringLiteral("localhost"));
    ~XmppCrowd();
    XmppCrowd(const XmppCrowd &) = delete;
    XmppCrowd &operator=(const XmppCrowd &) = delete;

    // Signs every node in (accounts that exist, one password); false unless
    // all of them are connected within the time.
    bool connect(const QStringList &nodes, const QString &password, int timeoutMs = 60000);
    void disconnect();
    int size() const { return int(m_members.size()); }
    int connectedCount() const;

    // A chat message from member `index` to a bare or full address.
    void sendChat(int index, const QString &to, const QString &body);
    // Reads what waits on every connection, without blocking.
    void pump();

    // What the members were sent, all together: chat messages, and error
    // answers (a message of theirs the server could not deliver).
    int chatsReceived() const { return m_chats; }
    int errorsReceived() const { return m_errors; }
    QString lastError() const { return m_lastError; }

private:
    struct Member;
    friend struct Member;

    const int m_port;
    const QString m_domain;
    std::vector<std::unique_ptr<Member>> m_members;
    int m_chats = 0;
    int m_errors = 0;
    QString m_lastError;
};
