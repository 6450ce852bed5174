// The OA calls over HTTPS trust the organisation's authority named in
// [IM] caFile besides the system's, and only while the setting names it.
#include "httptestserver.h"
#include "local/settingsfile.h"
#include "oa/loginwebserver.h"
#include "oa/oahttp.h"
#include "testcertificates.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// One TLS server, one authority and one folder serve every test function. They are made once in
// initTestCase, and the [IM] caFile setting each function writes stays for the next one, so the
// functions and their rows depend on their order.
class TestOrganisationCa : public QObject
{
    Q_OBJECT

private:
    // Sends one GET through OaHttp::get with a fresh manager. It reports whether the call finished
    // without error within 20 seconds; a time-out counts as no answer.
    bool answers()
    {
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(OaHttp::get(&manager, m_server.url("/api/q")));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 20000))
            return false;
        return reply->error() == QNetworkReply::NoError;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TestCertificates> m_certificates;
    HttpTestServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_certificates = std::make_unique<TestCertificates>(m_dir.path());
        QVERIFY(m_certificates->make());
        // TLS is set before listen, so the server presents a certificate issued by the test's own
        // authority, which the system does not trust.
        QVERIFY(m_server.useTls(m_certificates->certificate(), m_certificates->key()));
        QVERIFY(m_server.listen());
        m_server.setDefaultReply(HttpCannedReply::text("{\"status\":\"ok\"}"));
    }

    // In this order: each row's setting replaces the one before.
    void callsTrustTheAuthorityOfTheSetting_data()
    {
        QTest::addColumn<QString>("caFile"); // "authority": the test's own
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("answered");

        QTest::newRow("no setting: the system's alone") << "" << true << false;
        QTest::newRow("authority named") << "authority" << true << true;
        QTest::newRow("setting removed again") << "" << true << false;
        QTest::newRow("authority named again") << "authority" << true << true;
        QTest::newRow("file missing") << "missing.pem" << false << false;
        QTest::newRow("file without a certificate") << "empty.pem" << false << false;
    }

    void callsTrustTheAuthorityOfTheSetting()
    {
        QFETCH(QString, caFile);
        QFETCH(bool, readable);
        QFETCH(bool, answered);
        // Recreated as a zero-byte file in every row, so the row naming empty.pem finds a file
        // that exists but holds nothing.
        QFile empty(m_dir.filePath(QStringLiteral("empty.pem")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // "authority" names the test's authority file, an empty column clears the setting, and any
        // other name is a file in the folder. missing.pem is never created.
        SettingsFile::write(QStringLiteral("IM"), QStringLiteral("caFile"),
                            caFile == QLatin1String("authority") ? m_certificates->authority()
                            : caFile.isEmpty()                   ? QString()
                                                                 : m_dir.filePath(caFile));
        // The unreadable rows must log this warning; ignoreMessage also fails the row if the
        // warning never comes.
        if (!readable)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("holds no certificate")));
        // Applies the setting now: the result is true with no setting or a readable file, and
        // false for a missing or empty one.
        QCOMPARE(OaHttp::trustOrganisationCa(), readable);

        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(OaHttp::get(&manager, m_server.url("/api/q")));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        QCOMPARE(reply->error() == QNetworkReply::NoError, answered);
        if (answered)
            QCOMPARE(OaHttp::body(reply.get()), QByteArray("{\"status\":\"ok\"}"));
        else
            QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    }

    // The OA sign-in reads the setting again: a CA named after the program
    // started counts from the next sign-in.
    void signInTrustsTheSettingOfThatMoment()
    {
        SettingsFile::write(QStringLiteral("IM"), QStringLiteral("caFile"), QString());
        QVERIFY(OaHttp::trustOrganisationCa());
        // With the setting cleared and applied, a plain call cannot reach the server.
        QVERIFY(!answers());
        SettingsFile::write(QStringLiteral("IM"), QStringLiteral("caFile"),
                            m_certificates->authority());
        // Only the sign-in runs between the two answers() calls. It is what picks up the newly
        // named authority, and the trust it sets then holds for later calls.
        LoginWebServer login;
        login.loginWebServer(m_server.url("/api/login?username=25"));
        QVERIFY(answers());
    }

    // Trusting the organisation's authority keeps the system's.
    void theSystemsAuthoritiesStay()
    {
        SettingsFile::write(QStringLiteral("IM"), QStringLiteral("caFile"),
                            m_certificates->authority());
        QVERIFY(OaHttp::trustOrganisationCa());
        const QList<QSslCertificate> trusted = QSslConfiguration::defaultConfiguration().caCertificates();
        const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        QVERIFY2(!system.isEmpty(), "the system has no authorities to keep");
        for (const QSslCertificate &certificate : system)
            QVERIFY(trusted.contains(certificate));
        // Exactly one certificate is added: the organisation's authority.
        QCOMPARE(trusted.size(), system.size() + 1);
    }
};

QTEST_MAIN(TestOrganisationCa)

#include "tst_organisationca.moc"
