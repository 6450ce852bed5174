// The scene signing in with messaging tokens, end to end: the real scene and
// back end, the OA development server issuing tokens with the secret a real
// Prosody in token mode checks (tests/scene/token/tst_*.qml).
#include "local/fileio.h"
#include "oadevserver.h"
#include "prosodyserver.h"
#include "scenetest.h"
#include "shell/startuptable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

namespace {

QJsonObject colleague(const QString &id)
{
    return {{QStringLiteral("userId"), id},
            {QStringLiteral("orgId"), QStringLiteral("1")},
            {QStringLiteral("name"), QStringLiteral("测试") + id},
            {QStringLiteral("password"), QStringLiteral("pw") + id}};
}

bool writeSecret(const QString &path, const QByteArray &secret)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(secret + '\n') > 0;
}

} // namespace

// What the QML tests reach as "tokenStack".
class TokenStack : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString oaAddress READ oaAddress CONSTANT)
    Q_PROPERTY(QString foreignOaAddress READ foreignOaAddress CONSTANT)
    Q_PROPERTY(QString tokenlessOaAddress READ tokenlessOaAddress CONSTANT)

public:
    QString oaAddress() const { return m_oa.address(); }
    // Issues tokens with a secret the messaging server does not share.
    QString foreignOaAddress() const { return m_foreignOa.address(); }
    // Issues no tokens at all.
    QString tokenlessOaAddress() const { return m_tokenlessOa.address(); }
    Q_INVOKABLE QString user() const { return QStringLiteral("9025"); }
    Q_INVOKABLE QString password() const { return QStringLiteral("pw9025"); }

    bool start()
    {
        m_prosody.setAuthentication(ProsodyServer::Authentication::OaToken);
        if (!m_secrets.isValid() || !m_prosody.start())
            return false;
        const QString foreignSecret = m_secrets.filePath(QStringLiteral("foreign.secret"));
        if (!writeSecret(foreignSecret, QByteArray(48, 'f')))
            return false;
        const QJsonArray colleagues = {colleague(user()), colleague(QStringLiteral("9026"))};
        const QString option = QStringLiteral("--xmpp-token-secret-file");
        if (!m_oa.start(colleagues, {option, m_prosody.tokenSecretFile()}) ||
            !m_foreignOa.start(colleagues, {option, foreignSecret}) ||
            !m_tokenlessOa.start(colleagues))
            return false;
        FileIo settings;
        settings.exequitsharememory(user());
        settings.writeIniFile(QStringLiteral("IM"), QStringLiteral("xmppPort"),
                              QString::number(m_prosody.port()));
        return true;
    }

    void stop()
    {
        m_oa.stop();
        m_foreignOa.stop();
        m_tokenlessOa.stop();
        m_prosody.stop();
    }

    // The secret both servers share changes, and the messaging server starts
    // again with it: tokens made before are refused from then on.
    Q_INVOKABLE bool changeSecretAndRestart()
    {
        return writeSecret(m_prosody.tokenSecretFile(), QByteArray(48, 'n')) && m_prosody.restart();
    }

    Q_INVOKABLE bool accountStored(const QString &node) const { return m_prosody.userExists(node); }
    Q_INVOKABLE int refusals() const
    {
        return m_prosody.log().count(QStringLiteral("token refused for"));
    }

private:
    QTemporaryDir m_secrets;
    ProsodyServer m_prosody;
    OaDevServer m_oa;
    OaDevServer m_foreignOa;
    OaDevServer m_tokenlessOa;
};

class TokenSetup : public QObject
{
    Q_OBJECT
    TokenStack m_stack;
    bool m_started = false;

public slots:
    void applicationAvailable()
    {
        m_started = m_stack.start();
        if (!m_started)
            qWarning("the token stack did not start");
        StartupTable::connectSubsystems();
        StartupTable::registerTypes();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        StartupTable::publish(engine->rootContext());
        if (m_started)
            engine->rootContext()->setContextProperty(QStringLiteral("tokenStack"), &m_stack);
    }

    void cleanupTestCase() { m_stack.stop(); }
};

int main(int argc, char **argv)
{
    return SceneTest::runQuickTests<TokenSetup>(argc, argv, "tokensignin",
                                                KIV_SOURCE_DIR "/tests/scene/token");
}

#include "tst_tokensignin.moc"
