// The download manager against a real HTTP server on loopback, in the time
// zone Asia/Shanghai so the collision stamps are known: folders, the
// collision rule, completion codes, failures, hostile file names, the
// received-file record, and what is handed to the desktop to open.
#include "httptestserver.h"
#include "local/collisionstamp.h"
#include "local/fileio.h"
#include "local/localpaths.h"
#include "local/receivedfilerecord.h"
#include "oa/downloadmanager.h"
#include "temporaryhome.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString sendTime = QStringLiteral("1625965500"); // 2021-07-11 09:05:00 in Shanghai
// What CollisionStamp::stamp gives for sendTime once main has set the zone. initTestCase compares
// the two first, so every stamped name expected below rests on TZ being in effect before the
// application starts.
const QString stamp = QStringLiteral("[2021-07-11_09-05-00]");

// An absent or unreadable file reads as the "<missing>" marker rather than as empty, so a missing
// file can never pass a comparison meant for an empty download.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Parent folders are made first, and mkpath's result is not checked. True only when the file
// opened and every byte of content was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// lstat reports a symbolic link's own mode rather than its target's. The mask keeps the permission
// bits with setuid, setgid and sticky, so 0600 only matches when none of those are set. An
// unstatable path gives -1, which never equals an expected mode.
int modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// How a download fails: the data rows of a failure table, and the reply
// that makes it (a refused connection goes to a port where nothing listens).
enum Failure { Dropped, NotFound, Refused, Stalled, NotWritable, Cancelled };

// Adds the column, so it must be called from a _data function. Both tables share four rows; a
// picture table adds NotWritable and a main-download table adds Cancelled.
void addFailureRows(bool picture)
{
    QTest::addColumn<int>("failure");
    QTest::newRow("dropped halfway") << int(Dropped);
    QTest::newRow("not found") << int(NotFound);
    QTest::newRow("refused connection") << int(Refused);
    QTest::newRow("stalled") << int(Stalled);
    if (picture)
        QTest::newRow("target not writable") << int(NotWritable);
    else
        QTest::newRow("cancelled by the user") << int(Cancelled);
}

// The reply starts as a generated body of size bytes. NotFound replaces it whole with a 404 page.
// Stalled and Cancelled get a held reply the server does not send. Every other failure keeps the
// generated body and cuts it off partway.
HttpCannedReply failingReply(int failure, qint64 size)
{
    HttpCannedReply reply;
    reply.generatedBodySize = size;
    if (failure == NotFound) {
        reply = HttpCannedReply::text("<html>not here</html>");
        reply.status = 404;
        reply.reason = "Not Found";
    } else if (failure == Stalled || failure == Cancelled) {
        reply = HttpCannedReply::held("never sent");
    } else {
        reply.dropAfter = size * 2 / 5; // a partial file is on disk before the drop
        // With a size of 1000000, the drop at 400000 bytes comes after four chunks of 100000 sent
        // 100 ms apart. That gives QTRY_VERIFY in the tests time to see the partial file.
        reply.chunkSize = 100000;
        reply.chunkDelayMs = 100;
    }
    return reply;
}

// Only files are listed, hidden ones included, and folders are walked into but not listed. The
// list is sorted so that lists taken before and after a download compare regardless of iteration
// order.
QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

} // namespace

// Stands in for the desktop's file manager and viewer.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the desktop, in the order it arrived.
    QList<QUrl> urls;
public slots:
    // Must stay a slot: initTestCase registers it with QDesktopServices by the string name "open",
    // which is looked up at run time.
    void open(const QUrl &url) { urls << url; }
};

// QtTest calls init before and cleanup after each test function and each data row. Each test
// therefore gets a fresh server and an empty Documents folder, while the savepath written to the
// ini file is left as the last test set it.
class TestDownLoadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void downloadAddressStaysOutOfTheLog();
    void init();
    void cleanup();
    void stampAndInsert_data();
    void stampAndInsert();
    void folders_data();
    void folders();
    void bracketsInTheUrlAreEscaped();
    void secondCopyIsStampedAndThirdReplacesIt();
    void voiceClipIsFetchedAgainOverItself();
    void completionCodes_data();
    void completionCodes();
    void failedDownload_data();
    void failedDownload();
    void callWhileBusyIsDropped();
    void hostileNamesStayInTheCacheFolder_data();
    void hostileNamesStayInTheCacheFolder();
    void refusedNames_data();
    void refusedNames();
    void folderThatCannotBeMadeEndsTheDownload();
    void startExe_data();
    void startExe();
    void startSendfileExe();
    void pictureDownload();
    void failedPictureDownloadLeavesNoFile_data();
    void failedPictureDownloadLeavesNoFile();
    void pictureOutsideItsFolderIsRefused_data();
    void pictureOutsideItsFolderIsRefused();
    void pictureStopsAtItsSize_data();
    void pictureStopsAtItsSize();
    void voiceClipStopsAtItsSize_data();
    void voiceClipStopsAtItsSize();
    void messageFileAndExplorer();
    void cacheIsPrivateWhateverTheUmask_data();
    void cacheIsPrivateWhateverTheUmask();
    void cacheFolderOfAnotherUserIsRefused();

private:
    // Runs one main download to its end; returns the completion code, or -1
    // for signalDownloadError.
    int download(DownLoadManager &manager, const QString &path, const QString &name,
                 const QString &kind, const QString &uuid = QStringLiteral("u-1"),
                 qlonglong announcedSize = 0);

    // Remade in init, so every test starts with no recorded requests, no queued replies and no
    // default reply left over from an earlier test.
    std::unique_ptr<HttpTestServer> m_server;
    OpenedUrls m_opened;
};

namespace {
// A file-scope list, because qInstallMessageHandler takes a plain function and gives it no place
// to hold state.
QStringList capturedLines;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    capturedLines << msg;
}
} // namespace

// Covers both the success path and the 404 path, whose error text would name the full address. The
// handler is restored before any QCOMPARE, because a failing comparison returns from the test at
// once and would leave the capture installed.
void TestDownLoadManager::downloadAddressStaysOutOfTheLog()
{
    m_server->setDefaultReply(HttpCannedReply::text("ok"));
    DownLoadManager manager;
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    // A kind "1" file this small completes with 300, as completionCodes also shows.
    const int code = download(manager, "/file?token=TOKEN-5512-SECRET", "token.txt", "1");
    // Qt's own words for a refused download name the whole address.
    HttpCannedReply missing = HttpCannedReply::text("gone");
    missing.status = 404;
    missing.reason = "Not Found";
    m_server->setDefaultReply(missing);
    const int refused = download(manager, "/file?token=TOKEN-5512-SECRET", "token.txt", "1");
    qInstallMessageHandler(previous);
    QCOMPARE(code, 300);
    QCOMPARE(refused, -1);
    const QString logged = capturedLines.join(QLatin1Char('\n'));
    // The log line must be there, so the check for "5512" proves the query was left out, not that
    // nothing was logged.
    QVERIFY(logged.contains(QStringLiteral("downloadFile - url")));
    QVERIFY2(!logged.contains(QStringLiteral("5512")), qPrintable(logged));
}

void TestDownLoadManager::initTestCase()
{
    // Fails at once if TZ did not take effect, instead of leaving every stamped-name comparison
    // below to fail.
    QCOMPARE(CollisionStamp::stamp(sendTime), stamp); // the zone is in effect
    // Every file URL opened through QDesktopServices now goes to m_opened, so no real file manager
    // or viewer starts during the run.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
}

void TestDownLoadManager::init()
{
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
    m_opened.urls.clear();
}

void TestDownLoadManager::cleanup()
{
    // Documents belongs to this test's temporary home.
    QDir(LocalPaths::documentsFolder()).removeRecursively();
    // Recreated empty, so every test starts from the same state.
    QDir().mkpath(LocalPaths::documentsFolder());
}

// Returns -2 when no signal arrives within 20 s. It returns -3 when more than one signal came or
// the manager was busy, either at the end or when a signal was emitted. It returns -4 when the
// name or the peer does not echo what was passed, -1 on error, and otherwise the completion code
// from the first argument.
int TestDownLoadManager::download(DownLoadManager &manager, const QString &path,
                                  const QString &name, const QString &kind, const QString &uuid,
                                  qlonglong announcedSize)
{
    QSignalSpy finished(&manager, &DownLoadManager::signalReplyFinished);
    QSignalSpy failed(&manager, &DownLoadManager::signalDownloadError);
    // The scene may start the next download from either signal.
    bool idleWhenTold = true;
    // Runs inside each signal emission and latches false, so a manager that reports itself busy
    // even once while signalling fails the helper.
    const auto checkIdle = [&] { idleWhenTold = idleWhenTold && manager.isIdle(); };
    // The lambdas capture this frame's locals by reference, with guard as their context object.
    // Destroying guard at return disconnects them, so a later signal from the manager cannot write
    // into a finished stack frame.
    QObject guard;
    connect(&manager, &DownLoadManager::signalReplyFinished, &guard, checkIdle);
    connect(&manager, &DownLoadManager::signalDownloadError, &guard, checkIdle);
    // The send time, peer and announced size reach the manager unchanged. The path is resolved
    // against the server's loopback address.
    manager.downloadFile(m_server->url(path), name, kind, sendTime, QStringLiteral("peer@oa"), uuid,
                         announcedSize);
    if (!QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 20000))
        return -2;
    QTest::qWait(20); // nothing else may follow
    // A second signal, or a manager still busy after the first one, is turned into -3 rather than
    // being passed on as a code.
    if (finished.count() + failed.count() != 1 || !manager.isIdle() || !idleWhenTold)
        return -3;
    if (!failed.isEmpty())
        return -1;
    if (finished.first().at(1).toString() != name ||
        finished.first().at(2).toString() != QLatin1String("peer@oa"))
        return -4;
    return finished.first().at(0).toInt();
}

void TestDownLoadManager::stampAndInsert_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stamped");
    // The stamp goes before the last dot of the file name, never a dot in a folder name. With no
    // dot it is appended, and for ".profile" the dot is at the very start, so the stamp goes in
    // front: "/c/[2021-07-11_09-05-00].profile".
    QTest::newRow("extension") << "a/b/report.pdf"
                               << "a/b/report" + stamp + ".pdf";
    QTest::newRow("several dots") << "/c/a.b.c.txt"
                                  << "/c/a.b.c" + stamp + ".txt";
    QTest::newRow("no dot") << "/c/README"
                            << "/c/README" + stamp;
    QTest::newRow("dot only in a folder") << "/c/v1.2/README"
                                          << "/c/v1.2/README" + stamp;
    QTest::newRow("hidden file") << "/c/.profile"
                                 << "/c/" + stamp + ".profile";
}

void TestDownLoadManager::stampAndInsert()
{
    QFETCH(QString, path);
    QFETCH(QString, stamped);
    QCOMPARE(CollisionStamp::insert(path, CollisionStamp::stamp(sendTime)), stamped);
}

void TestDownLoadManager::folders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("subFolder");
    // Kind "1" maps to the file folder, "2" to img and "3" to voice. Any other code, including an
    // empty one, gives the base folder itself followed by the month.
    QTest::newRow("file") << "1"
                          << "/morvane_kiv/Cache/file/";
    QTest::newRow("picture") << "2"
                             << "/morvane_kiv/Cache/img/";
    QTest::newRow("voice") << "3"
                           << "/morvane_kiv/Cache/voice/";
    QTest::newRow("other code") << "4"
                                << "";
    QTest::newRow("empty code") << ""
                                << "";
}

void TestDownLoadManager::folders()
{
    QFETCH(QString, kind);
    QFETCH(QString, subFolder);
    // strGetFilePath adds the month of today's date. getDownloadPath, below, uses the month of the
    // send time instead.
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    DownLoadManager manager;
    // No savepath has been written yet, so the base is the Documents folder of the temporary home.
    QCOMPARE(manager.strGetFilePath(kind),
             LocalPaths::documentsFolder() + subFolder + month + QLatin1Char('/'));

    QTemporaryDir base;
    // Once savepath is set in the ini file, that folder replaces Documents as the base for every
    // kind.
    FileIo().writeIniFile(QStringLiteral("openfiledialog"), QStringLiteral("savepath"),
                          base.path());
    QCOMPARE(manager.strGetFilePath(kind), base.path() + subFolder + month + QLatin1Char('/'));
    // The month of the send time, whether in seconds or milliseconds.
    const QString july = base.path() + QStringLiteral("/morvane_kiv/Cache/file/2021-07/");
    QCOMPARE(manager.getDownloadPath(sendTime), july);
    // Appending "123" makes a 13-digit millisecond time for the same instant, which still gives
    // 2021-07.
    QCOMPARE(manager.getDownloadPath(sendTime + QStringLiteral("123")), july);
}

void TestDownLoadManager::bracketsInTheUrlAreEscaped()
{
    m_server->setDefaultReply(HttpCannedReply::text("pdf"));
    DownLoadManager manager;
    QCOMPARE(download(manager, QStringLiteral("/files/report[1].pdf?v=[2]"),
                      QStringLiteral("report[1].pdf"), QStringLiteral("1")),
             300);
    // Qt writes percent escapes with upper-case digits; "%5b" and "%5B" are the same octet.
    QCOMPARE(m_server->requests().first().target.toUpper(),
             QByteArray("/FILES/REPORT%5B1%5D.PDF?V=%5B2%5D"));
    // The saved file keeps the brackets of the name as given; only the request's address is
    // escaped.
    QCOMPARE(readAll(LocalPaths::receivedFilesFolder() + QStringLiteral("report[1].pdf")),
             QByteArray("pdf"));
}

// All three downloads share a send time, so they share a stamp. The second copy, under a new uuid,
// is written beside the first under the stamped name. The third lands on the stamped name again
// instead of making a third file.
void TestDownLoadManager::secondCopyIsStampedAndThirdReplacesIt()
{
    const QString folder = LocalPaths::receivedFilesFolder();
    const QString plain = folder + QStringLiteral("report.pdf");
    const QString stamped = folder + QStringLiteral("report") + stamp + QStringLiteral(".pdf");
    DownLoadManager manager;

    m_server->setDefaultReply(HttpCannedReply::text("first"));
    QCOMPARE(download(manager, "/r", "report.pdf", "1", "uuid-1"), 300);
    m_server->setDefaultReply(HttpCannedReply::text("second"));
    QCOMPARE(download(manager, "/r", "report.pdf", "1", "uuid-2"), 300);
    QCOMPARE(readAll(plain), QByteArray("first"));
    QCOMPARE(readAll(stamped), QByteArray("second"));

    m_server->setDefaultReply(HttpCannedReply::text("third, longer than the second"));
    QCOMPARE(download(manager, "/r", "report.pdf", "1", "uuid-3"), 300);
    // Exactly two files, so the third download made no new name.
    QCOMPARE(filesUnder(folder), (QStringList{plain, stamped}));
    QCOMPARE(readAll(plain), QByteArray("first"));
    QCOMPARE(readAll(stamped), QByteArray("third, longer than the second"));

    // The record keeps, for each uuid and file name, the path that download was written to.
    QCOMPARE(ReceivedFileRecord::read(QStringLiteral("uuid-1"), QStringLiteral("report.pdf")),
             plain);
    QCOMPARE(ReceivedFileRecord::read(QStringLiteral("uuid-3"), QStringLiteral("report.pdf")),
             stamped);
}

void TestDownLoadManager::voiceClipIsFetchedAgainOverItself()
{
    const QString folder = LocalPaths::voiceFolder();
    DownLoadManager manager;
    // The first clip is longer than the second. Reading back exactly "second" therefore proves the
    // file was truncated and replaced, not overwritten in place with old bytes left at the end.
    m_server->setDefaultReply(HttpCannedReply::text("a much longer first clip"));
    QCOMPARE(download(manager, "/v", "clip.amr", "3"), 666);
    m_server->setDefaultReply(HttpCannedReply::text("second"));
    QCOMPARE(download(manager, "/v", "clip.amr", "3"), 666);
    QCOMPARE(filesUnder(folder), QStringList{folder + QStringLiteral("clip.amr")});
    QCOMPARE(readAll(folder + QStringLiteral("clip.amr")), QByteArray("second"));
}

void TestDownLoadManager::completionCodes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("code");
    // For kind "1" the code turns on size: up to 2097152 bytes (2 MiB), including an empty file,
    // it is 300, and from 2097153 it is 200. Pictures and the other kind give 300, and voice clips
    // give 666 at any size.
    QTest::newRow("1,000 bytes") << "1" << qint64(1000) << 300;
    QTest::newRow("exactly 2 MiB") << "1" << qint64(2097152) << 300;
    QTest::newRow("one byte more") << "1" << qint64(2097153) << 200;
    QTest::newRow("3 MB") << "1" << qint64(3000000) << 200;
    QTest::newRow("empty file") << "1" << qint64(0) << 300;
    QTest::newRow("picture") << "2" << qint64(1000) << 300;
    QTest::newRow("large voice clip") << "3" << qint64(3000000) << 666;
    QTest::newRow("other kind") << "7" << qint64(10) << 300;
}

void TestDownLoadManager::completionCodes()
{
    QFETCH(QString, kind);
    QFETCH(qint64, size);
    QFETCH(int, code);
    HttpCannedReply reply;
    reply.generatedBodySize = size;
    m_server->setDefaultReply(reply);

    DownLoadManager manager;
    QSignalSpy progress(&manager, &DownLoadManager::signalDownloadProcess);
    QCOMPARE(download(manager, "/f", "data.bin", kind), code);
    const QString target = manager.strGetFilePath(kind) + QStringLiteral("data.bin");
    // The server generates the body, so the saved file must match generatedBytes exactly.
    QVERIFY(readAll(target) == HttpTestServer::generatedBytes(0, size));
    if (size > 0) {
        QVERIFY(!progress.isEmpty());
        // The last progress report carries the full size in both of its arguments.
        QCOMPARE(progress.last().at(0).toLongLong(), size);
        QCOMPARE(progress.last().at(1).toLongLong(), size);
    }
    // The manager's QNetworkReply children must be deleted once the download ends, not kept until
    // the manager goes.
    QTRY_VERIFY(manager.findChildren<QNetworkReply *>().isEmpty()); // released
}

void TestDownLoadManager::failedDownload_data()
{
    addFailureRows(false);
}

void TestDownLoadManager::failedDownload()
{
    QFETCH(int, failure);
    m_server->setDefaultReply(failingReply(failure, 1000000));
    QString url = m_server->url(QStringLiteral("/f"));
    if (failure == Refused) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/f").arg(closed.serverPort());
    }

    DownLoadManager manager;
    // A short stall timeout makes the held replies of Stalled fail well within the 10 s wait
    // below.
    manager.setStallTimeout(500);
    QSignalSpy finished(&manager, &DownLoadManager::signalReplyFinished);
    QSignalSpy failed(&manager, &DownLoadManager::signalDownloadError);
    const QString target = LocalPaths::receivedFilesFolder() + QStringLiteral("data.bin");
    manager.downloadFile(url, QStringLiteral("data.bin"), QStringLiteral("1"), sendTime,
                         QStringLiteral("peer"), QStringLiteral("u"));
    if (failure == Dropped) {
        // Waiting until a partial file exists makes the later check that it is gone prove that it
        // was deleted, not that it was never made.
        QTRY_VERIFY(QFileInfo(target).size() > 0);
    }
    if (failure == Cancelled) {
        QVERIFY(m_server->waitForRequests(1));
        // The request has reached the server before the cancel. The error is then emitted during
        // cancelDownload itself, since it is counted without a wait.
        manager.cancelDownload();
        QCOMPARE(failed.count(), 1);
    }
    QVERIFY(failed.count() == 1 || failed.wait(10000));
    // Gives any second signal a chance to arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(failed.count(), 1);
    QVERIFY(finished.isEmpty());
    QVERIFY(!QFile::exists(target));
    QVERIFY(manager.isIdle());
    QTRY_VERIFY(manager.findChildren<QNetworkReply *>().isEmpty());

    // Idle again: the next download goes through.
    m_server->setDefaultReply(HttpCannedReply::text("ok"));
    // A failed download must leave the manager able to take the next one.
    QCOMPARE(download(manager, "/g", "next.txt", "1"), 300);
}

void TestDownLoadManager::callWhileBusyIsDropped()
{
    // The queued held reply answers the first request only; every later request gets the default
    // reply.
    const HttpCannedReply held = HttpCannedReply::held("first");
    m_server->enqueueReply(held);
    m_server->setDefaultReply(HttpCannedReply::text("later"));

    DownLoadManager manager;
    QSignalSpy finished(&manager, &DownLoadManager::signalReplyFinished);
    manager.downloadFile(m_server->url(QStringLiteral("/one")), QStringLiteral("one.txt"),
                         QStringLiteral("1"), sendTime, QStringLiteral("a"), QStringLiteral("u1"));
    QVERIFY(m_server->waitForRequests(1));
    // Called while the first download is held. The server still sees one request, so the second
    // call is neither sent nor queued.
    manager.downloadFile(m_server->url(QStringLiteral("/two")), QStringLiteral("two.txt"),
                         QStringLiteral("1"), sendTime, QStringLiteral("b"), QStringLiteral("u2"));
    QTest::qWait(100);
    QCOMPARE(m_server->requests().size(), 1);

    m_server->release(0);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("one.txt"));
    QCOMPARE(finished.first().at(2).toString(), QStringLiteral("a"));
    // After the first download ends, the dropped call does not start on its own.
    QVERIFY(!QFile::exists(LocalPaths::receivedFilesFolder() + QStringLiteral("two.txt")));
    QCOMPARE(download(manager, "/two", "two.txt", "1"), 300);
}

void TestDownLoadManager::hostileNamesStayInTheCacheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    // The stored name is the last part after any "/" or "\", with control characters removed and
    // white space trimmed. For example, "../ spaced name.txt" followed by a non-breaking space and
    // a byte-order mark is stored as "spaced name.txt".
    QTest::newRow("dot-dot path") << "../../../evil.txt"
                                  << "evil.txt";
    QTest::newRow("absolute path") << "/tmp/kiv-absolute.txt"
                                   << "kiv-absolute.txt";
    QTest::newRow("backslashes") << "..\\..\\windows.txt"
                                 << "windows.txt";
    QTest::newRow("inner folders") << "sub/dir/inner.txt"
                                   << "inner.txt";
    QTest::newRow("dots in the last part") << "../..txt"
                                           << "..txt";
    QTest::newRow("control characters") << QStringLiteral("line\nbreak\x01.txt") << "linebreak.txt";
    QTest::newRow("white space around the name")
        << QStringLiteral("../ spaced name.txt\u00a0\ufeff") << "spaced name.txt";
}

void TestDownLoadManager::hostileNamesStayInTheCacheFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    m_server->setDefaultReply(HttpCannedReply::text("payload"));
    const QStringList before = filesUnder(QDir::homePath());

    DownLoadManager manager;
    QCOMPARE(download(manager, "/h", name, "1", "uuid-h"), 300);
    const QString target = LocalPaths::receivedFilesFolder() + stored;
    QCOMPARE(readAll(target), QByteArray("payload"));
    // Only the downloaded file and the received-file record may appear anywhere under the home.
    QStringList added = filesUnder(QDir::homePath());
    for (const QString &file : before)
        added.removeOne(file);
    QCOMPARE(added,
             (QStringList{target, LocalPaths::dataFile(QStringLiteral("ReceivedfileNote.ini"))}));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/kiv-absolute.txt")));
    QCOMPARE(ReceivedFileRecord::read(QStringLiteral("uuid-h"), stored), target);

    // The message-file fetch follows the same rule.
    const QString folder = manager.downloadMsgFile(m_server->url(QStringLiteral("/m")),
                                                   QStringLiteral("../msg-") + stored);
    // downloadMsgFile returns the folder without its trailing slash.
    QCOMPARE(folder + QLatin1Char('/'), LocalPaths::receivedFilesFolder());
    QTRY_COMPARE(readAll(folder + QStringLiteral("/msg-") + stored), QByteArray("payload"));
}

void TestDownLoadManager::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    // Each of these names is left empty, ".", or ".." once cut to its last part and trimmed, so
    // there is no file name to write.
    QTest::newRow("empty") << "";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot-dot") << "..";
    QTest::newRow("ends in a slash") << "folder/";
    QTest::newRow("ends in dot-dot") << "a/..";
    QTest::newRow("backslash dot-dot") << "a\\..";
    QTest::newRow("dot-dot in white space") << QStringLiteral(" ..\t");
}

void TestDownLoadManager::refusedNames()
{
    QFETCH(QString, name);
    m_server->setDefaultReply(HttpCannedReply::text("payload"));
    const QStringList before = filesUnder(QDir::homePath());

    DownLoadManager manager;
    // The main download fails through signalDownloadError.
    QCOMPARE(download(manager, "/h", name, "1"), -1);
    QSignalSpy failed(&manager, &DownLoadManager::signalDownloadError);
    QSignalSpy fetched(&manager, &DownLoadManager::signalFetchFinished);
    // The message-file fetch refuses synchronously: both signals are counted at once, and no
    // request reaches the server.
    manager.downloadMsgFile(m_server->url(QStringLiteral("/m")), name);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(fetched.count(), 1);
    QCOMPARE(fetched.first().at(1).toBool(), false);
    QTest::qWait(50);
    QVERIFY(m_server->requests().isEmpty());
    QCOMPARE(filesUnder(QDir::homePath()), before);
}

void TestDownLoadManager::folderThatCannotBeMadeEndsTheDownload()
{
    DownLoadManager manager;
    m_server->setDefaultReply(HttpCannedReply::text("earlier"));
    // Shows the server and manager work before the base folder is blocked.
    QCOMPARE(download(manager, "/e", "earlier.txt", "1"), 300);

    // A file where the cache base's folder should be.
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    QVERIFY(writeFile(blocker, "not a folder"));
    FileIo().writeIniFile(QStringLiteral("openfiledialog"), QStringLiteral("savepath"), blocker);
    // The download fails before any request. Only the earlier request is recorded, and the
    // blocking file keeps its content.
    QCOMPARE(download(manager, "/n", "new.txt", "1"), -1);
    QCOMPARE(m_server->requests().size(), 1);
    QCOMPARE(readAll(blocker), QByteArray("not a folder"));
}

void TestDownLoadManager::startExe_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("stampedExists");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("folderMode");
    QTest::addColumn<QString>("opened"); // "record", "stamped" or "given"

    // The opened path is chosen in this order: the path recorded for the uuid and name, then the
    // stamped name if that file exists, then the given path. Folder mode opens the folder that
    // holds the chosen file.
    QTest::newRow("record, file") << true << true << sendTime << false << "record";
    QTest::newRow("record, folder") << true << true << sendTime << true << "record";
    QTest::newRow("stamped, file") << false << true << sendTime << false << "stamped";
    // A 13-digit millisecond send time yields the same stamp, so it still finds the stamped file.
    QTest::newRow("stamped, 13 digits") << false << true << sendTime + "789" << false << "stamped";
    QTest::newRow("stamped, folder") << false << true << sendTime << true << "stamped";
    QTest::newRow("neither, file") << false << false << sendTime << false << "given";
    QTest::newRow("neither, folder") << false << false << sendTime << true << "given";
}

void TestDownLoadManager::startExe()
{
    QFETCH(bool, recorded);
    QFETCH(bool, stampedExists);
    QFETCH(QString, time);
    QFETCH(bool, folderMode);
    QFETCH(QString, opened);

    QTemporaryDir elsewhere;
    const QString recordedPath = elsewhere.filePath(QStringLiteral("kept/report.pdf"));
    const QString given = LocalPaths::receivedFilesFolder() + QStringLiteral("report.pdf");
    const QString stamped = CollisionStamp::insert(given, stamp);
    QVERIFY(writeFile(given, "plain"));
    if (stampedExists)
        QVERIFY(writeFile(stamped, "stamped"));
    if (recorded) {
        QVERIFY(writeFile(recordedPath, "recorded"));
        ReceivedFileRecord::write(QStringLiteral("uuid-x"), QStringLiteral("report.pdf"),
                                  recordedPath);
    }

    DownLoadManager manager;
    // The program name is not used on this platform; only the file or folder reaches the URL
    // handler.
    manager.startExe(QStringLiteral("unused.exe"), given, time, folderMode,
                     QStringLiteral("uuid-x"));
    const QString path = opened == QLatin1String("record")    ? recordedPath
                         : opened == QLatin1String("stamped") ? stamped
                                                              : given;
    const QString expected = folderMode ? QFileInfo(path).absolutePath() : path;
    QCOMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(expected)});
}

void TestDownLoadManager::startSendfileExe()
{
    DownLoadManager manager;
    // true opens the file's folder; with the default, the file itself is opened.
    manager.startSendfileExe(QStringLiteral("/srv/sent/plan.xlsx"), true);
    manager.startSendfileExe(QStringLiteral("/srv/sent/plan.xlsx"));
    QCOMPARE(m_opened.urls,
             (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/sent")),
                          QUrl::fromLocalFile(QStringLiteral("/srv/sent/plan.xlsx"))}));
    m_opened.urls.clear();
    // A path with a trailing slash opens that folder, given without the slash.
    QVERIFY(OpenFolderAndSelectFile(QStringLiteral("/srv/sent/")));
    QCOMPARE(m_opened.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/sent"))});
}

void TestDownLoadManager::pictureDownload()
{
    const QString path = LocalPaths::receivedPicturesFolder() + QStringLiteral("avatar.png");
    // The existing file is longer than nothing the server sends, but shorter than the new body.
    // Matching the 300000 generated bytes exactly shows it was replaced.
    QVERIFY(writeFile(path, "an older, longer picture"));
    HttpCannedReply reply;
    reply.generatedBodySize = 300000;
    m_server->setDefaultReply(reply);

    DownLoadManager manager;
    QSignalSpy finished(&manager, &DownLoadManager::signalReplyFinished);
    QSignalSpy failed(&manager, &DownLoadManager::signalDownloadError);
    QSignalSpy fetched(&manager, &DownLoadManager::signalFetchFinished);
    manager.downloadPicture(m_server->url(QStringLiteral("/p.png")), path);
    QVERIFY(fetched.wait());
    // signalFetchFinished carries the path, success and an error text, which is empty when the
    // fetch succeeds.
    QCOMPARE(fetched.first(), (QList<QVariant>{path, true, QString()}));
    QVERIFY(readAll(path) == HttpTestServer::generatedBytes(0, 300000)); // replaced, not extended
    QTRY_VERIFY(manager.findChildren<QNetworkReply *>().isEmpty());
    // A picture fetch reports only through signalFetchFinished, never through the main download
    // signals.
    QVERIFY(finished.isEmpty());
    QVERIFY(failed.isEmpty());
    QVERIFY(manager.isIdle());

    // A bare name goes into this month's picture folder.
    fetched.clear();
    manager.downloadPicture(m_server->url(QStringLiteral("/p.png")), QStringLiteral("bare.png"));
    QVERIFY(fetched.wait());
    const QString bare = LocalPaths::receivedPicturesFolder() + QStringLiteral("bare.png");
    QCOMPARE(fetched.first(), (QList<QVariant>{bare, true, QString()}));
    QCOMPARE(QFileInfo(bare).size(), 300000);
}

void TestDownLoadManager::failedPictureDownloadLeavesNoFile_data()
{
    addFailureRows(true);
}

void TestDownLoadManager::failedPictureDownloadLeavesNoFile()
{
    QFETCH(int, failure);
    const QString folder = LocalPaths::receivedPicturesFolder();
    QVERIFY(QDir().mkpath(folder));
    QString path = folder + QStringLiteral("avatar.png");
    // A path inside folders that do not exist makes opening the target fail.
    if (failure == NotWritable)
        path = folder + QStringLiteral("no/such/folder/avatar.png");
    m_server->setDefaultReply(failingReply(failure, 750000));
    QString url = m_server->url(QStringLiteral("/p.png"));
    QTcpServer closed;
    if (failure == Refused) {
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/p.png").arg(closed.serverPort());
        // Closing the listener frees the port, so the connection is refused.
        closed.close();
    }

    DownLoadManager manager;
    manager.setStallTimeout(500);
    QSignalSpy fetched(&manager, &DownLoadManager::signalFetchFinished);
    manager.downloadPicture(url, path);
    if (failure == Dropped)
        QTRY_VERIFY(QFileInfo(path).size() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(fetched.count(), 1, 10000);
    QCOMPARE(fetched.first().at(0).toString(), path);
    QCOMPARE(fetched.first().at(1).toBool(), false);
    // A failed fetch always carries a non-empty error text.
    QVERIFY(!fetched.first().at(2).toString().isEmpty());
    QTRY_VERIFY(manager.findChildren<QNetworkReply *>().isEmpty());
    QVERIFY(!QFile::exists(path));
    QTest::qWait(50);
    // The wait checks that no second report follows the first.
    QCOMPARE(fetched.count(), 1);
}

// A picture is fetched without a click: a name that leads out of the
// picture cache writes nothing and asks for nothing.
void TestDownLoadManager::pictureOutsideItsFolderIsRefused_data()
{
    QTest::addColumn<QString>("name");
    // Every name resolves outside the picture folder, even into the sibling file cache, or names
    // no file at all.
    const QString pictures = LocalPaths::receivedPicturesFolder();
    QTest::newRow("climbing to the autostart folder")
        << pictures + QStringLiteral("../../../../../.config/autostart/x.desktop");
    QTest::newRow("relative climb") << QStringLiteral("../../../../../.config/autostart/x.desktop");
    QTest::newRow("absolute elsewhere") << QDir::homePath() + QStringLiteral("/.bashrc");
    QTest::newRow("the file cache") << LocalPaths::receivedFilesFolder() + QStringLiteral("x.png");
    QTest::newRow("a sibling of the cache") << pictures + QStringLiteral("../../img-other/x.png");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("empty") << QString();
}

void TestDownLoadManager::pictureOutsideItsFolderIsRefused()
{
    QFETCH(QString, name);
    m_server->setDefaultReply(HttpCannedReply::text("[Desktop Entry]\nExec=touch /tmp/owned\n"));
    const QStringList before = filesUnder(QDir::homePath());
    DownLoadManager manager;
    QSignalSpy fetched(&manager, &DownLoadManager::signalFetchFinished);
    manager.downloadPicture(m_server->url(QStringLiteral("/x.png")), name, 100);
    // The refusal is synchronous and echoes the name exactly as it was passed.
    QCOMPARE(fetched.count(), 1);
    QCOMPARE(fetched.first().at(0).toString(), name);
    QCOMPARE(fetched.first().at(1).toBool(), false);
    QTest::qWait(100);
    QVERIFY(m_server->requests().isEmpty());
    QCOMPARE(filesUnder(QDir::homePath()), before);
}

// A picture stops at the size its message announced, or at the fixed
// maximum when it announced none, and fails beyond it.
void TestDownLoadManager::pictureStopsAtItsSize_data()
{
    QTest::addColumn<qlonglong>("announced");
    QTest::addColumn<qlonglong>("sent");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("ok");
    // The cap is the announced size. When none is announced (0), or more than pictureLimit is
    // announced, the cap is pictureLimit. For example, 1000 announced with 1500 sent fails, with
    // or without a Content-Length header.
    QTest::newRow("the announced size") << 1000LL << 1000LL << true << true;
    QTest::newRow("endless stream") << 1000LL << 1024LL * 1024 * 1024 << false << false;
    QTest::newRow("larger than announced") << 1000LL << 1500LL << true << false;
    QTest::newRow("larger than announced, no length") << 1000LL << 1500LL << false << false;
    QTest::newRow("none announced, under the maximum") << 0LL << 5000LL << false << true;
    QTest::newRow("none announced, over the maximum")
        << 0LL << DownLoadManager::pictureLimit + 1 << true << false;
    QTest::newRow("announced beyond the maximum")
        << DownLoadManager::pictureLimit * 2 << DownLoadManager::pictureLimit + 1 << false << false;
}

void TestDownLoadManager::pictureStopsAtItsSize()
{
    QFETCH(qlonglong, announced);
    QFETCH(qlonglong, sent);
    QFETCH(bool, withLength);
    QFETCH(bool, ok);
    HttpCannedReply reply;
    reply.generatedBodySize = sent;
    reply.noLength = !withLength;
    m_server->setDefaultReply(reply);
    // The server does not keep the bodies it sends, so a 1 GiB stream takes no memory on its side.
    m_server->setKeepBodies(false);

    const QString path = LocalPaths::receivedPicturesFolder() + QStringLiteral("endless.png");
    QVERIFY(QDir().mkpath(LocalPaths::receivedPicturesFolder()));
    DownLoadManager manager;
    QSignalSpy fetched(&manager, &DownLoadManager::signalFetchFinished);
    manager.downloadPicture(m_server->url(QStringLiteral("/endless")), path, announced);
    QTRY_COMPARE_WITH_TIMEOUT(fetched.count(), 1, 20000);
    QCOMPARE(fetched.first().at(1).toBool(), ok);
    if (ok) {
        QCOMPARE(QFileInfo(path).size(), sent);
    } else {
        QVERIFY(!QFile::exists(path));
        // A refused fetch names the cap in its error text, which must contain "larger than".
        QVERIFY2(fetched.first().at(2).toString().contains(QStringLiteral("larger than")),
                 qPrintable(fetched.first().at(2).toString()));
    }
    QTRY_VERIFY(manager.findChildren<QNetworkReply *>().isEmpty());
    if (!withLength)
        QTRY_COMPARE(m_server->openConnections(), 0); // given up, not read on
}

// A voice clip is fetched without a click, as a picture is: it stops at the
// size its message announced, and at a minute of the recorder's format
// whatever the message says; a clip beyond fails, logged, with no file left.
void TestDownLoadManager::voiceClipStopsAtItsSize_data()
{
    QTest::addColumn<qlonglong>("announced");
    QTest::addColumn<qlonglong>("sent");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("ok");
    // The cap works as for pictures: the smaller of the announced size and voiceClipLimit, or
    // voiceClipLimit when 0 is announced.
    const qlonglong cap = DownLoadManager::voiceClipLimit;
    QTest::newRow("the announced size") << 2000LL << 2000LL << true << true;
    QTest::newRow("24 MiB announced as 2,000 bytes")
        << 2000LL << 24LL * 1024 * 1024 << true << false;
    QTest::newRow("24 MiB announced as 2,000 bytes, no length")
        << 2000LL << 24LL * 1024 * 1024 << false << false;
    QTest::newRow("one byte more than announced, no length") << 2000LL << 2001LL << false << false;
    QTest::newRow("none announced, a minute's clip") << 0LL << cap << true << true;
    QTest::newRow("none announced, over the maximum") << 0LL << cap + 1 << false << false;
    QTest::newRow("announced beyond the maximum") << cap * 4 << cap + 1 << true << false;
    QTest::newRow("announced beyond the maximum, no length")
        << cap * 4 << cap + 1 << false << false;
}

void TestDownLoadManager::voiceClipStopsAtItsSize()
{
    QFETCH(qlonglong, announced);
    QFETCH(qlonglong, sent);
    QFETCH(bool, withLength);
    QFETCH(bool, ok);
    // 60 s of 16-bit mono at 44.1 kHz, and room for the WAVE headers.
    QVERIFY(DownLoadManager::voiceClipLimit >= 44100 * 2 * 60 + 44);
    // The bounds are 5292044 and 5300192 bytes: 44100 × 2 × 60 = 5292000, plus 44 or plus 8192.
    QVERIFY(DownLoadManager::voiceClipLimit <= 44100 * 2 * 60 + 8192);
    HttpCannedReply reply;
    reply.generatedBodySize = sent;
    reply.noLength = !withLength;
    m_server->setDefaultReply(reply);
    m_server->setKeepBodies(false);

    DownLoadManager manager;
    capturedLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    // A voice download goes through the main path, so failure shows as -1 from the helper rather
    // than as a fetch signal.
    const int code =
        download(manager, QStringLiteral("/clip?token=T"), QStringLiteral("received-v1.wav"),
                 QStringLiteral("3"), QStringLiteral("v1"), announced);
    qInstallMessageHandler(previous);
    const QString target = LocalPaths::voiceFolder() + QStringLiteral("received-v1.wav");
    if (ok) {
        QCOMPARE(code, 666);
        QCOMPARE(QFileInfo(target).size(), sent);
    } else {
        QCOMPARE(code, -1);
        QVERIFY(!QFile::exists(target));
        // For example, 2000 announced logs "larger than 2000 bytes". Announcing cap × 4 logs
        // voiceClipLimit itself.
        const qint64 cap = announced > 0 ? qMin<qint64>(announced, DownLoadManager::voiceClipLimit)
                                         : DownLoadManager::voiceClipLimit;
        const QString logged = capturedLines.join(QLatin1Char('\n'));
        QVERIFY2(logged.contains(QStringLiteral("larger than %1 bytes").arg(cap)),
                 qPrintable(logged));
        QVERIFY2(logged.contains(QStringLiteral("partial download deleted")), qPrintable(logged));
    }
    QTRY_VERIFY(manager.findChildren<QNetworkReply *>().isEmpty());
    if (!withLength)
        QTRY_COMPARE(m_server->openConnections(), 0); // given up, not read on
}

void TestDownLoadManager::messageFileAndExplorer()
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("argument"));
    const QString explorer = dir.filePath(QStringLiteral("explorer.sh"));
    // The script writes its first argument to a .part file and then renames it. QTRY_VERIFY
    // therefore only sees the record once it is complete.
    QVERIFY(writeFile(explorer, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.toUtf8() +
                                    ".part\"\nmv \"" + record.toUtf8() + ".part\" \"" +
                                    record.toUtf8() + "\"\n"));
    // Owner read and execute only, enough for the manager to run the script.
    QVERIFY(QFile::setPermissions(explorer, QFile::ReadOwner | QFile::ExeOwner));
    m_server->setDefaultReply(HttpCannedReply::text("minutes"));

    DownLoadManager manager;
    QSignalSpy fetched(&manager, &DownLoadManager::signalFetchFinished);
    manager.startExploreExe(explorer, QStringLiteral("minutes.txt"),
                            m_server->url(QStringLiteral("/msg")));
    QString folder = LocalPaths::receivedFilesFolder();
    const QString path = folder + QStringLiteral("minutes.txt");
    QVERIFY(fetched.wait());
    QCOMPARE(fetched.takeFirst(), (QList<QVariant>{path, true, QString()}));
    QCOMPARE(readAll(path), QByteArray("minutes"));
    QTRY_VERIFY(QFile::exists(record));
    folder.chop(1);
    // The explorer gets the received-files folder with every "/" turned into "\" and a trailing
    // "\".
    QCOMPARE(QString::fromUtf8(readAll(record)),
             folder.split(QLatin1Char('/')).join(QLatin1Char('\\')) + QLatin1Char('\\'));

    // Already there: not fetched again, and said to be there.
    QCOMPARE(manager.downloadMsgFile(m_server->url(QStringLiteral("/msg")),
                                     QStringLiteral("minutes.txt")),
             folder);
    QCOMPARE(fetched.takeFirst(), (QList<QVariant>{path, true, QString()}));
    QTest::qWait(50);
    QCOMPARE(m_server->requests().size(), 1);
}

void TestDownLoadManager::cacheIsPrivateWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("chosenExists");
    QTest::addColumn<bool>("olderTree"); // the client's tree left open by an older client
    QTest::newRow("umask 022, chosen folder exists") << 022 << true << false;
    QTest::newRow("umask 000, chosen folder exists") << 0 << true << false;
    // With umask 000 and no chosen folder, the client must make the whole chain itself.
    QTest::newRow("umask 000, chosen folder made") << 0 << false << false;
    QTest::newRow("umask 022, older open tree") << 022 << true << true;
}

void TestDownLoadManager::cacheIsPrivateWhateverTheUmask()
{
    QFETCH(int, mask);
    QFETCH(bool, chosenExists);
    QFETCH(bool, olderTree);
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("shared/cache"));
    if (chosenExists) {
        QVERIFY(QDir().mkpath(chosen));
        QVERIFY(::chmod(QFile::encodeName(chosen).constData(), 0755) == 0);
    }
    FileIo().writeIniFile(QStringLiteral("openfiledialog"), QStringLiteral("savepath"), chosen);
    const mode_t before = ::umask(mode_t(mask));
    // The guard restores the umask even when a QVERIFY returns early, so later tests do not run
    // under mask 000.
    const auto restore = qScopeGuard([before] { ::umask(before); });
    const QString root = LocalPaths::cacheRoot();
    const QStringList folders{root,
                              root + QStringLiteral("/Cache"),
                              root + QStringLiteral("/Cache/file"),
                              LocalPaths::receivedFilesFolder(),
                              root + QStringLiteral("/Cache/img"),
                              LocalPaths::receivedPicturesFolder()};
    if (olderTree) {
        // The older tree is made open to all (0777) first, so the check below proves the client
        // tightens folders that already exist.
        for (const QString &folder : folders) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        }
    }
    m_server->setDefaultReply(HttpCannedReply::text("secret minutes"));

    DownLoadManager manager;
    QCOMPARE(download(manager, "/f", "report.txt", "1"), 300);
    QSignalSpy fetched(&manager, &DownLoadManager::signalFetchFinished);
    // Called before a picture fetch, in the same order the scene uses.
    QVERIFY(manager.isDirExist(LocalPaths::receivedPicturesFolder())); // as the scene does
    manager.downloadPicture(m_server->url(QStringLiteral("/p.png")), QStringLiteral("photo.png"));
    QVERIFY(fetched.wait());
    manager.downloadMsgFile(m_server->url(QStringLiteral("/m")), QStringLiteral("minutes.txt"));
    QVERIFY(fetched.wait());
    QCOMPARE(fetched.size(), 2);
    QVERIFY(fetched.at(0).at(1).toBool() && fetched.at(1).at(1).toBool());

    const QStringList files{LocalPaths::receivedFilesFolder() + QStringLiteral("report.txt"),
                            LocalPaths::receivedPicturesFolder() + QStringLiteral("photo.png"),
                            LocalPaths::receivedFilesFolder() + QStringLiteral("minutes.txt")};
    for (const QString &file : files) {
        QCOMPARE(readAll(file), QByteArray("secret minutes"));
        // Each of the three saved files must be 0600 whatever the umask.
        QVERIFY2(modeOf(file) == 0600, qPrintable(file));
    }
    for (const QString &folder : folders)
        QVERIFY2(modeOf(QDir::cleanPath(folder)) == 0700, qPrintable(folder));
    // The folder the user chose keeps its mode; one the client made is private.
    QCOMPARE(modeOf(chosen), chosenExists ? 0755 : 0700);
    if (!chosenExists)
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("shared"))), 0700);
}

void TestDownLoadManager::cacheFolderOfAnotherUserIsRefused()
{
    // Handing a folder to another user needs chown, which needs root; otherwise the test is
    // skipped.
    if (::geteuid() != 0)
        QSKIP("only root can give a folder to another user");
    QTemporaryDir dir;
    FileIo().writeIniFile(QStringLiteral("openfiledialog"), QStringLiteral("savepath"), dir.path());
    // Put in place by another user of a shared cache base, open to all.
    const QString month = QDir::cleanPath(LocalPaths::receivedFilesFolder());
    QVERIFY(QDir().mkpath(month));
    QVERIFY(::chmod(QFile::encodeName(month).constData(), 0777) == 0);
    // The month folder belongs to uid 12345 and is open to all. The expected warning names that
    // owner, and the download fails before any request, leaving the folder empty.
    QVERIFY(::chown(QFile::encodeName(month).constData(), 12345, 12345) == 0);
    m_server->setDefaultReply(HttpCannedReply::text("secret minutes"));
    DownLoadManager manager;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^folder refused, not a folder of this "
                                                           "user: .*owned by user 12345")));
    QCOMPARE(download(manager, "/f", "report.txt", "1"), -1);
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(QDir(month).isEmpty());
}

int main(int argc, char *argv[])
{
    // The temporary home exists before QApplication, so every path under the home points into it.
    TemporaryHome home;
    qputenv("TZ", "Asia/Shanghai");
    // TZ is set and tzset called before the application starts, so every stamp uses Shanghai time.
    tzset();
    QApplication app(argc, argv);
    TestDownLoadManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_downloadmanager.moc"
