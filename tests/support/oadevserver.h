// The OA development server (tools/oa-dev-server) for one test: a free
// loopback port, a fresh data folder, colleagues from a seed the test gives,
// stopped at the end.
#pragma once

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class OaDevServer
{
public:
    OaDevServer() = default;
    ~OaDevServer();
    OaDevServer(const OaDevServer &) = delete;
    OaDevServer &operator=(const OaDevServer &) = delete;

    // colleagues: objects with userId, orgId, name, password; empty for the
    // project's default seed. extraArguments go to the server as they are.
    bool start(const QJsonArray &colleagues = QJsonArray(), const QStringList &extraArguments = {});
    void stop();

    int port() const { return m_port; }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString dataFolder() const { return m_data ? m_data->path() : QString(); }
    QString log() const; // what the server wrote to standard error
    // The OA session of a sign-in to this server, or "" when refused.
    QString signIn(const QString &user, const QString &password) const;

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};
