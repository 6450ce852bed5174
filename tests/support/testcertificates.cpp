#include "testcertificates.h"

#include <QDebug>
#include <QDir>
#include <QProcess>

namespace {
bool openssl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << "openssl" << arguments << "failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

QStringList newKey(const QString &keyPath)
{
    return {QStringLiteral("-newkey"),
            QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),
            QStringLiteral("-keyout"),
            keyPath,
            QStringLiteral("-days"),
            QStringLiteral("2")};
}
} // namespace

TestCertificates::TestCertificates(const QString &folder) : m_folder(folder) {}

bool TestCertificates::make()
{
    const QString authorityKey = QDir(m_folder).filePath(QStringLiteral("ca.key"));
    return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} +
                   newKey(authorityKey) +
                   QStringList{QStringLiteral("-out"), authority(), QStringLiteral("-subj"),
                               QStringLiteral("/CN=kiv test authority"), QStringLiteral("-addext"),
                               QStringLiteral("basicConstraints=critical,CA:TRUE"),
                               QStringLiteral("-addext"),
                               QStringLiteral("keyUsage=critical,keyCertSign")}) &&
           openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey(key()) +
                   QStringList{QStringLiteral("-out"), certificate(), QStringLiteral("-subj"),
                               QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-CA"), authority(),
                               QStringLiteral("-CAkey"), authorityKey, QStringLiteral("-addext"),
                               QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                               QStringLiteral("-addext"),
                               QStringLiteral("basicConstraints=critical,CA:FALSE")});
}

QString TestCertificates::authority() const
{
    return QDir(m_folder).filePath(QStringLiteral("ca.pem"));
}

QString TestCertificates::certificate() const
{
    return QDir(m_folder).filePath(QStringLiteral("server.pem"));
}

QString TestCertificates::key() const
{
    return QDir(m_folder).filePath(QStringLiteral("server.key"));
}
