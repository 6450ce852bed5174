// A newer client offered by the OA server, on a machine without the Windows
// updater: the package is fetched from that server into the cache's "update"
// folder and handed to the desktop's package installer, which ends the
// client. Only a package with a good signature by a key of the trusted
// keyrings (here keys tools/signing-key makes in the test's folder) is
// handed over. When the package cannot be had, its signature is missing or
// bad, or no installer takes it, the client keeps running and says why, or
// where the package lies.
#include "fakeprogram.h"
#include "httptestserver.h"
#include "local/localpaths.h"
#include "oa/getclientversion.h"
#include "oa/packagesignature.h"
#include "oadevserver.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

const QString offeredVersion = QStringLiteral("2099.01.01.1");

enum Outcome { Quit, Failed, Ready, StillRunning };

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Runs tools/signing-key; false (and its messages logged) when it failed.
bool signingKey(const QStringList &arguments, QString *output = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral(KIV_SOURCE_DIR "/tools/signing-key"), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        qWarning().noquote() << "tools/signing-key" << arguments
                             << "failed:" << tool.readAllStandardError();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return true;
}

// A detached signature of `bytes` by the key in `keyFolder`.
QByteArray signatureOf(const QString &keyFolder, const QString &work, const QByteArray &bytes)
{
    const QString file = work + QStringLiteral("/to-sign");
    if (!writeFile(file, bytes) || !signingKey({QStringLiteral("sign"), keyFolder, file}))
        return QByteArray();
    return readFile(file + QStringLiteral(".sig"));
}

} // namespace

class TestClientUpdate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    OaDevServer m_oa;
    HttpTestServer m_canned; // an OA server whose replies a test shapes
    QByteArray m_package;    // a small real Debian package
    QByteArray m_signature;  // its signature by the trusted key
    QString m_keyrings;      // the trusted keyrings' folder
    QString m_installers;    // the fake xdg-open's folder, first on PATH

    QString offeredFile() const
    {
        return m_oa.dataFolder() + QStringLiteral("/state/packages/kiv-") + offeredVersion +
               QStringLiteral(".deb");
    }

    // Asks the server for its newest client, as the scene does after sign-in;
    // the announced version and package address.
    static QStringList announced(GetClientversion &check, const QString &versionUrl)
    {
        QSignalSpy success(&check, &GetClientversion::sigGetVersionSuccess);
        check.getClientversionfromSever(versionUrl);
        if (!success.wait(15000))
            return {};
        return {success.first().at(0).toString(), success.first().at(1).toString()};
    }

    // Starts the update and runs the event loop until the client quits, the
    // update reports an outcome, or 20 s pass.
    static Outcome runUpdate(GetClientversion &check, const QStringList &offer)
    {
        QEventLoop loop;
        connect(&check, &GetClientversion::sigUpdateFailed, &loop, [&loop] { loop.exit(Failed); });
        connect(&check, &GetClientversion::sigUpdateReady, &loop, [&loop] { loop.exit(Ready); });
        QTimer::singleShot(0, &loop,
                           [&] { check.openIpdatapress(offer.value(1), offer.value(0)); });
        QTimer::singleShot(20000, &loop, [&loop] { loop.exit(StillRunning); });
        return Outcome(loop.exec());
    }

    static QStringList updateFolderEntries()
    {
        return QDir(LocalPaths::updateFolder()).entryList(QDir::Files | QDir::Hidden);
    }

    // The canned server's version answer names this version and a package
    // at /package, which gets this reply, and /package.sig that one (the
    // package's good signature when none is given).
    void cannedOffer(const QString &version, const HttpCannedReply &package,
                     const HttpCannedReply *signature = nullptr)
    {
        const QString address = m_canned.url(QStringLiteral("/package"));
        const HttpCannedReply sig = signature ? *signature : HttpCannedReply::text(m_signature);
        m_canned.setHandler([version, address, package, sig](const HttpRecordedRequest &request) {
            if (request.target == "/package.sig")
                return sig;
            if (request.target == "/package")
                return package;
            const QJsonObject object{{QStringLiteral("softVersionPCNO"), version},
                                     {QStringLiteral("pcfilePath"), address}};
            return HttpCannedReply::text(
                QJsonDocument(QJsonObject{{QStringLiteral("object"), object}}).toJson());
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        // A small package, made as any other.
        const QString tree = m_work.filePath(QStringLiteral("tree"));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/DEBIAN")));
        QFile control(tree + QStringLiteral("/DEBIAN/control"));
        QVERIFY(control.open(QIODevice::WriteOnly));
        control.write("Package: kiv\nVersion: " + offeredVersion.toLatin1() +
                      "\nArchitecture: all\nMaintainer: kiv <kiv@kiv.invalid>\n"
                      "Description: the client, newer\n");
        control.close();
        const QString deb = m_work.filePath(QStringLiteral("kiv.deb"));
        QCOMPARE(QProcess::execute(
                     QStringLiteral("dpkg-deb"),
                     {QStringLiteral("--build"), QStringLiteral("--root-owner-group"), tree, deb}),
                 0);
        m_package = readFile(deb);
        QVERIFY(m_package.startsWith("!<arch>\ndebian-binary"));

        // The trusted key, and one nobody trusts.
        QVERIFY(signingKey({QStringLiteral("make"), m_work.filePath(QStringLiteral("trusted"))},
                           &m_keyrings));
        QVERIFY(signingKey({QStringLiteral("make"), m_work.filePath(QStringLiteral("stranger"))}));
        qputenv("KIV_KEYRING_DIR", m_keyrings.toLocal8Bit());
        QCOMPARE(PackageSignature::keyringFolder(), m_keyrings);
        m_signature =
            signatureOf(m_work.filePath(QStringLiteral("trusted")), m_work.path(), m_package);
        QVERIFY(!m_signature.isEmpty());

        QVERIFY(m_oa.start({}, {QStringLiteral("--client-version"), offeredVersion}));
        QVERIFY(m_canned.listen());
        m_installers = m_work.filePath(QStringLiteral("installers"));
        QVERIFY(QDir().mkpath(m_installers));
        FakeProgram::putFirstOnPath(m_installers);
    }

    void init()
    {
        QFile::remove(offeredFile());
        QFile package(offeredFile());
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(m_package);
        package.close();
        QVERIFY(writeFile(offeredFile() + QStringLiteral(".sig"), m_signature));
        qputenv("KIV_KEYRING_DIR", m_keyrings.toLocal8Bit());
        QVERIFY(FakeProgram::install(m_installers, QStringLiteral("xdg-open")));
    }

    void cleanup() { QDir(LocalPaths::updateFolder()).removeRecursively(); }

    void packageNoInstallerTakesIsLeftForTheUser_data()
    {
        QTest::addColumn<int>("installer"); // exit status; -1: none installed
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("installer fails") << 4 << offeredVersion << "kiv_2099.01.01.1.deb";
        QTest::newRow("no installer") << -1 << offeredVersion << "kiv_2099.01.01.1.deb";
        QTest::newRow("hostile version text") << 4 << "../../../.config/autostart/x y"
                                              << "kiv_.......configautostartxy.deb";
        QTest::newRow("no version text") << 4 << ""
                                         << "kiv_update.deb";
    }
    void packageNoInstallerTakesIsLeftForTheUser()
    {
        QFETCH(int, installer);
        QFETCH(QString, version);
        QFETCH(QString, fileName);
        if (installer < 0)
            QFile::remove(m_installers + QStringLiteral("/xdg-open"));
        else
            QVERIFY(FakeProgram::install(m_installers, QStringLiteral("xdg-open"), installer));
        cannedOffer(version, HttpCannedReply::text(m_package));

        GetClientversion check;
        QSignalSpy ready(&check, &GetClientversion::sigUpdateReady);
        const QStringList offer = announced(check, m_canned.url(QStringLiteral("/version")));
        QCOMPARE(offer.value(0), version);
        QCOMPARE(runUpdate(check, offer), Ready);
        const QString path = LocalPaths::updateFolder() + fileName;
        QCOMPARE(ready.first().at(0).toString(), path);
        QCOMPARE(readFile(path), m_package);
        QCOMPARE(updateFolderEntries(), QStringList{fileName});
        if (installer >= 0) {
            QStringList arguments;
            QVERIFY(
                FakeProgram::takeArguments(m_installers, QStringLiteral("xdg-open"), &arguments));
            QCOMPARE(arguments, QStringList{path});
        }
    }

    void packageThatCannotBeHadLeavesTheClientRunning_data()
    {
        QTest::addColumn<QString>("served");  // what stands in packages/ on the OA server
        QTest::addColumn<QString>("address"); // the announced address; empty: the server's
        QTest::addColumn<int>("reason");
        QTest::newRow("not on the server") << ""
                                           << "" << int(GetClientversion::DownloadFailed);
        QTest::newRow("not a Debian package") << "<html>404</html>"
                                              << "" << int(GetClientversion::NotAPackage);
        QTest::newRow("from another server") << "deb"
                                             << "http://127.0.0.1:9/packages/kiv-2099.01.01.1.deb"
                                             << int(GetClientversion::AddressRefused);
        QTest::newRow("not a web address")
            << "deb"
            << "file:///etc/passwd" << int(GetClientversion::AddressRefused);
    }
    void packageThatCannotBeHadLeavesTheClientRunning()
    {
        QFETCH(QString, served);
        QFETCH(QString, address);
        QFETCH(int, reason);
        QFile::remove(offeredFile());
        if (!served.isEmpty()) {
            QFile file(offeredFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(served == QLatin1String("deb") ? m_package : served.toUtf8());
        }

        GetClientversion check;
        QSignalSpy failed(&check, &GetClientversion::sigUpdateFailed);
        QStringList offer = announced(check, m_oa.address() + QStringLiteral("/api/version"));
        QCOMPARE(offer.value(0), offeredVersion);
        if (!address.isEmpty())
            offer[1] = address;
        QCOMPARE(runUpdate(check, offer), Failed);
        QCOMPARE(failed.first().at(0).toInt(), reason);
        QVERIFY(updateFolderEntries().isEmpty());
        QVERIFY(!FakeProgram::wasStarted(m_installers, QStringLiteral("xdg-open")));
    }

    // What an attacker on the server, or between it and the client, may
    // serve: never handed to the installer, nothing left in the update
    // folder, and the reason told.
    void packageWithoutAGoodSignatureIsNeverHandedOver_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QByteArray>("signature"); // "(none)": the server has none
        QTest::addColumn<QString>("keyrings");     // "": the trusted ones
        QTest::addColumn<int>("reason");
        QByteArray tampered = m_package;
        tampered.append("\nExec=touch /tmp/owned\n");
        const QString trusted = m_work.filePath(QStringLiteral("trusted"));
        const QString stranger = m_work.filePath(QStringLiteral("stranger"));
        const QByteArray otherFile = signatureOf(trusted, m_work.path(), "another file");
        QByteArray flipped = m_signature;
        flipped[flipped.size() - 5] = char(flipped.at(flipped.size() - 5) ^ 0x20);
        const int missing = GetClientversion::SignatureMissing;
        const int bad = GetClientversion::SignatureBad;
        QTest::newRow("no signature") << m_package << QByteArray("(none)") << "" << missing;
        QTest::newRow("empty signature") << m_package << QByteArray() << "" << bad;
        QTest::newRow("not a signature")
            << m_package << QByteArray("-----BEGIN PGP SIGNATURE-----") << "" << bad;
        QTest::newRow("damaged signature") << m_package << flipped << "" << bad;
        QTest::newRow("signed by an unknown key")
            << m_package << signatureOf(stranger, m_work.path(), m_package) << "" << bad;
        QTest::newRow("tampered package") << tampered << m_signature << "" << bad;
        QTest::newRow("signature of another file") << m_package << otherFile << "" << bad;
        QTest::newRow("signature beyond its size cap")
            << m_package << m_signature + QByteArray(PackageSignature::signatureCap, '\0') << ""
            << missing;
        QTest::newRow("no trusted keyring")
            << m_package << m_signature << m_work.filePath(QStringLiteral("empty")) << bad;
        QTest::newRow("only the unknown key trusted")
            << m_package << m_signature << stranger + QStringLiteral("/keyrings") << bad;
    }
    void packageWithoutAGoodSignatureIsNeverHandedOver()
    {
        QFETCH(QByteArray, package);
        QFETCH(QByteArray, signature);
        QFETCH(QString, keyrings);
        QFETCH(int, reason);
        if (!keyrings.isEmpty()) {
            QVERIFY(QDir().mkpath(keyrings));
            qputenv("KIV_KEYRING_DIR", keyrings.toLocal8Bit());
        }
        HttpCannedReply signatureReply = HttpCannedReply::text(signature);
        if (signature == "(none)") {
            signatureReply = HttpCannedReply::text("<html>not here</html>");
            signatureReply.status = 404;
            signatureReply.reason = "Not Found";
        }
        cannedOffer(offeredVersion, HttpCannedReply::text(package), &signatureReply);

        GetClientversion check;
        QSignalSpy failed(&check, &GetClientversion::sigUpdateFailed);
        QCOMPARE(runUpdate(check, announced(check, m_canned.url(QStringLiteral("/version")))),
                 Failed);
        QCOMPARE(failed.first().at(0).toInt(), reason);
        QVERIFY(updateFolderEntries().isEmpty());
        QVERIFY(!FakeProgram::wasStarted(m_installers, QStringLiteral("xdg-open")));
        // The signature was asked for beside the package, on the same server.
        QCOMPARE(m_canned.requests().last().target, QByteArray("/package.sig"));
    }

    void packageOverTheSizeCapIsRefused()
    {
        HttpCannedReply huge;
        huge.headers = {{"Content-Length", QByteArray::number(PackageDownload::sizeCap + 1)}};
        huge.generatedBodySize = 64 * 1024;
        huge.dropAfter = 64 * 1024;
        cannedOffer(offeredVersion, huge);
        GetClientversion check;
        QSignalSpy failed(&check, &GetClientversion::sigUpdateFailed);
        QCOMPARE(runUpdate(check, announced(check, m_canned.url(QStringLiteral("/version")))),
                 Failed);
        QCOMPARE(failed.first().at(0).toInt(), int(GetClientversion::DownloadFailed));
        QVERIFY(updateFolderEntries().isEmpty());
    }

    // Last: the quit ends the thread's event loops.
    void packageGoesToTheInstallerAndTheClientQuits()
    {
        GetClientversion check;
        const QStringList offer = announced(check, m_oa.address() + QStringLiteral("/api/version"));
        QCOMPARE(offer, QStringList({offeredVersion,
                                     m_oa.address() + "/packages/kiv-" + offeredVersion + ".deb"}));
        QCOMPARE(runUpdate(check, offer), Quit);
        const QString path = LocalPaths::updateFolder() + QStringLiteral("kiv_2099.01.01.1.deb");
        QCOMPARE(readFile(path), m_package);
        // The signature, checked, is not kept.
        QCOMPARE(updateFolderEntries(), QStringList{QStringLiteral("kiv_2099.01.01.1.deb")});
        QStringList arguments;
        QVERIFY(FakeProgram::takeArguments(m_installers, QStringLiteral("xdg-open"), &arguments));
        QCOMPARE(arguments, QStringList{path});
    }
};

int main(int argc, char *argv[])
{
    TemporaryHome home;
    QApplication app(argc, argv);
    TestClientUpdate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clientupdate.moc"
