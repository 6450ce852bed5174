// The record files of sent and received files, the callback flags, finding a
// received file again under its time-stamped name, the save dialogs and the
// small path utilities of FileIo.
#include "dialoganswer.h"
#include "local/fileio.h"
#include "local/localpaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

namespace {

// Creates the parent folders first and reports success only when every byte was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// A missing file reads as the marker "<missing>", so it cannot be confused with an empty file.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Reads the record file directly with QSettings rather than through FileIo, so the tests check the
// exact group and key layout on disk.
QString rawRecord(const QString &file, const QString &group, const QString &key)
{
    QSettings settings(LocalPaths::dataFile(file), QSettings::IniFormat);
    settings.beginGroup(group);
    return settings.value(key).toString();
}

} // namespace

class TestFileRecords : public QObject
{
    Q_OBJECT
public:
    // QTEST_MAIN calls initMain before the application object exists, so the time zone and dialog
    // attribute are in place before any Qt code runs.
    static void initMain()
    {
        // The stamps below are written for this zone (UTC+8, no summer time).
        qputenv("TZ", "Asia/Shanghai");
        // tzset makes the C library pick up the new TZ value; without it, converting the send time
        // to a stamp could use the previous zone.
        tzset();
        // Makes file dialogs Qt's own widgets rather than the platform's native ones.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

private slots:
    void init();

    void sendRecord_data();
    void sendRecord();
    void receivedRecord_data();
    void receivedRecord();
    void callbackFlag_data();
    void callbackFlag();

    void findReceivedFile_data();
    void findReceivedFile();

    void removeSubstr_data();
    void removeSubstr();
    void findfilepathUseRegExp_data();
    void findfilepathUseRegExp();
    void filepathtouppath();
    void getfilesize();
    void strGetFilePath();
    void copyFile();

    void saveFileCopiesWhereTheUserChose();
    void saveFileReplacesAConfirmedFile();
    void saveFileCancelledCopiesNothing();
    void savePicture();

private:
    // Remade empty by init() before each row, so files written by one row never appear in another.
    QString m_folder; // a scratch folder inside the test's home
};

// Removing and remaking the data folder drops the record files, the callback log and the
// remembered dialog path together.
void TestFileRecords::init()
{
    // Every row starts with no records, no cache and no remembered path.
    QDir(LocalPaths::dataFolder()).removeRecursively();
    QDir().mkpath(LocalPaths::dataFolder());
    m_folder = QDir::homePath() + QStringLiteral("/scratch");
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
}

// Names as they arrive from colleagues: the key is a plain concatenation and
// must give back the same path whatever the name holds.
static void addHostileNames()
{
    // Shared by sendRecord_data and receivedRecord_data; each row gives one file name used as part
    // of a record key.
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("report.pdf");
    QTest::newRow("chinese and spaces") << QStringLiteral("季度 报告 (终稿).docx");
    QTest::newRow("slashes") << QStringLiteral("a/b\\c.txt");
    QTest::newRow("ini syntax") << QStringLiteral("[x]=1;#y,z%20.txt");
    // A name with "../" segments must still be only part of a key, never a path that is followed.
    QTest::newRow("dot-dot") << QStringLiteral("../../etc/passwd");
}

void TestFileRecords::sendRecord_data()
{
    addHostileNames();
}

// The send record's key is the send time followed by the name, and its value is the sent file's
// full path; the path itself holds a comma.
void TestFileRecords::sendRecord()
{
    QFETCH(QString, name);
    FileIo io;
    const QString sent = m_folder + QStringLiteral("/sent, file.bin");
    QVERIFY(writeFile(sent, "data"));

    io.writeiniSendfilenotes(sent, name, QStringLiteral("1625965500"));
    QCOMPARE(io.readiniSendfilenotes(name, QStringLiteral("1625965500")), sent);
    QCOMPARE(rawRecord(QStringLiteral("SendfileNote.ini"), QStringLiteral("Sendfilenotes"),
                       QStringLiteral("1625965500") + name),
             sent);
    // The send time is part of the key.
    QCOMPARE(io.readiniSendfilenotes(name, QStringLiteral("1625965501")), QString());

    QVERIFY(QFile::remove(sent));
    // Once the file is deleted the record is no longer reported, even though its key is still in
    // the file.
    QCOMPARE(io.readiniSendfilenotes(name, QStringLiteral("1625965500")), QString());
}

void TestFileRecords::receivedRecord_data()
{
    addHostileNames();
}

// The received record's key is the uuid followed by the name, so the time argument given on
// reading does not matter.
void TestFileRecords::receivedRecord()
{
    QFETCH(QString, name);
    FileIo io;
    const QString uuid = QStringLiteral("6f1c2a7e-0b1d-4c55-9a0e-3f2b8d4e5a61");
    const QString stored = m_folder + QStringLiteral("/received.bin");
    QVERIFY(writeFile(stored, "data"));

    io.writeiniRevfilenotes(stored, name, QStringLiteral("1625965500"), uuid);
    QCOMPARE(rawRecord(QStringLiteral("ReceivedfileNote.ini"), QStringLiteral("Receivedfilenotes"),
                       uuid + name),
             stored);
    // The send time is no part of the key.
    QCOMPARE(io.readiniRevfilenotes(name, QStringLiteral("999"), uuid), stored);
    // A different uuid finds nothing, even for the same name.
    QCOMPARE(io.readiniRevfilenotes(name, QString(), QStringLiteral("other-uuid")), QString());

    QVERIFY(QFile::remove(stored));
    // As with sent files, the record of a deleted file reads as empty.
    QCOMPARE(io.readiniRevfilenotes(name, QStringLiteral("1625965500"), uuid), QString());
}

void TestFileRecords::callbackFlag_data()
{
    // With one value only the message id is passed, so the default stored value shows up in the
    // "stored" column.
    QTest::addColumn<QStringList>("written"); // empty: nothing written; one: no value given
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("set");
    QTest::newRow("absent") << QStringList() << QString() << false;
    QTest::newRow("no value given")
        << QStringList{QStringLiteral("msg-1")} << QStringLiteral("0") << false;
    QTest::newRow("one") << QStringList{QStringLiteral("msg-1"), QStringLiteral("1")}
                         << QStringLiteral("1") << true;
    // Only the exact text "1" counts as set; "1 " is stored as written, blank included, and still
    // reads as not set.
    QTest::newRow("one with a blank") << QStringList{QStringLiteral("msg-1"), QStringLiteral("1 ")}
                                      << QStringLiteral("1 ") << false;
    QTest::newRow("other text") << QStringList{QStringLiteral("msg-1"), QStringLiteral("true")}
                                << QStringLiteral("true") << false;
}

void TestFileRecords::callbackFlag()
{
    QFETCH(QStringList, written);
    QFETCH(QString, stored);
    QFETCH(bool, set);
    FileIo io;
    if (written.size() == 1)
        QVERIFY(io.writeCallBackIniFile(written.at(0)));
    else if (written.size() == 2)
        QVERIFY(io.writeCallBackIniFile(written.at(0), written.at(1)));

    QCOMPARE(io.readCallBackIniFile(QStringLiteral("msg-1")), set);
    QCOMPARE(rawRecord(QStringLiteral("filecallback.log"), QStringLiteral("FILECALLBACK"),
                       QStringLiteral("msg-1")),
             stored);
    // checkcallbackMSG gives false in every row, whatever flag was stored.
    QCOMPARE(io.checkcallbackMSG(QStringLiteral("msg-1")), false);
}

void TestFileRecords::findReceivedFile_data()
{
    // Files are laid out as "now/<name>" (this month's received-files folder)
    // or "earlier/<name>" (last month's). A record is "uuid|name|file" where
    // file is a laid-out file or "gone" for one that was deleted.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<bool>("found");

    // The stamp format is year-month-day_hour-minute-second in brackets; the expected file names
    // depend on the zone set in initMain.
    const QString stamp = QStringLiteral("[2021-07-11_09-05-00]"); // 1625965500 at UTC+8
    QTest::newRow("nothing anywhere")
        << QStringList() << QStringList() << QStringLiteral("report.pdf") << QStringLiteral("u1")
        << false;
    QTest::newRow("recorded in an earlier month")
        << QStringList{QStringLiteral("earlier/report.pdf")}
        << QStringList{QStringLiteral("u1|report.pdf|earlier/report.pdf")}
        << QStringLiteral("report.pdf") << QStringLiteral("u1") << true;
    QTest::newRow("record of a deleted file")
        << QStringList() << QStringList{QStringLiteral("u1|report.pdf|gone")}
        << QStringLiteral("report.pdf") << QStringLiteral("u1") << false;
    QTest::newRow("stamped copy this month")
        << QStringList{QStringLiteral("now/report") + stamp + QStringLiteral(".pdf")}
        << QStringList() << QStringLiteral("report.pdf") << QStringLiteral("u1") << true;
    // A stamp one second off, 09-05-01, does not match a send time of 1625965500.
    QTest::newRow("stamped copy of another second")
        << QStringList{QStringLiteral("now/report[2021-07-11_09-05-01].pdf")} << QStringList()
        << QStringLiteral("report.pdf") << QStringLiteral("u1") << false;
    // Stamped copies are searched only in this month's folder, so a copy last month is not found
    // without a record.
    QTest::newRow("stamped copy only in an earlier month")
        << QStringList{QStringLiteral("earlier/report") + stamp + QStringLiteral(".pdf")}
        << QStringList() << QStringLiteral("report.pdf") << QStringLiteral("u1") << false;
    // The stamp goes before the last dot: "a.b.c.txt" is looked for as "a.b.c[stamp].txt".
    QTest::newRow("several dots keep the stem")
        << QStringList{QStringLiteral("now/a.b.c") + stamp + QStringLiteral(".txt")}
        << QStringList() << QStringLiteral("a.b.c.txt") << QStringLiteral("u1") << true;
    QTest::newRow("several dots, stamp after the first dot")
        << QStringList{QStringLiteral("now/a") + stamp + QStringLiteral(".b.c.txt")}
        << QStringList() << QStringLiteral("a.b.c.txt") << QStringLiteral("u1") << false;
    // The download manager stores a colliding name without a dot with the
    // stamp at its end; the same rule finds it again.
    QTest::newRow("no dot, stamped at the end")
        << QStringList{QStringLiteral("now/README") + stamp} << QStringList()
        << QStringLiteral("README") << QStringLiteral("u1") << true;
    QTest::newRow("no dot, plain name")
        << QStringList{QStringLiteral("now/README")} << QStringList() << QStringLiteral("README")
        << QStringLiteral("u1") << true;
    QTest::newRow("plain name, no record of the bare name")
        << QStringList{QStringLiteral("now/report.pdf")} << QStringList()
        << QStringLiteral("report.pdf") << QStringLiteral("u1") << true;
    // A record with an empty uuid for the bare name, pointing at a different existing file, makes
    // the plain file in this month's folder not count.
    QTest::newRow("plain name, bare-name record of an existing file")
        << QStringList{QStringLiteral("now/report.pdf"), QStringLiteral("earlier/other.pdf")}
        << QStringList{QStringLiteral("|report.pdf|earlier/other.pdf")}
        << QStringLiteral("report.pdf") << QStringLiteral("u1") << false;
    // The same bare-name record pointing at a deleted file is ignored, so the plain file is found.
    QTest::newRow("plain name, bare-name record of a deleted file")
        << QStringList{QStringLiteral("now/report.pdf")}
        << QStringList{QStringLiteral("|report.pdf|gone")} << QStringLiteral("report.pdf")
        << QStringLiteral("u1") << true;
}

void TestFileRecords::findReceivedFile()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, records);
    QFETCH(QString, name);
    QFETCH(QString, uuid);
    QFETCH(bool, found);

    const QDate today = QDate::currentDate();
    // Maps "now/x" into this month's received-files folder, "earlier/x" into last month's, and
    // "gone" to a scratch file that is never written.
    auto place = [&](const QString &laidOut) {
        const QString where = laidOut.section(QLatin1Char('/'), 0, 0);
        const QString file = laidOut.section(QLatin1Char('/'), 1);
        if (where == QLatin1String("gone"))
            return m_folder + QStringLiteral("/deleted.pdf");
        return LocalPaths::receivedFilesFolder(
                   where == QLatin1String("now") ? today : today.addMonths(-1)) +
               file;
    };
    for (const QString &file : files)
        QVERIFY(writeFile(place(file), "x"));
    FileIo io;
    for (const QString &record : records) {
        const QStringList parts = record.split(QLatin1Char('|'));
        // Each record is written with an empty send time, since received records are keyed by uuid
        // and name only.
        io.writeiniRevfilenotes(place(parts.at(2)), parts.at(1), QString(), parts.at(0));
    }

    QCOMPARE(io.findfilepathissame(name, QStringLiteral("1625965500"), uuid), found);
}

void TestFileRecords::removeSubstr_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Every trailing "/" and "\" is stripped, however many there are and in any mix.
    QTest::newRow("two slashes") << QStringLiteral("/home/u/x//") << QStringLiteral("/home/u/x");
    QTest::newRow("mixed separators") << QStringLiteral("C:\\a\\/\\") << QStringLiteral("C:\\a");
    QTest::newRow("nothing to strip") << QStringLiteral("/home/u/x") << QStringLiteral("/home/u/x");
    QTest::newRow("ends with http://")
        << QStringLiteral("see http://") << QStringLiteral("see http://");
    // When the text is only separators, nothing is left.
    QTest::newRow("only separators") << QStringLiteral("/\\/") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestFileRecords::removeSubstr()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(FileIo().removeSubstr(input), expected);
}

void TestFileRecords::findfilepathUseRegExp_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no file URL") << QStringLiteral("http://x/a.txt") << QString();
    QTest::newRow("one") << QStringLiteral("file:///home/u/a.txt")
                         << QStringLiteral("/home/u/a.txt---");
    QTest::newRow("two, comma-separated")
        << QStringLiteral("file:///home/u/a.txt,file:///home/u/文 件.pdf")
        << QStringLiteral("/home/u/a.txt---/home/u/文 件.pdf---");
    // Commas and line breaks both separate the dropped URLs.
    QTest::newRow("line-separated")
        << QStringLiteral("file:///a\nfile:///b\n") << QStringLiteral("/a---/b---");
}

void TestFileRecords::findfilepathUseRegExp()
{
    QFETCH(QString, dropped);
    QFETCH(QString, expected);
    QCOMPARE(FileIo().findfilepathUseRegExp(dropped), expected);
}

void TestFileRecords::filepathtouppath()
{
    FileIo io;
    // The parent folder is returned only when it exists; a missing folder gives the empty string.
    QCOMPARE(io.filepathtouppath(m_folder + QStringLiteral("/any.txt")), m_folder);
    QCOMPARE(io.filepathtouppath(m_folder + QStringLiteral("/missing/any.txt")), QString());
}

void TestFileRecords::getfilesize()
{
    FileIo io;
    const QString file = m_folder + QStringLiteral("/thousand.bin");
    QVERIFY(writeFile(file, QByteArray(1000, 'x')));
    QCOMPARE(io.getfilesize(file), 1000);
    QCOMPARE(io.getfilesize(m_folder + QStringLiteral("/missing.bin")), 0);
    // A folder reports 0, the same as a missing file.
    QCOMPARE(io.getfilesize(m_folder), 0);
}

void TestFileRecords::strGetFilePath()
{
    FileIo io;
    // A relative path is resolved against the working folder; an absolute one comes back
    // unchanged.
    QCOMPARE(io.strGetFilePath(QStringLiteral("sub/a.txt")),
             QDir::currentPath() + QStringLiteral("/sub/a.txt"));
    QCOMPARE(io.strGetFilePath(m_folder + QStringLiteral("/a.txt")),
             m_folder + QStringLiteral("/a.txt"));
}

void TestFileRecords::copyFile()
{
    FileIo io;
    const QString source = m_folder + QStringLiteral("/source.txt");
    QVERIFY(writeFile(source, "new"));
    const QString folder = m_folder + QStringLiteral("/deep/er");
    const QString target = folder + QStringLiteral("/copy.txt");

    // The target folder "deep/er" does not exist yet; copyFile creates it before copying.
    QVERIFY(io.copyFile(source, target, folder));
    QCOMPARE(fileContent(target), QByteArray("new"));

    // An existing target is kept.
    QVERIFY(writeFile(target, "old"));
    // copyFile refuses to overwrite an existing target and leaves its content untouched.
    QVERIFY(!io.copyFile(source, target, folder));
    QCOMPARE(fileContent(target), QByteArray("old"));

    QVERIFY(!io.copyFile(m_folder + QStringLiteral("/missing.txt"),
                         folder + QStringLiteral("/other.txt"), folder));
    // A failed copy from a missing source leaves no target file behind.
    QVERIFY(!QFile::exists(folder + QStringLiteral("/other.txt")));
}

// The dialog is offered the remembered folder plus the source file's name, the file is copied to
// the chosen path, and the chosen path becomes the remembered one.
void TestFileRecords::saveFileCopiesWhereTheUserChose()
{
    FileIo io;
    const QString source = LocalPaths::receivedFilesFolder() + QStringLiteral("季度报告.pdf");
    QVERIFY(writeFile(source, "pdf bytes"));
    QDir().mkpath(m_folder + QStringLiteral("/last"));
    io.writeinifilepath(m_folder + QStringLiteral("/last/earlier.doc"));
    const QString chosen = m_folder + QStringLiteral("/elsewhere/季度报告 副本.pdf");
    QDir().mkpath(QFileInfo(chosen).path());

    // The DialogAnswer object answers the save dialog with the chosen path and records the
    // dialog's title, offered path and filters.
    DialogAnswer answer(chosen);
    // The expected debug message is declared ahead, so its output does not fail the test.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\"成功拷贝文件到:\"")));
    // saveFile returns the empty string even after a successful copy.
    QCOMPARE(io.saveFile(source, QStringLiteral("1625965500")), QString());

    QCOMPARE(answer.title, QStringLiteral("保存文件"));
    QCOMPARE(answer.offered, m_folder + QStringLiteral("/last/季度报告.pdf"));
    QCOMPARE(answer.filters, QStringList{QStringLiteral("所有文件 (*)")});
    QCOMPARE(fileContent(chosen), QByteArray("pdf bytes"));
    QCOMPARE(fileContent(source), QByteArray("pdf bytes"));
    // The next dialog starts where this one ended.
    QCOMPARE(io.readIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath")), chosen);
    DialogAnswer next{QString()};
    io.saveFile(source, QString());
    // A cancelled dialog is still offered the folder remembered from the previous save.
    QCOMPARE(next.offered, QFileInfo(chosen).path() + QStringLiteral("/季度报告.pdf"));
    // Pictures have no folder of their own yet: the last save's folder.
    DialogAnswer picture{QString()};
    io.savePicture(QStringLiteral("a.png"));
    QCOMPARE(picture.offered, QFileInfo(chosen).path() + QStringLiteral("/a.png"));
}

void TestFileRecords::saveFileReplacesAConfirmedFile()
{
    FileIo io;
    const QString source = m_folder + QStringLiteral("/report.pdf");
    QVERIFY(writeFile(source, "the new report"));
    const QString chosen = m_folder + QStringLiteral("/kept/report.pdf");
    QVERIFY(writeFile(chosen, "an old file the user agreed to replace"));

    {
        // The inner braces end this answer before the next is made, so each one counts only its
        // own overwrite question.
        DialogAnswer answer(chosen);
        io.saveFile(source, QString());
        // The user is asked once about replacing the existing file, and after agreeing the file
        // holds the new content.
        QCOMPARE(answer.overwriteQuestions, 1);
        QCOMPARE(fileContent(chosen), QByteArray("the new report"));
    }
    // Saving a file onto itself keeps it.
    DialogAnswer same(source);
    io.saveFile(source, QString());
    // Choosing the source itself still asks once, and the content stays the same.
    QCOMPARE(same.overwriteQuestions, 1);
    QCOMPARE(fileContent(source), QByteArray("the new report"));
}

void TestFileRecords::saveFileCancelledCopiesNothing()
{
    FileIo io;
    const QString source = m_folder + QStringLiteral("/report.pdf");
    QVERIFY(writeFile(source, "x"));

    DialogAnswer answer{QString()};
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^\"失败拷贝文件到:\"")));
    // Cancelling copies nothing and still returns the empty string.
    QCOMPARE(io.saveFile(source, QString()), QString());
    QCOMPARE(answer.title, QStringLiteral("保存文件"));
    // With nothing remembered the dialog starts in the documents folder,
    // never in the program's working folder.
    QCOMPARE(answer.offered, LocalPaths::documentsFolder() + QStringLiteral("/report.pdf"));
    // A cancelled dialog remembers no path.
    QCOMPARE(io.readIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath")),
             QString());
    // The scratch folder still holds only the source file, so no partial copy was left behind.
    QCOMPARE(QDir(m_folder).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});
}

void TestFileRecords::savePicture()
{
    FileIo io;
    io.writeinifilepath(m_folder + QStringLiteral("/shot.png"));
    const QString chosen = m_folder + QStringLiteral("/pictures/截图.png");
    QDir().mkpath(QFileInfo(chosen).path());

    DialogAnswer answer(chosen);
    // savePicture returns the chosen path, offers the remembered folder plus the given name, and
    // remembers the choice.
    QCOMPARE(io.savePicture(QStringLiteral("capture.jpg")), chosen);
    QCOMPARE(answer.title, QStringLiteral("保存图片"));
    QCOMPARE(answer.offered, m_folder + QStringLiteral("/capture.jpg"));
    QCOMPARE(answer.filters, QStringList{QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.bmp)")});
    QVERIFY(!QFile::exists(chosen)); // the scene writes the picture itself
    QCOMPARE(io.readIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath")), chosen);

    DialogAnswer cancel{QString()};
    // A cancel gives the empty string and keeps the path remembered before.
    QCOMPARE(io.savePicture(QStringLiteral("capture.jpg")), QString());
    QCOMPARE(io.readIniFile(QStringLiteral("openfiledialog"), QStringLiteral("filepath")), chosen);
}

QTEST_MAIN(TestFileRecords)
#include "tst_filerecords.moc"
