// The desktop utilities of FileIo: address check, Base64, scrambling,
// percent-decoding, times, clipboard, sounds, the launches of outside programs
// and pages, and the interface the scene sees.
#include "fakeprogram.h"
#include "local/fileio.h"
#include "local/localpaths.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMediaPlayer>
#include <QMetaMethod>
#include <QSettings>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

// Takes the addresses handed to the desktop instead of a real browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Filled by open(), which initTestCase registers as the handler for six schemes. No real
    // browser starts, and the addresses iexplore hands over can be compared.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Each case makes its own FileIo and checks it from outside. The pure text helpers are checked
// against tables. Launches go through fake programs put first on PATH, and browser opens go to
// UrlCatcher. The meta-object's method list is compared with the order the scene relies on.
class TestDesktopUtilities : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void checkIP_data();
    void checkIP();
    void base64_data();
    void base64();
    void base64OfBrokenInput();
    void scramblingRoundTrip_data();
    void scramblingRoundTrip();
    void scramblingWithAWrongKey();
    void percentDecoding_data();
    void percentDecoding();
    void utf8fu_data();
    void utf8fu();

    void times();
    void clipboard();
    void warningtone();
    void playAndStopMusic();

    void zephyra();
    void zodoruz();
    void hrmenu();
    void hrmenuWithoutCommand();
    void iexplore_data();
    void iexplore();
    void setVersion();
    void acceptDrops();
    void membersWithoutEffect();

    void interfaceOrder();

private:
    // Holds the fake programs for the whole run, since PATH points at it from initTestCase on.
    QTemporaryDir m_programs;
    UrlCatcher m_urls;
};

void TestDesktopUtilities::initTestCase()
{
    QVERIFY(m_programs.isValid());
    // "hr tool" contains a space, so hrmenu has to keep a quoted program path together as one
    // name.
    for (const char *name : {"zephyra", "ZODoruz", "hr tool"})
        QVERIFY(FakeProgram::install(m_programs.path(), QString::fromUtf8(name)));
    FakeProgram::putFirstOnPath(m_programs.path());
    // Schemes that iexplore must refuse are caught too. A refused address that slipped through
    // would then show up in m_urls.opened instead of reaching the desktop.
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_urls, "open");
}

void TestDesktopUtilities::cleanupTestCase()
{
    // URL handlers are process-wide, so they are removed before m_urls goes away with the test
    // object.
    for (const char *scheme : {"http", "https", "file", "ftp", "javascript", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestDesktopUtilities::checkIP_data()
{
    // 0 means accepted and -1 refused. The rows pin how the check behaves: the first four
    // dot-separated parts may carry leading blanks and a sign, and each must lie in 0 to 255. Text
    // or a fifth part after the fourth number still passes. A blank before a dot, an empty part,
    // fewer than four parts, or a host name is refused.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::newRow("plain") << QStringLiteral("10.0.0.1") << 0;
    QTest::newRow("bounds") << QStringLiteral("0.255.0.255") << 0;
    QTest::newRow("octet too big") << QStringLiteral("192.168.1.300") << -1;
    // A number far beyond any int must be refused, not wrapped into range.
    QTest::newRow("huge octet") << QStringLiteral("99999999999999999999.0.0.1") << -1;
    QTest::newRow("negative") << QStringLiteral("10.-1.0.1") << -1;
    // "-0" reads as zero, which lies inside 0 to 255.
    QTest::newRow("minus zero") << QStringLiteral("10.-0.0.1") << 0;
    QTest::newRow("signs and blanks") << QStringLiteral(" +10. 0.\t0.1") << 0;
    QTest::newRow("trailing text") << QStringLiteral("10.0.0.1abc") << 0;
    QTest::newRow("five parts") << QStringLiteral("10.0.0.1.7") << 0;
    QTest::newRow("three parts") << QStringLiteral("10.0.1") << -1;
    QTest::newRow("blank before a dot") << QStringLiteral("10 .0.0.1") << -1;
    QTest::newRow("empty part") << QStringLiteral("10..0.1") << -1;
    QTest::newRow("host name") << QStringLiteral("oa.example.com") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TestDesktopUtilities::checkIP()
{
    QFETCH(QString, text);
    QFETCH(int, result);
    QCOMPARE(FileIo().checkIP(text), result);
}

void TestDesktopUtilities::base64_data()
{
    // Each row is checked both ways: the text encodes to the given Base64, and that Base64 decodes
    // back to the same text, including CJK and emoji characters.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("ascii") << QStringLiteral("abc") << QStringLiteral("YWJj");
    QTest::newRow("padding") << QStringLiteral("ab") << QStringLiteral("YWI=");
    QTest::newRow("chinese") << QStringLiteral("密码") << QStringLiteral("5a+G56CB");
    QTest::newRow("emoji") << QStringLiteral("p😀") << QStringLiteral("cPCfmIA=");
}

void TestDesktopUtilities::base64()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    FileIo io;
    QCOMPARE(io.tobase64string(text), encoded);
    QCOMPARE(io.stringfrombase64(encoded), text);
}

void TestDesktopUtilities::base64OfBrokenInput()
{
    FileIo io;
    // Decoded bytes stop at the first zero byte, so only the part before it comes back.
    QCOMPARE(io.stringfrombase64(QStringLiteral("YQBi")), QStringLiteral("a")); // "a\0b"
    // Input with no Base64 characters in it gives an empty string.
    QCOMPARE(io.stringfrombase64(QStringLiteral("!!!")), QString());
    // Blanks and line breaks inside the input are skipped while decoding.
    QCOMPARE(io.stringfrombase64(QStringLiteral("YW Jj\n")), QStringLiteral("abc"));
}

void TestDesktopUtilities::scramblingRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("password") << QStringLiteral("p@ss word!");
    QTest::newRow("chinese and emoji") << QStringLiteral("张三的密码😀");
}

// For every 8-bit key, the scrambled text must be the Base64 of the text's UTF-8 with each
// character XORed by the key, so the lengths match. Decoding with the same key must restore the
// text. For example, key 1 turns 'Y' (0x59) into 'X' (0x58).
void TestDesktopUtilities::scramblingRoundTrip()
{
    QFETCH(QString, text);
    FileIo io;
    const QString base64 = QString::fromLatin1(text.toUtf8().toBase64());
    for (int key = 0; key < 256; ++key) {
        const QString scrambled = io.textEncode(text, QChar(key));
        QCOMPARE(scrambled.size(), base64.size());
        for (int i = 0; i < scrambled.size(); ++i)
            QCOMPARE(scrambled.at(i).unicode(), ushort(base64.at(i).unicode() ^ key));
        QCOMPARE(io.textDecode(scrambled, QChar(key)), text);
    }
    // A key beyond 8 bits leaves the Base64 text as it is.
    QCOMPARE(io.textEncode(text, QChar(0x4e2d)), base64);
    // Decoding with that same large key must read the text as plain Base64.
    QCOMPARE(io.textDecode(base64, QChar(0x4e2d)), text);
}

void TestDesktopUtilities::scramblingWithAWrongKey()
{
    // Every other 8-bit key, and a key beyond 8 bits, must fail to give the text back. With the
    // large key, for instance, the XOR-ed characters are read as if they were plain Base64.
    FileIo io;
    const QString text = QStringLiteral("secret 密码");
    const QString scrambled = io.textEncode(text, QChar('k'));
    for (int key = 0; key < 256; ++key) {
        if (key != 'k')
            QVERIFY2(io.textDecode(scrambled, QChar(key)) != text,
                     qPrintable(QString::number(key)));
    }
    QVERIFY(io.textDecode(scrambled, QChar(0x4e2d)) != text);
    // Characters beyond 8 bits in the scrambled text count as zero bytes,
    // which are no Base64.
    QCOMPARE(io.textDecode(QStringLiteral("中文字符"), QChar(0x4e2d)), QString());
}

void TestDesktopUtilities::percentDecoding_data()
{
    // Escapes take two hex digits of either case. A '%' with fewer than two characters after it is
    // kept as it is. An escape that is not two hex digits, a sign included, or that decodes to a
    // zero byte ends the output right there. The resulting bytes are read as UTF-8, so a lone lead
    // byte becomes U+FFFD.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("chinese") << QStringLiteral("%E4%BD%A0") << QStringLiteral("你");
    QTest::newRow("lower-case hex") << QStringLiteral("%e4%bd%a0!") << QStringLiteral("你!");
    QTest::newRow("percent at the end") << QStringLiteral("100%") << QStringLiteral("100%");
    QTest::newRow("percent before the last") << QStringLiteral("a%4") << QStringLiteral("a%4");
    QTest::newRow("non-hex escape ends the text")
        << QStringLiteral("ab%4gcd") << QStringLiteral("ab");
    QTest::newRow("signed escape") << QStringLiteral("ab%+1cd") << QStringLiteral("ab");
    QTest::newRow("zero byte") << QStringLiteral("x%00y") << QStringLiteral("x");
    QTest::newRow("mixed") << QStringLiteral("文件%20名%2Etxt") << QStringLiteral("文件 名.txt");
    // Non-ASCII characters outside escapes pass through unchanged.
    QTest::newRow("emoji kept") << QStringLiteral("😀%21") << QStringLiteral("😀!");
    // Decoding makes a single pass: the '%' that "%25" produces is not joined with the following
    // "%41" into a new escape.
    QTest::newRow("escape after escape") << QStringLiteral("%25%41") << QStringLiteral("%A");
    QTest::newRow("broken utf-8") << QStringLiteral("a%E4b") << QStringLiteral("a\uFFFDb");
}

void TestDesktopUtilities::percentDecoding()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(FileIo().percentEncoding2ByteArray(input), expected);
}

void TestDesktopUtilities::utf8fu_data()
{
    // utf8fu must return the text unchanged up to its first zero character, and drop the rest.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("chinese and emoji") << QStringLiteral("中文😀") << QStringLiteral("中文😀");
    // fromUtf8 with an explicit length of 3 keeps the embedded zero that a plain literal would end
    // at.
    QTest::newRow("cut at zero") << QString::fromUtf8("a\0b", 3) << QStringLiteral("a");
}

void TestDesktopUtilities::utf8fu()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(FileIo().utf8fu(input), expected);
}

void TestDesktopUtilities::times()
{
    // getCurrTime must be Unix time in whole seconds as decimal text. It is checked to lie between
    // two clock reads taken around the call.
    FileIo io;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    bool ok = false;
    const qint64 now = io.getCurrTime().toLongLong(&ok);
    QVERIFY(ok);
    QVERIFY(now >= before && now <= QDateTime::currentSecsSinceEpoch());

    const QString clock = io.getCurrTimestr();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(clock).hasMatch(),
             qPrintable(clock));
    // The HH:mm:ss text must be within two seconds of now. A gap near 86400 means midnight fell
    // between the reads: 23:59:59 against 00:00:00 gives 86399.
    const int apart =
        qAbs(QTime::fromString(clock, QStringLiteral("HH:mm:ss")).secsTo(QTime::currentTime()));
    QVERIFY(apart <= 2 || apart >= 86400 - 2); // midnight may pass in between
}

void TestDesktopUtilities::clipboard()
{
    FileIo io;
    io.setClipboard(QStringLiteral("剪贴板 text"));
    // QTRY_COMPARE polls, since the system clipboard may show the new text only after events are
    // processed.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("剪贴板 text"));
    // getClipboard's result is not checked here, only that calling it leaves the clipboard's text
    // as it was.
    io.getClipboard();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("剪贴板 text"));
}

void TestDesktopUtilities::warningtone()
{
    // warningtone must make a QSoundEffect child for msg.wav at full volume. A second call must
    // reuse that effect rather than add another.
    FileIo io;
    io.warningtone();
    auto *effect = io.findChild<QSoundEffect *>();
    QVERIFY(effect);
    QCOMPARE(effect->source(),
             QUrl::fromLocalFile(LocalPaths::soundFile(QStringLiteral("msg.wav"))));
    QVERIFY(QFile::exists(LocalPaths::soundFile(QStringLiteral("msg.wav"))));
    QCOMPARE(effect->volume(), 1.0);
    io.warningtone(); // again, on the same player
    QCOMPARE(io.findChildren<QSoundEffect *>().size(), 1);
}

void TestDesktopUtilities::playAndStopMusic()
{
    // playmusic keeps a single QMediaPlayer child. A relative path is resolved against the current
    // folder, and a new path replaces the media. stopmusic stops the player and clears its media,
    // and calling it with nothing playing does nothing.
    FileIo io;
    io.stopmusic();                                   // nothing playing: nothing happens
    io.playmusic(QStringLiteral("mysound/msg1.wav")); // relative to the working folder
    auto *player = io.findChild<QMediaPlayer *>();
    QVERIFY(player);
    QCOMPARE(player->media().request().url(),
             QUrl::fromLocalFile(QDir::currentPath() + QStringLiteral("/mysound/msg1.wav")));

    // A new tune stops the one before.
    io.playmusic(LocalPaths::soundFile(QStringLiteral("msg2.wav")));
    QCOMPARE(io.findChildren<QMediaPlayer *>().size(), 1);
    QCOMPARE(player->media().request().url(),
             QUrl::fromLocalFile(LocalPaths::soundFile(QStringLiteral("msg2.wav"))));

    io.stopmusic();
    QCOMPARE(player->state(), QMediaPlayer::StoppedState);
    QVERIFY(player->media().isNull());
}

void TestDesktopUtilities::zephyra()
{
    // zephyra must store the device name under DeviceName in the "Zephyra" settings, then start
    // the zephyra program with no arguments.
    FileIo io;
    io.zephyra(QStringLiteral("张三的电脑"));
    QCOMPARE(QSettings(QStringLiteral("Zephyra")).value(QStringLiteral("DeviceName")).toString(),
             QStringLiteral("张三的电脑"));
    QStringList arguments;
    QVERIFY(FakeProgram::takeArguments(m_programs.path(), QStringLiteral("zephyra"), &arguments));
    QCOMPARE(arguments, QStringList());
}

void TestDesktopUtilities::zodoruz()
{
    // The program is looked up by its exact mixed-case name "ZODoruz" and started with no
    // arguments.
    FileIo().zodoruz();
    QStringList arguments;
    QVERIFY(FakeProgram::takeArguments(m_programs.path(), QStringLiteral("ZODoruz"), &arguments));
    QCOMPARE(arguments, QStringList());
}

void TestDesktopUtilities::hrmenu()
{
    // hrpath holds a whole command line. The expected arguments show that double quotes group
    // words and are removed, while single quotes stay as literal characters.
    FileIo io;
    io.writeIniFile(QStringLiteral("login"), QStringLiteral("hrpath"),
                    QStringLiteral("\"") + m_programs.path() +
                        QStringLiteral("/hr tool\" --user \"张 三\" ''"));
    io.hrmenu();
    QStringList arguments;
    QVERIFY(FakeProgram::takeArguments(m_programs.path(), QStringLiteral("hr tool"), &arguments));
    QCOMPARE(arguments, (QStringList{QStringLiteral("--user"), QStringLiteral("张 三"),
                                     QStringLiteral("''")}));
}

void TestDesktopUtilities::hrmenuWithoutCommand()
{
    // An empty hrpath only logs the empty command. A path to no program gives a "could not start"
    // warning. Any other message would fail the case.
    FileIo io;
    io.writeIniFile(QStringLiteral("login"), QStringLiteral("hrpath"), QString());
    QTest::ignoreMessage(QtDebugMsg, "hrcommand \"\"");
    io.hrmenu();
    io.writeIniFile(QStringLiteral("login"), QStringLiteral("hrpath"),
                    m_programs.path() + QStringLiteral("/missing program"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^could not start")));
    io.hrmenu();
}

void TestDesktopUtilities::iexplore_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened"); // empty: nothing is opened
    QTest::newRow("http")
        << QStringLiteral("http://oa.example:8080/webOffice?a=1&ATTACHMENT_NAME=%E6%96%87")
        << QStringLiteral("http://oa.example:8080/webOffice?a=1&ATTACHMENT_NAME=%E6%96%87");
    QTest::newRow("https") << QStringLiteral("https://oa.example/seal")
                           << QStringLiteral("https://oa.example/seal");
    QTest::newRow("no scheme") << QStringLiteral("oa.example/page")
                               << QStringLiteral("http://oa.example/page");
    QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("absolute path") << QStringLiteral("/etc/passwd") << QString();
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("ftp") << QStringLiteral("ftp://oa.example/x") << QString();
    QTest::newRow("mail") << QStringLiteral("mailto:a@oa.example") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestDesktopUtilities::iexplore()
{
    QFETCH(QString, address);
    QFETCH(QString, opened);
    // m_urls lives across rows, so it is emptied before each one.
    m_urls.opened.clear();
    if (opened.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^iexplore: not a web address")));
    FileIo().iexplore(address);
    if (opened.isEmpty())
        QCOMPARE(m_urls.opened, QList<QUrl>());
    else
        QCOMPARE(m_urls.opened, QList<QUrl>{QUrl(opened)});
}

void TestDesktopUtilities::setVersion()
{
    FileIo io;
    // The version must land where readIniFile("version", "kiv") reads it back.
    io.setVersion(QStringLiteral("2021.07.11.1"));
    QCOMPARE(io.readIniFile(QStringLiteral("version"), QStringLiteral("kiv")),
             QStringLiteral("2021.07.11.1"));
}

void TestDesktopUtilities::acceptDrops()
{
    // setwindowAcceptDrops turns on drops for the given widget. Given null, it only warns.
    FileIo io;
    QWidget window;
    QVERIFY(!window.acceptDrops());
    io.setwindowAcceptDrops(&window);
    QVERIFY(window.acceptDrops());
    QTest::ignoreMessage(QtWarningMsg, "setwindowAcceptDrops: no widget given");
    io.setwindowAcceptDrops(nullptr);
}

void TestDesktopUtilities::membersWithoutEffect()
{
    // These members must leave the data folder's file list and the settings file exactly as they
    // were. dnsip is written first so that the settings file exists to compare against.
    // objTostring must also return false for a valid JSON object.
    FileIo io;
    io.writeIniFile(QStringLiteral("login"), QStringLiteral("dnsip"), QStringLiteral("10.0.0.5"));
    const QDir data(LocalPaths::dataFolder());
    const QStringList before = data.entryList(QDir::Files);
    QFile settings(LocalPaths::settingsFile());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();

    io.autoRun(true);
    io.WriteLogString(QStringLiteral("text"));
    io.WriteLogint(7);
    io.setInit();
    QVERIFY(!io.objTostring(QStringLiteral("{\"a\":1}")));

    QCOMPARE(data.entryList(QDir::Files), before);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), settingsBefore);
}

void TestDesktopUtilities::interfaceOrder()
{
    // The scene reaches FileIo by these names and argument types, in this order.
    const QStringList expected = {
        QStringLiteral("sigDomainResolutionOpenfire(QString)"),
        QStringLiteral("slot_get_ip(QHostInfo)"),
        QStringLiteral("percentEncoding2ByteArray(QString)"),
        QStringLiteral("writeIniFile(QString,QString,QString)"),
        QStringLiteral("setwindowAcceptDrops(QWidget*)"),
        QStringLiteral("findfilepathUseRegExp(QString)"),
        QStringLiteral("removeSubstr(QString)"),
        QStringLiteral("readIniFile(QString,QString)"),
        QStringLiteral("readCallBackIniFile(QString)"),
        QStringLiteral("writeCallBackIniFile(QString,QString)"),
        QStringLiteral("writeCallBackIniFile(QString)"),
        QStringLiteral("savePicture(QString)"),
        QStringLiteral("saveFile(QString,QString)"),
        QStringLiteral("findfilepathissame(QString,QString,QString)"),
        QStringLiteral("copyFile(QString,QString,QString)"),
        QStringLiteral("objTostring(QString)"),
        QStringLiteral("strGetFilePath(QString)"),
        QStringLiteral("autoRun(bool)"),
        QStringLiteral("exesavesharememory(QString)"),
        QStringLiteral("exequitsharememory(QString)"),
        QStringLiteral("exereadsharememory()"),
        QStringLiteral("findstrusersharememory(QString)"),
        QStringLiteral("setVersion(QString)"),
        QStringLiteral("checkIP(QString)"),
        QStringLiteral("checkcallbackMSG(QString)"),
        QStringLiteral("tobase64string(QString)"),
        QStringLiteral("stringfrombase64(QString)"),
        QStringLiteral("writeinifilepath(QString)"),
        QStringLiteral("getfilesize(QString)"),
        QStringLiteral("readinifilepath()"),
        QStringLiteral("writeiniSendfilenotes(QString,QString,QString)"),
        QStringLiteral("readiniSendfilenotes(QString,QString)"),
        QStringLiteral("filepathtouppath(QString)"),
        QStringLiteral("writeiniRevfilenotes(QString,QString,QString,QString)"),
        QStringLiteral("readiniRevfilenotes(QString,QString,QString)"),
        QStringLiteral("WriteLogString(QString)"),
        QStringLiteral("WriteLogint(short)"),
        QStringLiteral("warningtone()"),
        QStringLiteral("playmusic(QString)"),
        QStringLiteral("stopmusic()"),
        QStringLiteral("zephyra(QString)"),
        QStringLiteral("zodoruz()"),
        QStringLiteral("hrmenu()"),
        QStringLiteral("textEncode(QString,QChar)"),
        QStringLiteral("textDecode(QString,QChar)"),
        QStringLiteral("iexplore(QString)"),
        QStringLiteral("getDNSFromFile()"),
        QStringLiteral("getIPFromDNS()"),
        QStringLiteral("getLoginAddress()"),
        QStringLiteral("getCurrTime()"),
        QStringLiteral("getCurrTimestr()"),
        QStringLiteral("getClipboard()"),
        QStringLiteral("setClipboard(QString)"),
        QStringLiteral("setstrDns(QString)"),
        QStringLiteral("setInit()"),
        QStringLiteral("utf8fu(QString)"),
        QStringLiteral("dialogFolder(QString)"),
        QStringLiteral("rememberDialogFolder(QString,QString)"),
    };
    // Only the methods FileIo itself declares are listed, starting at methodOffset. Signatures
    // carry names and types, so renaming, reordering, adding, removing or retyping any signal,
    // slot or invokable breaks the comparison.
    const QMetaObject &meta = FileIo::staticMetaObject;
    QStringList actual;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        actual << QString::fromLatin1(meta.method(i).methodSignature());
    QCOMPARE(actual, expected);
}

// QTEST_MAIN rather than the guiless form, because the clipboard and QWidget cases need a GUI
// application.
QTEST_MAIN(TestDesktopUtilities)
#include "tst_desktoputilities.moc"
