#include "oadevserver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>

OaDevServer::~OaDevServer()
{
    stop();
}

bool OaDevServer::start(const QJsonArray &colleagues, const QStringList &extraArguments)
{
    stop();
    m_data = std::make_unique<QTemporaryDir>();
    if (!m_data->isValid())
        return false;
    QStringList arguments = {QStringLiteral(KIV_SOURCE_DIR "/tools/oa-dev-server/oa_dev_server.py"),
                             QStringLiteral("--port"), QStringLiteral("0"),
                             QStringLiteral("--data"), m_data->filePath(QStringLiteral("state")),
                             // A test that dies abruptly takes its server with it.
                             QStringLiteral("--exit-with"),
                             QString::number(QCoreApplication::applicationPid())};
    if (!colleagues.isEmpty()) {
        const QString seed = m_data->filePath(QStringLiteral("seed.json"));
        QFile file(seed);
        const QJsonObject organisation{{QStringLiteral("orgId"), QStringLiteral("1")},
                                       {QStringLiteral("name"), QStringLiteral("Kiv Test")}};
        const QJsonObject content{{QStringLiteral("organisation"), organisation},
                                  {QStringLiteral("colleagues"), colleagues}};
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(content).toJson()) < 0)
            return false;
        arguments << QStringLiteral("--seed") << seed;
    }
    arguments << extraArguments;

    m_process = std::make_unique<QProcess>();
    m_process->setStandardErrorFile(m_data->filePath(QStringLiteral("server.log")));
    m_process->start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process->waitForStarted(10000))
        return false;

    // Ready once it prints "oa-dev-server listening on 127.0.0.1:PORT".
    static const QRegularExpression ready(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000 && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(100);
        output += m_process->readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
    }
    qWarning() << "the OA development server did not start:" << output << log();
    stop();
    return false;
}

void OaDevServer::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }
    m_process.reset();
    m_port = 0;
}

QString OaDevServer::signIn(const QString &user, const QString &password) const
{
    QNetworkAccessManager manager;
    QUrl url(address() + QStringLiteral("/api/login"));
    url.setQuery(QStringLiteral("username=%1&password=%2").arg(user, password));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    if (!reply->isFinished() && !QSignalSpy(reply.get(), &QNetworkReply::finished).wait(10000))
        return QString();
    return QJsonDocument::fromJson(reply->readAll())
        .object()
        .value(QStringLiteral("sessionId"))
        .toString();
}

QString OaDevServer::log() const
{
    QFile file(m_data ? m_data->filePath(QStringLiteral("server.log")) : QString());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
