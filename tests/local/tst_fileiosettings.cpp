/*
 * Checks how FileIo and LocalPaths lay out the settings folder, restore legacy settings files,
 * read and write the INI settings file, derive the server host and address from it, and remember
 * start folders for file dialogs. Each test slot starts from an empty data folder with no legacy
 * files, because init() runs clean() before every row. FileIo::IsIniPath() is called before a
 * FileIo is used in most slots, since it makes the data folder and copies a legacy file into
 * place. FileIo instances share no cache, so a value written by one is read at once by another.
 */
#include "local/fileio.h"
#include "local/localpaths.h"
#include "modalboxwatcher.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Replaces the whole file; the check fails the calling test when the file cannot be opened, such
// as when its folder is missing.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(text);
}

// Gives an empty array both for a missing file and for an empty one.
QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestFileIoSettings : public QObject
{
    Q_OBJECT

    void clean()
    {
        QDir(LocalPaths::dataFolder()).removeRecursively();
        // failedRestoreShowsBothBoxesAndGoesOn writes a plain file at the data folder's path, so
        // removeRecursively alone would leave it behind for the next slot.
        QFile::remove(LocalPaths::dataFolder()); // a blocking file of some tests
        QFile::remove(LocalPaths::appLegacySettingsFile());
        QFile::remove(LocalPaths::docsLegacySettingsFile());
    }

private slots:
    // Each row of every slot starts with no data folder and no legacy files, so no restored or
    // written setting leaks between rows.
    void init() { clean(); }
    void cleanupTestCase() { clean(); }

    // Every path is built from the home folder's Documents, except the voice folder, which moves
    // once [openfiledialog] savepath holds a cache base.
    void folderLayout()
    {
        const QString docs = QDir::homePath() + QStringLiteral("/Documents");
        QCOMPARE(LocalPaths::documentsFolder(), docs);
        QCOMPARE(LocalPaths::settingsFile(), docs + "/morvane_kiv/setting.ini");
        QCOMPARE(LocalPaths::receivedFilesFolder(QDate(2026, 12, 31)),
                 docs + "/morvane_kiv/Cache/file/2026-12/");
        QCOMPARE(LocalPaths::receivedPicturesFolder(QDate(2027, 1, 1)),
                 docs + "/morvane_kiv/Cache/img/2027-01/");
        QCOMPARE(LocalPaths::webCacheFolder(), docs + "/morvane_kiv/cache/WebCache");

        FileIo io;
        FileIo::IsIniPath();
        io.writeIniFile("openfiledialog", "savepath", "/srv/cache");
        // The base "/srv/cache" replaces the documents folder, and 5 January 2026 selects the
        // month folder "2026-01".
        QCOMPARE(LocalPaths::voiceFolder(QDate(2026, 1, 5)),
                 QStringLiteral("/srv/cache/morvane_kiv/Cache/voice/2026-01/"));
        // Screenshots never follow the cache base.
        QCOMPARE(LocalPaths::screenshotFolder(), docs + "/morvane_kiv/Cache/img/screenshot/");
    }

    void restore_data()
    {
        QTest::addColumn<bool>("appLegacy");
        QTest::addColumn<bool>("docsLegacy");
        QTest::addColumn<bool>("userFile");
        QTest::addColumn<QString>("expected"); // the value of [login] dnsip afterwards
        // The expected value shows which file won: the application-folder copy wins over the
        // documents copy, and an existing user settings file is kept over both.
        QTest::newRow("nothing anywhere") << false << false << false << "";
        QTest::newRow("application folder only") << true << false << false << "app";
        QTest::newRow("documents folder only") << false << true << false << "docs";
        QTest::newRow("both legacy files") << true << true << false << "app";
        QTest::newRow("user file present") << true << true << true << "user";
    }
    void restore()
    {
        QFETCH(bool, appLegacy);
        QFETCH(bool, docsLegacy);
        QFETCH(bool, userFile);
        QFETCH(QString, expected);
        if (appLegacy)
            writeText(LocalPaths::appLegacySettingsFile(), "[login]\ndnsip=app\n");
        if (docsLegacy)
            writeText(LocalPaths::docsLegacySettingsFile(), "[login]\ndnsip=docs\n");
        if (userFile) {
            QDir().mkpath(LocalPaths::dataFolder());
            writeText(LocalPaths::settingsFile(), "[login]\ndnsip=user\n");
        }
        // The watcher is made before IsIniPath so it sees any message box the restore shows; a
        // successful restore must show none.
        ModalBoxWatcher boxes;
        FileIo::IsIniPath();
        QVERIFY(QFileInfo(LocalPaths::dataFolder()).isDir());
        QCOMPARE(boxes.texts(), QStringList());
        FileIo io;
        QCOMPARE(io.readIniFile("login", "dnsip"), expected);
        // A settings file exists afterwards only when something was restored or already there;
        // with nothing anywhere none is created.
        QCOMPARE(QFile::exists(LocalPaths::settingsFile()), !expected.isEmpty());
    }

    // Each legacy file that cannot be copied shows its own error box, numbered 1 and 2, and
    // startup then goes on without a settings file.
    void failedRestoreShowsBothBoxesAndGoesOn()
    {
        // A file where the data folder belongs: nothing can be copied there.
        writeText(LocalPaths::dataFolder(), "not a folder");
        writeText(LocalPaths::appLegacySettingsFile(), "[login]\ndnsip=app\n");
        writeText(LocalPaths::docsLegacySettingsFile(), "[login]\ndnsip=docs\n");
        ModalBoxWatcher boxes;
        FileIo::IsIniPath();
        QCOMPARE(boxes.titles(),
                 QStringList({QStringLiteral("错误提示"), QStringLiteral("错误提示")}));
        QCOMPARE(boxes.texts(),
                 QStringList({QStringLiteral("恢复原有配置失败1，请重新设置网络环境"),
                              QStringLiteral("恢复原有配置失败2，请重新设置网络环境")}));

        // Reads give the empty text and writes are lost, without a crash.
        FileIo io;
        // With no file to read, the value comes back empty; the write that follows is dropped
        // rather than stored anywhere else.
        QCOMPARE(io.readIniFile("login", "dnsip"), QString());
        io.writeIniFile("login", "dnsip", "x");
        QCOMPARE(io.readIniFile("login", "dnsip"), QString());
    }

    // A folder in the settings file's place makes every read empty and every write fail, without
    // FileIo keeping that failure as state.
    void unreadableSettingsFileReadsEmpty()
    {
        QDir().mkpath(LocalPaths::settingsFile()); // a folder in the file's place
        FileIo io;
        QCOMPARE(io.readIniFile("login", "dnsip"), QString());
        io.writeIniFile("login", "dnsip", "lost");
        QVERIFY(QDir(LocalPaths::settingsFile()).removeRecursively());
        // The same FileIo writes successfully once the folder is gone, so nothing about the
        // earlier failure is remembered.
        io.writeIniFile("login", "dnsip", "kept"); // the next call tries again
        QCOMPARE(io.readIniFile("login", "dnsip"), QStringLiteral("kept"));
    }

    // Writer and reader are separate instances, so each comparison proves the value reached the
    // file and not only an in-memory copy.
    void readWriteRoundTrip()
    {
        FileIo::IsIniPath();
        FileIo writer;
        FileIo reader; // no cache: a second instance sees the write at once
        QCOMPARE(reader.readIniFile("IM", "newmsgSound"), QString());
        // Commas, quotes, an equals sign, comment characters and the empty string must all come
        // back unchanged.
        const QString texts[] = {QStringLiteral("false"), QStringLiteral("a, b, c"),
                                 QStringLiteral("中文 \"quoted\" = ;#"), QString()};
        for (const QString &text : texts) {
            writer.writeIniFile("scene", "key", text);
            QCOMPARE(reader.readIniFile("scene", "key"), text);
        }
        // A hand-edited value with bare commas still reads back whole.
        writeText(LocalPaths::settingsFile(), "[login]\nhrpath=hr --a,b\n");
        QCOMPARE(reader.readIniFile("login", "hrpath"), QStringLiteral("hr --a,b"));
    }

    // Qt reads bare commas as a list; the value still reads as it stands.
    void handEditedCommasReadAsWritten_data()
    {
        // Each row writes a whole settings file by hand and names the key read back from [login].
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare comma") << QByteArray("[login]\nk=a,b\n") << "k"
                                    << "a,b";
        QTest::newRow("blanks around commas") << QByteArray("[login]\nk = a , b,c \n") << "k"
                                              << "a , b,c";
        QTest::newRow("empty pieces") << QByteArray("[login]\nk=,\nm=a,\n") << "m"
                                      << "a,";
        QTest::newRow("only a comma") << QByteArray("[login]\nk=,\n") << "k"
                                      << ",";
        QTest::newRow("quoted piece keeps its comma")
            << QByteArray("[login]\nk=\"x, y\",z\n") << "k"
            << "x, y,z";
        // The text after ";" is a comment, and the trailing CR LF and blank are dropped, leaving
        // "a,b".
        QTest::newRow("comment after the value") << QByteArray("[login]\nk=a,b ;note\r\n") << "k"
                                                 << "a,b";
        QTest::newRow("escaped key") << QByteArray("[login]\nsp%20ace=1,2\n") << "sp ace"
                                     << "1,2";
        // The [login] section appears twice; the later line "k=c, d" replaces "k=a,b", and the
        // [other] section does not take part.
        QTest::newRow("the last line wins")
            << QByteArray("[login]\nk=a,b\n[other]\nk=x,y\n[login]\nk=c, d\n") << "k"
            << "c, d";
    }
    void handEditedCommasReadAsWritten()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        FileIo::IsIniPath();
        writeText(LocalPaths::settingsFile(), file);
        // Qt reuses its parse of a file whose size and time did not change.
        static int row = 0;
        // The static counter gives each row a later modification time, one second more each time
        // (now+1s, now+2s, ...), so a file rewritten with the same size still looks changed to
        // QSettings.
        QFile written(LocalPaths::settingsFile());
        QVERIFY(written.open(QIODevice::ReadWrite));
        QVERIFY(written.setFileTime(QDateTime::currentDateTime().addSecs(++row),
                                    QFileDevice::FileModificationTime));
        written.close();
        QCOMPARE(FileIo().readIniFile("login", key), expected);
    }

    // The host comes from dnsip when it is set; otherwise useroutnetlogin picks the inner, outer
    // or test address.
    void serverHost_data()
    {
        QTest::addColumn<QString>("dnsip");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("host");
        QTest::newRow("scheme port path") << "http://10.0.0.5:8080/oa"
                                          << ""
                                          << "10.0.0.5";
        QTest::newRow("scheme port slash") << "http://10.0.0.5:8080/"
                                           << ""
                                           << "10.0.0.5";
        QTest::newRow("scheme no port") << "http://oa.example"
                                        << ""
                                        << "oa.example";
        QTest::newRow("bare host") << "oa.example"
                                   << "0"
                                   << "oa.example";
        // Without a scheme the text is kept whole, port included; an https URL is kept whole as
        // well.
        QTest::newRow("host and port kept") << "oa.example:8080"
                                            << ""
                                            << "oa.example:8080";
        QTest::newRow("other scheme kept") << "https://oa.example:8443"
                                           << ""
                                           << "https://oa.example:8443";
        QTest::newRow("internal") << ""
                                  << "0"
                                  << "in.example";
        QTest::newRow("external") << ""
                                  << "1"
                                  << "out.example";
        QTest::newRow("test 2") << ""
                                << "2"
                                << "test.example";
        QTest::newRow("test empty") << ""
                                    << ""
                                    << "test.example";
    }
    void serverHost()
    {
        QFETCH(QString, dnsip);
        QFETCH(QString, choice);
        QFETCH(QString, host);
        FileIo::IsIniPath();
        FileIo io;
        io.writeIniFile("login", "dnsip", dnsip);
        io.writeIniFile("login", "useroutnetlogin", choice);
        io.writeIniFile("login", "oainnet", "in.example");
        io.writeIniFile("login", "oaoutnet", "http://out.example:81");
        io.writeIniFile("login", "oatestnet", "test.example");
        QCOMPARE(io.getDNSFromFile(), host);
        // The login address is dnsip exactly as stored, even when the host above was stripped or
        // taken from another key.
        QCOMPARE(io.getLoginAddress(), dnsip);
    }

    void setstrDnsFollowsTheSettings()
    {
        FileIo::IsIniPath();
        FileIo io;
        io.writeIniFile("login", "dnsip", "http://127.0.0.1:9/");
        io.setstrDns("ignored.example");
        QCOMPARE(io.getIPFromDNS(), QStringLiteral("127.0.0.1"));
    }

    void lookups()
    {
        FileIo::IsIniPath();
        FileIo io;
        io.writeIniFile("login", "dnsip", "localhost");
        const QString found = io.getIPFromDNS();
        // localhost may resolve to an IPv4 or an IPv6 loopback depending on the system, so either
        // is accepted.
        QVERIFY2(found == "127.0.0.1" || found == "::1", qPrintable(found));

        // A failed look-up keeps the address found before, and still reports it.
        QSignalSpy spy(&io, &FileIo::sigDomainResolutionOpenfire);
        QHostInfo failed;
        failed.setError(QHostInfo::HostNotFound);
        // A QHostInfo with an error and no addresses still makes the signal fire, carrying the
        // address found by the earlier look-up.
        io.slot_get_ip(failed);
        QCOMPARE(spy.takeFirst().at(0).toString(), found);

        QHostInfo good;
        good.setAddresses({QHostAddress("10.1.1.1"), QHostAddress("fe80::1")});
        io.slot_get_ip(good);
        // With several addresses the signal carries the last one in the list, here the IPv6 one.
        QCOMPARE(spy.takeFirst().at(0).toString(), QStringLiteral("fe80::1")); // the last wins

        FileIo fresh;
        QSignalSpy freshSpy(&fresh, &FileIo::sigDomainResolutionOpenfire);
        fresh.slot_get_ip(failed);
        // A FileIo that never resolved anything reports an empty address on failure.
        QCOMPARE(freshSpy.takeFirst().at(0).toString(), QString());
    }

    void fileDialogStartFolder()
    {
        FileIo::IsIniPath();
        FileIo io;
        // Nothing remembered: the documents folder, not the working folder.
        QCOMPARE(io.readinifilepath(), QStringLiteral("file:///") + LocalPaths::documentsFolder());

        const QString folder = LocalPaths::documentsFolder() + QStringLiteral("/saved");
        QDir().mkpath(folder);
        io.writeinifilepath(folder + QStringLiteral("/report.pdf"));
        QCOMPARE(io.readIniFile("openfiledialog", "filepath"), folder + "/report.pdf");
        QCOMPARE(io.readinifilepath(), QStringLiteral("file:///") + folder + "/report.pdf");

        // A folder that is gone (the default save folder is never made either).
        QDir(folder).removeRecursively();
        QCOMPARE(io.readinifilepath(), QStringLiteral("file:///") + LocalPaths::documentsFolder());
        // A relative path has no folder that can be found, so the documents folder is used again.
        io.writeinifilepath(QStringLiteral("relative/report.pdf"));
        QCOMPARE(io.readinifilepath(), QStringLiteral("file:///") + LocalPaths::documentsFolder());
    }

    // Each purpose starts where its last dialog ended, else in the documents folder.
    void dialogFolderPerPurpose_data()
    {
        // The purpose names the key under which the last folder is kept; "filepath" is not one of
        // them.
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QString>("chosen");   // relative to the home folder; "" chooses nothing
        QTest::addColumn<bool>("removeAfter"); // the folder is gone before the next dialog
        QTest::addColumn<QString>("expected"); // relative to the home folder

        QTest::newRow("nothing yet") << "openfile"
                                     << "" << false << "Documents";
        QTest::newRow("a file's folder") << "openfile"
                                         << "in/a.txt" << false << "in";
        QTest::newRow("a folder itself") << "cachefolder"
                                         << "cache" << false << "cache";
        QTest::newRow("a folder that is gone") << "openpicture"
                                               << "gone/p.png" << true << "Documents";
        QTest::newRow("unknown purpose") << "filepath"
                                         << "in/a.txt" << false << "Documents";
    }

    // Only the folder remembered for this purpose moves; savepicture, which is never set here,
    // stays at the documents folder.
    void dialogFolderPerPurpose()
    {
        QFETCH(QString, purpose);
        QFETCH(QString, chosen);
        QFETCH(bool, removeAfter);
        QFETCH(QString, expected);
        FileIo::IsIniPath();
        FileIo io;
        const QString home = QDir::homePath() + QLatin1Char('/');
        if (!chosen.isEmpty()) {
            const QString path = home + chosen;
            // A chosen name with a dot is treated as a file: its parent folder is made and an
            // empty file is created; otherwise the name itself is made as a folder.
            QDir().mkpath(chosen.contains(QLatin1Char('.')) ? QFileInfo(path).path() : path);
            if (!chosen.endsWith(QLatin1Char('/')) && chosen.contains(QLatin1Char('.')))
                QFile(path).open(QIODevice::WriteOnly);
            // The choice is passed as a file URL, the form a dialog returns.
            io.rememberDialogFolder(purpose, QUrl::fromLocalFile(path).toString());
            if (removeAfter)
                QDir(QFileInfo(path).path()).removeRecursively();
        }
        QCOMPARE(io.dialogFolder(purpose), QUrl::fromLocalFile(home + expected).toString());
        // Another purpose is not moved by it.
        QCOMPARE(io.dialogFolder(QStringLiteral("savepicture")),
                 QUrl::fromLocalFile(LocalPaths::documentsFolder()).toString());
        // init() clears only the data folder, so the folders made under home are removed here
        // before the next row.
        QDir(home + QStringLiteral("in")).removeRecursively();
        QDir(home + QStringLiteral("cache")).removeRecursively();
    }
};

// QTEST_MAIN creates the application object and runs every private slot in order, each data row as
// a separate run.
QTEST_MAIN(TestFileIoSettings)
#include "tst_fileiosettings.moc"
