#include "prosodyserver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

qint64 ProsodyServer::launch()
{
    QMap<QString, QString> environment;
    // A test that dies abruptly takes its server with it.
    environment.insert(QStringLiteral("KIV_PROSODY_EXIT_WITH"),
                       QString::number(QCoreApplication::applicationPid()));
    environment.insert(QStringLiteral("KIV_PROSODY_CA_DIR"), caFolder());
    if (m_certificate == Certificate::WrongName)
        environment.insert(QStringLiteral("KIV_PROSODY_CERT_NAME"),
                           QStringLiteral("someone-else.example"));
    if (m_certificate == Certificate::SelfSigned)
        environment.insert(QStringLiteral("KIV_PROSODY_SELF_SIGNED"), QStringLiteral("1"));
    if (!m_tlsOffered)
        environment.insert(QStringLiteral("KIV_PROSODY_NO_TLS"), QStringLiteral("1"));
    const bool tokens = m_authentication == Authentication::OaToken;
    environment.insert(QStringLiteral("KIV_PROSODY_AUTH"),
                       tokens ? QStringLiteral("oa-token") : QStringLiteral("password"));
    environment.insert(QStringLiteral("KIV_PROSODY_TOKEN_SECRET_FILE"), tokenSecretFile());
    environment.insert(QStringLiteral("KIV_PROSODY_REGISTRATION"), registrationName());
    const qint64 pid =
        runStartScript(QStringLiteral(KIV_SOURCE_DIR "/tools/prosody/start"),
                       {QString::number(port()), dataFolder(), domain()}, environment);
    if (pid > 0) {
        QSettings settings(homeSettingsFile(), QSettings::IniFormat);
        if (tokens)
            settings.setValue(QStringLiteral("IM/auth"), QStringLiteral("oa-token"));
        else
            settings.remove(QStringLiteral("IM/auth"));
    }
    return pid;
}

bool ProsodyServer::addUser(const QString &node, const QString &password)
{
    // What prosodyctl says (notices about optional libraries on every call)
    // is shown only when it fails: a soak adds hundreds of accounts.
    QProcess prosodyctl;
    prosodyctl.setProcessChannelMode(QProcess::MergedChannels);
    prosodyctl.start(QStringLiteral("prosodyctl"),
                     {QStringLiteral("--config"), dataFolder() + QStringLiteral("/prosody.cfg.lua"),
                      QStringLiteral("register"), node, domain(), password});
    const bool ran = prosodyctl.waitForFinished(30000) &&
                     prosodyctl.exitStatus() == QProcess::NormalExit && prosodyctl.exitCode() == 0;
    if (ran && userExists(node))
        return true;
    qWarning().noquote() << "prosodyctl register" << node << "failed:" << prosodyctl.readAll();
    return false;
}

QString ProsodyServer::accountFile(const QString &node) const
{
    // The server writes every character but letters and digits of a folder
    // or file name as %xx.
    auto encoded = [](const QString &name) {
        QString out;
        for (const QChar c : name)
            out += c.isLetterOrNumber() && c.unicode() < 128
                       ? QString(c)
                       : QLatin1Char('%') +
                             QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
        return out;
    };
    return dataFolder() + QLatin1Char('/') + encoded(domain()) + QStringLiteral("/accounts/") +
           encoded(node) + QStringLiteral(".dat");
}

QString ProsodyServer::runLua(const QString &lua) const
{
    QProcess prosodyctl;
    prosodyctl.setProcessChannelMode(QProcess::MergedChannels);
    prosodyctl.start(QStringLiteral("prosodyctl"),
                     {QStringLiteral("--config"), dataFolder() + QStringLiteral("/prosody.cfg.lua"),
                      QStringLiteral("shell"), QStringLiteral("> ") + lua});
    const bool ran = prosodyctl.waitForFinished(30000) &&
                     prosodyctl.exitStatus() == QProcess::NormalExit && prosodyctl.exitCode() == 0;
    const QString output = QString::fromUtf8(prosodyctl.readAll());
    const int result = output.lastIndexOf(QStringLiteral("Result: "));
    if (ran && result >= 0)
        return output.mid(result + 8).trimmed();
    qWarning().noquote() << "prosodyctl shell failed:" << output.right(2000);
    return QString();
}

bool ProsodyServer::forgetOccupant(const QString &roomJid, const QString &fullJid) const
{
    // The room's own bookkeeping: an occupant without a role has left.
    const QString lua =
        QStringLiteral("local room = prosody.hosts[\"%1\"].modules.muc.get_room_from_jid(\"%2\"); "
                       "local occupant = room and room:get_occupant_by_real_jid(\"%3\"); "
                       "if not occupant then return \"none\" end; "
                       "occupant.role = nil; room:save_occupant(occupant); return \"forgotten\"")
            .arg(conferenceDomain(), roomJid, fullJid);
    return runLua(lua) == QLatin1String("forgotten");
}

bool ProsodyServer::isOccupant(const QString &roomJid, const QString &fullJid) const
{
    const QString lua =
        QStringLiteral(
            "local room = prosody.hosts[\"%1\"].modules.muc.get_room_from_jid(\"%2\"); "
            "return (room and room:get_occupant_by_real_jid(\"%3\")) and \"yes\" or \"no\"")
            .arg(conferenceDomain(), roomJid, fullJid);
    return runLua(lua) == QLatin1String("yes");
}

bool ProsodyServer::userExists(const QString &node) const
{
    return QFile::exists(accountFile(node));
}

QString ProsodyServer::storedPassword(const QString &node) const
{
    QFile file(accountFile(node));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\[\"password\"\\]\\s*=\\s*\"([^\"]*)\"")).match(text);
    return match.captured(1);
}

QString ProsodyServer::log() const
{
    QFile file(dataFolder() + QStringLiteral("/prosody.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString ProsodyServer::tokenSecretFile() const
{
    return dataFolder() + QStringLiteral("/oa-token.secret");
}

QString ProsodyServer::tokenFor(const QString &node, qint64 expiry, const QByteArray &secret) const
{
    QByteArray key = secret;
    if (key.isEmpty()) {
        QFile file(tokenSecretFile());
        if (file.open(QIODevice::ReadOnly))
            key = file.readLine().trimmed();
    }
    const QByteArray expiryText = QByteArray::number(expiry);
    const QByteArray mac = QMessageAuthenticationCode::hash(node.toUtf8() + ':' + expiryText, key,
                                                            QCryptographicHash::Sha256);
    return QString::fromLatin1(expiryText + ':' + mac.toHex());
}
