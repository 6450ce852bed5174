// Uploads of files and of the empty form against a real HTTP server on
// loopback, plain and over TLS: the multipart bytes, the headers, reply
// classification, progress, failures, time-outs and caps, and the release of
// workers and their transfer threads.
// ctest-labels: threaded
#include "httptestserver.h"
#include "local/settingsfile.h"
#include "modalboxwatcher.h"
#include "oa/chatmessagetoserver.h"
#include "oa/chattransferfile.h"
#include "oa/chattransferfilethread.h"
#include "oa/oahttp.h"
#include "oa/uploadbodydevice.h"
#include "temporaryhome.h"
#include "testcertificates.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Lets data rows carry whole canned replies.
Q_DECLARE_METATYPE(HttpCannedReply)

namespace {

// The form written out by hand from its description, independent of the code.
const QByteArray B = "--------------------------------------thv38zr99ze1clk";

// Builds the three plain fields DEST_UID=1, DURATION=0 and UPLOAD_MODE=0. Each is opened by "--"
// plus the boundary and is split from its value by an empty line.
QByteArray fieldPartsFixture()
{
    return "--" + B + "\r\n" + "Content-Disposition: form-data; name=\"DEST_UID\"\r\n" + "\r\n" +
           "1\r\n" + "--" + B + "\r\n" + "Content-Disposition: form-data; name=\"DURATION\"\r\n" +
           "\r\n" + "0\r\n" + "--" + B + "\r\n" +
           "Content-Disposition: form-data; name=\"UPLOAD_MODE\"\r\n" + "\r\n" + "0\r\n";
}

QByteArray closingFixture()
{
    // Begins with a header, not a delimiter line: the caller writes the delimiter first. It ends
    // with the "upload" field set to 1 and the closing delimiter, which frames the boundary with
    // "--" on both sides.
    return "Content-Disposition: form-data; name=\"upload\"\r\n" + QByteArray("\r\n") + "1\r\n" +
           "--" + B + "--\r\n";
}

QByteArray uploadFixture(const QByteArray &filenameParameter, const QByteArray &content)
{
    // The file part sits between the fields and the closing. Its filename parameter carries the
    // full local path, and its content is sent raw, followed by CRLF and a delimiter line.
    return fieldPartsFixture() + "--" + B + "\r\n" +
           "Content-Disposition: form-data; name=\"file\"; filename=\"" + filenameParameter +
           "\"\r\n" + "Content-Type: multipart/form-data\r\n" + "\r\n" + content + "\r\n" + "--" +
           B + "\r\n" + closingFixture();
}

QByteArray emptyFormFixture()
{
    // The message form: after the fields comes one part with only a Content-Type line and an empty
    // line, and the closing bytes follow at once.
    return fieldPartsFixture() + "--" + B + "\r\n" + "Content-Type: multipart/form-data\r\n" +
           "\r\n" + closingFixture();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // True only when every byte was written; a short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void libcurlLoadsWithTheFirstUpload();
    void uploadBody_data();
    void uploadBody();
    void replyClassification_data();
    void replyClassification();
    void unreadableFileShowsTheBox_data();
    void unreadableFileShowsTheBox();
    void emptyPathOrAddressGivesNothing_data();
    void emptyPathOrAddressGivesNothing();
    void failedTransferIsToldAsAFailure_data();
    void failedTransferIsToldAsAFailure();
    void fileShrinkingDuringUploadFails();
    void workerReleasedMidUploadAbortsIt();
    void twoUploadsReportTheirOwnProgress();
    void bodyDeviceCountsBeyondTwoGiB();
    void messageForm_data();
    void messageForm();
    void httpsUpload_data();
    void httpsUpload();
    void serverThatStopsReadingFailsTheUpload();
    void answerBeyondTheCapFails();
    void progressComesInSteps();
    void sessionIdCannotWriteHeaders();

private:
    std::unique_ptr<HttpTestServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUpload::init()
{
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->listen());
    m_server->setDefaultReply(HttpCannedReply::text("{\"status\":\"ok\"}"));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Clears [IM] caFile before each test, so the authority named by an httpsUpload row does not
    // carry over.
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("caFile"), QString());
}

// libcurl and what it brings load with the module that holds it, at the
// first upload, not with the program.
void TestUpload::libcurlLoadsWithTheFirstUpload()
{
    const auto mapped = [](const char *name) {
        // Reads the process's own memory map, which lists each loaded shared object by its path.
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
    };
    // This must stay the first test: any earlier upload would already have loaded both.
    QVERIFY(!mapped("/libcurl"));
    QVERIFY(!mapped("/kivupload.so"));
    const QString path = m_dir->filePath(QStringLiteral("first.txt"));
    QVERIFY(writeFile(path, "first"));
    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    // The arguments are the address, the file path, the session id and the upload's tag, which
    // comes back in each signal.
    QVERIFY(upload.start(m_server->url(QStringLiteral("/up")), path, QStringLiteral("S"),
                         QStringLiteral("u1")));
    QVERIFY(replies.wait());
    QVERIFY(mapped("/kivupload.so"));
    QVERIFY(mapped("/libcurl"));
}

void TestUpload::uploadBody_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QByteArray>("filenameTail"); // the parameter after the folder's path
    QTest::addColumn<QByteArray>("cookie");

    // The cookie is JSESSIONID1= followed by the session id.
    QTest::newRow("a.txt") << "a.txt" << QByteArray("abc") << "E7F1A0" << QByteArray("/a.txt")
                           << QByteArray("JSESSIONID1=E7F1A0");
    // The filename parameter holds the path's UTF-8 bytes, unescaped.
    QTest::newRow("chinese path")
        << QStringLiteral("报告/季度总结.docx") << QByteArray("x") << "S"
        << QByteArray(
               "/\xe6\x8a\xa5\xe5\x91\x8a/\xe5\xad\xa3\xe5\xba\xa6\xe6\x80\xbb\xe7\xbb\x93.docx")
        << QByteArray("JSESSIONID1=S");
    QTest::newRow("empty file") << "empty.txt" << QByteArray() << "S" << QByteArray("/empty.txt")
                                << QByteArray("JSESSIONID1=S");
    // The content holds NUL, CR, LF and 0xff, which must go out untouched. The session character
    // outside Latin-1 turns into '?' in the cookie.
    QTest::newRow("non latin-1 session")
        << "b.bin" << QByteArray("\0\r\n\xff", 4) << QStringLiteral("ab中c") << QByteArray("/b.bin")
        << QByteArray("JSESSIONID1=ab?c");
    // A quote or line break must not end the header and start parts of its own.
    QTest::newRow("quote and newline in name")
        << "we\"ird\nname.txt" << QByteArray("q") << "S" << QByteArray("/we%22ird%0Aname.txt")
        << QByteArray("JSESSIONID1=S");
    // 5 MiB and 7 bytes, 5242887 in all, so the body is read in many pieces and the last piece is
    // a partial one.
    QTest::newRow("streamed in pieces")
        << "big.bin" << HttpTestServer::generatedBytes(0, 5 * 1024 * 1024 + 7) << "S"
        << QByteArray("/big.bin") << QByteArray("JSESSIONID1=S");
}

void TestUpload::uploadBody()
{
    QFETCH(QString, relativePath);
    QFETCH(QByteArray, content);
    QFETCH(QString, sessionId);
    QFETCH(QByteArray, filenameTail);
    QFETCH(QByteArray, cookie);

    const QString path = m_dir->filePath(relativePath);
    // The Chinese row needs its subfolder made first.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(writeFile(path, content));

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QVERIFY(upload.start(m_server->url(QStringLiteral("/oa/upload?t=1")), path, sessionId,
                         QStringLiteral("u42")));
    QVERIFY(replies.wait());

    const HttpRecordedRequest &request = m_server->requests().first();
    // The expected body is built from the folder path in UTF-8 plus the row's tail, matching the
    // full path that is sent.
    const QByteArray expected = uploadFixture(m_dir->path().toUtf8() + filenameTail, content);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/oa/upload?t=1"));
    // The sizes are compared first so that a mismatch reports two numbers. The bodies, up to
    // several MiB, are then compared with QVERIFY.
    QCOMPARE(request.body.size(), expected.size());
    QVERIFY(request.body == expected);
    QCOMPARE(request.header("Content-Length"), QByteArray::number(expected.size()));
    QCOMPARE(request.header("Content-Type"), "multipart/form-data; boundary=" + B);
    QCOMPARE(request.headerValues("Cookie"), QList<QByteArray>{cookie});
    // The count drops back to 0 only after the answer was handled and the upload released.
    QTRY_COMPARE(upload.uploadsInFlight(), 0);
}

void TestUpload::replyClassification_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("msgType"); // 0: no signal

    // msgType 1 is a file, told by "url"; 2 is a picture, told by "file_height"; 3 is a voice,
    // told by "voice_time".
    QTest::newRow("file") << QByteArray("{\"status\":\"ok\",\"url\":\"/f/1\"}") << 1;
    QTest::newRow("picture") << QByteArray("{\"status\":\"ok\",\"file_height\":480}") << 2;
    QTest::newRow("voice") << QByteArray("{\"status\":\"ok\",\"voice_time\":\"7\"}") << 3;
    // file_height decides over voice_time.
    QTest::newRow("picture with voice_time")
        << QByteArray("{\"status\":\"ok\",\"voice_time\":7,\"file_height\":9}") << 2;
    // Only the exact string "ok" counts. "OK", a boolean, a missing status, an array or no JSON at
    // all each count as the server not storing the file.
    QTest::newRow("OK upper case") << QByteArray("{\"status\":\"OK\"}") << 0;
    QTest::newRow("status not a string") << QByteArray("{\"status\":true}") << 0;
    QTest::newRow("missing status") << QByteArray("{\"file_height\":480}") << 0;
    QTest::newRow("array") << QByteArray("[{\"status\":\"ok\"}]") << 0;
    QTest::newRow("not json") << QByteArray("<html>500</html>") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestUpload::replyClassification()
{
    QFETCH(QByteArray, body);
    QFETCH(int, msgType);
    m_server->setDefaultReply(HttpCannedReply::text(body));
    const QString path = m_dir->filePath(QStringLiteral("photo.png"));
    QVERIFY(writeFile(path, "PNG"));

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy failures(&upload, &ChatTransferFile::sigUploadFailed);
    upload.start(m_server->url(QStringLiteral("/up")), path, QStringLiteral("S"),
                 QStringLiteral("u7"));
    QTRY_COMPARE(upload.uploadsInFlight(), 0); // released once the answer was handled
    QCOMPARE(replies.count(), msgType ? 1 : 0);
    QCOMPARE(failures.count(), msgType ? 0 : 1); // a refusal says so
    if (!msgType) {
        // A refusal names the tag, the path, and a text containing "did not store".
        QCOMPARE(failures.first().at(0).toString(), QStringLiteral("u7"));
        QCOMPARE(failures.first().at(1).toString(), path);
        QVERIFY(failures.first().at(2).toString().contains(QStringLiteral("did not store")));
    }
    if (msgType) {
        const QList<QVariant> reply = replies.first();
        QCOMPARE(reply.at(0).toInt(), msgType);
        // A stored upload emits the type, 0, the raw answer, the tag and the path, in that order.
        QCOMPARE(reply.at(1).toInt(), 0);
        QCOMPARE(reply.at(2).toString(), QString::fromUtf8(body));
        QCOMPARE(reply.at(3).toString(), QStringLiteral("u7"));
        QCOMPARE(reply.at(4).toString(), path);
    }
}

void TestUpload::unreadableFileShowsTheBox_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << "missing.txt";
    QTest::newRow("folder") << "folder";
}

void TestUpload::unreadableFileShowsTheBox()
{
    QFETCH(QString, path);
    path = m_dir->filePath(path);
    // The folder is made in every row, so the "folder" row points at a directory that exists.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("folder"))));

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy progress(&upload, &ChatTransferFile::sigSendFileData);
    QSignalSpy failures(&upload, &ChatTransferFile::sigUploadFailed);
    ModalBoxWatcher boxes;
    QVERIFY(upload.start(m_server->url(QStringLiteral("/up")), path, QStringLiteral("S"),
                         QStringLiteral("u")));
    // Counted right after start, without waiting: the failure and the box come before start
    // returns, and start still returns true.
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.first().at(1).toString(), path);
    // The box shows a fixed title, and a text made of the path followed by a fixed text.
    QCOMPARE(boxes.titles(), QStringList{QStringLiteral("错误提示")});
    QCOMPARE(boxes.texts(), QStringList{path + QStringLiteral("文件是空文件或是文件夹")});
    QTRY_COMPARE(upload.uploadsInFlight(), 0);
    QTest::qWait(50);
    // After a short wait the server has still seen nothing, so no request was sent.
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(replies.isEmpty());
    QVERIFY(progress.isEmpty());
}

void TestUpload::emptyPathOrAddressGivesNothing_data()
{
    QTest::addColumn<bool>("emptyAddress");
    QTest::newRow("empty path") << false;
    QTest::newRow("empty address") << true;
}

void TestUpload::emptyPathOrAddressGivesNothing()
{
    QFETCH(bool, emptyAddress);
    const QString file = m_dir->filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(file, "abc"));

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy failures(&upload, &ChatTransferFile::sigUploadFailed);
    ModalBoxWatcher boxes;
    // One row empties the address and the other the path, each with the other one valid.
    QVERIFY(upload.start(emptyAddress ? QString() : m_server->url(),
                         emptyAddress ? file : QString(), QStringLiteral("S"),
                         QStringLiteral("u")));
    // The failure comes within start. Unlike an unreadable file, an empty path or address shows no
    // box.
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.first().at(0).toString(), QStringLiteral("u"));
    QTRY_COMPARE(upload.uploadsInFlight(), 0);
    QTest::qWait(50);
    QVERIFY(boxes.titles().isEmpty());
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(replies.isEmpty());
}

void TestUpload::failedTransferIsToldAsAFailure_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<HttpCannedReply>("reply");

    // The refused row needs no reply; its address points at a closed port.
    QTest::newRow("connection refused") << true << HttpCannedReply();
    HttpCannedReply dropped = HttpCannedReply::text("{\"status\":\"ok\",\"url\":\"/f/1\"}");
    // dropAfter cuts the answer short, so the connection ends in the middle of the reply.
    dropped.dropAfter = 5;
    QTest::newRow("dropped mid-answer") << false << dropped;
    HttpCannedReply serverError = HttpCannedReply::text("<html>Internal Server Error</html>");
    serverError.status = 500;
    serverError.reason = "Internal Server Error";
    QTest::newRow("HTTP 500") << false << serverError;
    // Every byte went; the answer never comes.
    QTest::newRow("stalled") << false << HttpCannedReply::held("{\"status\":\"ok\"}");
    // Answers far beyond any JSON text: reading stops at the cap.
    HttpCannedReply huge;
    huge.generatedBodySize = 1288490189; // 1.2 GiB announced
    QTest::newRow("huge: 1.2 GiB announced") << false << huge;
    // The same size without a Content-Length: the answer has no announced end.
    huge.noLength = true;
    QTest::newRow("huge: endless") << false << huge;
}

void TestUpload::failedTransferIsToldAsAFailure()
{
    QFETCH(bool, refused);
    QFETCH(HttpCannedReply, reply);
    QString url = m_server->url(QStringLiteral("/up"));
    if (refused) {
        // This server lives only inside the block. Its port has no listener once the block ends,
        // so the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/up").arg(closed.serverPort());
    }
    m_server->setDefaultReply(reply);
    m_server->setKeepBodies(false);
    const QString file = m_dir->filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(file, "abc"));

    ChatTransferFile upload;
    // 500 ms lets the stalled row fail quickly, well inside the ten-second wait.
    upload.setStallTimeout(500);
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy failures(&upload, &ChatTransferFile::sigUploadFailed);
    upload.start(url, file, QStringLiteral("S"), QStringLiteral("u"));
    QTRY_COMPARE_WITH_TIMEOUT(upload.uploadsInFlight(), 0, 10000);
    QVERIFY(replies.isEmpty());
    // Only the refused row never reaches the server.
    QCOMPARE(m_server->requests().size(), refused ? 0 : 1);
    // ...but the failure is told, with the upload's own tags.
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.first().at(0).toString(), QStringLiteral("u"));
    QCOMPARE(failures.first().at(1).toString(), file);
    QVERIFY(!failures.first().at(2).toString().isEmpty());
    // The huge rows must fail with a message saying the answer was larger than the cap.
    if (QByteArray(QTest::currentDataTag()).startsWith("huge"))
        QVERIFY2(failures.first().at(2).toString().contains(QStringLiteral("larger than")),
                 qPrintable(failures.first().at(2).toString()));
}

void TestUpload::fileShrinkingDuringUploadFails()
{
    // The length went out in the headers; a file cut short afterwards must
    // fail the upload rather than pad or truncate what the server gets.
    const QString path = m_dir->filePath(QStringLiteral("shrinks.bin"));
    QVERIFY(writeFile(path, HttpTestServer::generatedBytes(0, 32 * 1024 * 1024)));
    // Bodies are not kept, but each request's bodySize is still read below.
    m_server->setKeepBodies(false);

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy progress(&upload, &ChatTransferFile::sigSendFileData);
    QSignalSpy failures(&upload, &ChatTransferFile::sigUploadFailed);
    upload.start(m_server->url(QStringLiteral("/up")), path, QStringLiteral("S"),
                 QStringLiteral("u"));
    // Cuts the file to 1000 bytes right after start, while most of the 32 MiB remains unread.
    QVERIFY(QFile::resize(path, 1000));

    QTRY_COMPARE_WITH_TIMEOUT(upload.uploadsInFlight(), 0, 20000);
    QVERIFY(replies.isEmpty());
    QCOMPARE(failures.count(), 1);
    // No report may claim the whole body: each sent count stays below its total.
    for (const QList<QVariant> &report : progress)
        QVERIFY(report.at(0).toLongLong() < report.at(1).toLongLong());
    for (const HttpRecordedRequest &request : m_server->requests())
        QVERIFY(request.bodySize < request.header("Content-Length").toLongLong());
}

void TestUpload::workerReleasedMidUploadAbortsIt()
{
    const QString path = m_dir->filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(path, HttpTestServer::generatedBytes(0, 4 * 1024 * 1024)));
    m_server->setKeepBodies(false);
    // The answer is held, so the upload stays in flight until the worker goes.
    m_server->setDefaultReply(HttpCannedReply::held("{\"status\":\"ok\"}")); // never answered

    auto worker = std::make_unique<ChatTransferFileThread>();
    QSignalSpy replies(worker.get(), &ChatTransferFileThread::sigReplyMessage);
    worker->setServerAddr(m_server->url(QStringLiteral("/up")));
    worker->setPostFilePath(path);
    worker->setUserid(QStringLiteral("u"));
    QVERIFY(worker->start());
    QVERIFY(m_server->waitForRequests(1)); // the whole body is in; the answer never comes
    QCOMPARE(m_server->openConnections(), 1);
    // Destroying the worker mid-upload must tear down its transfer and close the connection. No
    // reply may be emitted afterwards.
    worker.reset();
    QTRY_COMPARE(m_server->openConnections(), 0); // the transfer thread aborted the reply
    QVERIFY(replies.isEmpty());
}

void TestUpload::twoUploadsReportTheirOwnProgress()
{
    const QString first = m_dir->filePath(QStringLiteral("first.bin"));
    const QString second = m_dir->filePath(QStringLiteral("second.bin"));
    QVERIFY(writeFile(first, HttpTestServer::generatedBytes(0, 24 * 1024 * 1024)));
    // Different sizes and generator starts tell the two bodies apart.
    QVERIFY(writeFile(second, HttpTestServer::generatedBytes(3, 16 * 1024 * 1024)));
    m_server->setKeepBodies(false);

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy progress(&upload, &ChatTransferFile::sigSendFileData);
    upload.start(m_server->url(QStringLiteral("/up")), first, QStringLiteral("S"),
                 QStringLiteral("u1"));
    upload.start(m_server->url(QStringLiteral("/up")), second, QStringLiteral("S"),
                 QStringLiteral("u2"));
    // Both uploads run at once on the same object.
    QCOMPARE(upload.uploadsInFlight(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 2, 20000);

    QHash<QString, QString> pathOf{{QStringLiteral("u1"), first}, {QStringLiteral("u2"), second}};
    QHash<QString, qlonglong> lastSent;
    QHash<QString, qlonglong> total;
    // Each report is sent, total, tag and path. For each tag, the sent count is positive and never
    // falls, and the path matches the tag.
    for (const QList<QVariant> &report : progress) {
        const QString uid = report.at(2).toString();
        QVERIFY(pathOf.contains(uid));
        QCOMPARE(report.at(3).toString(), pathOf.value(uid));
        QVERIFY(report.at(0).toLongLong() > 0);
        QVERIFY(report.at(0).toLongLong() >= lastSent.value(uid));
        lastSent[uid] = report.at(0).toLongLong();
        total[uid] = report.at(1).toLongLong();
    }
    for (const HttpRecordedRequest &request : m_server->requests()) {
        const qlonglong length = request.header("Content-Length").toLongLong();
        QCOMPARE(request.bodySize, length);
        // Every body came in whole, and its length is one of the reported totals.
        QVERIFY(total.values().contains(length)); // one upload reported this total
    }
    // Each upload's last report covers its whole body.
    QCOMPARE(lastSent.value(QStringLiteral("u1")), total.value(QStringLiteral("u1")));
    QCOMPARE(lastSent.value(QStringLiteral("u2")), total.value(QStringLiteral("u2")));
    QTRY_COMPARE(upload.uploadsInFlight(), 0);
}

void TestUpload::bodyDeviceCountsBeyondTwoGiB()
{
    // A sparse file: no disk space, but a size a signed 32-bit count cannot hold.
    const qint64 fileSize = 3LL * 1024 * 1024 * 1024 + 5;
    // 3 GiB and 5 bytes is 3221225477, beyond the 2147483647 that a signed 32-bit count holds.
    // Only the first five and the last three bytes are written.
    QFile file(m_dir->filePath(QStringLiteral("huge.bin")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(fileSize));
    QVERIFY(file.seek(fileSize - 3));
    QCOMPARE(file.write("END"), qint64(3));
    QVERIFY(file.seek(0));
    QCOMPARE(file.write("BEGIN"), qint64(5));
    QVERIFY(file.seek(0));

    // The device chains the 4-byte head, the file and the 4-byte tail, so its size is fileSize +
    // 8.
    UploadBodyDevice body("HEAD", &file, "TAIL");
    QVERIFY(body.open(QIODevice::ReadOnly));
    QCOMPARE(body.size(), fileSize + 8);
    // Offset 4 + fileSize - 3 is the first byte of "END". A 64-byte read stops at the end after 7
    // bytes, "END" then "TAIL".
    QVERIFY(body.seek(4 + fileSize - 3));
    QCOMPARE(body.read(64), QByteArray("ENDTAIL"));
    QVERIFY(body.atEnd());
    // Back to the start, as when the transport sends the body again.
    QVERIFY(body.seek(2));
    // From offset 2 the read takes "AD" from the head, then "BEGIN" from the file.
    QCOMPARE(body.read(7), QByteArray("ADBEGIN"));
}

void TestUpload::messageForm_data()
{
    QTest::addColumn<QByteArray>("reply");
    // Whatever the server answers, even no JSON or nothing at all, comes back unchanged as the
    // text.
    QTest::newRow("flag true") << QByteArray("{\"flag\":true}");
    QTest::newRow("flag false") << QByteArray("{\"flag\":false}");
    QTest::newRow("not json") << QByteArray("Service Unavailable");
    QTest::newRow("empty") << QByteArray();
}

void TestUpload::messageForm()
{
    QFETCH(QByteArray, reply);
    m_server->setDefaultReply(HttpCannedReply::text(reply));

    ChatMessageToServer sender;
    QSignalSpy replies(&sender, &ChatMessageToServer::sigReplyMessage);
    sender.sendMsgServer(QStringLiteral("S9"), m_server->url(QStringLiteral("/oa/msg?to=5")));
    QVERIFY(replies.wait());
    QCOMPARE(replies.first().at(0).toString(), QString::fromUtf8(reply));

    const HttpRecordedRequest &request = m_server->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/oa/msg?to=5"));
    // The message goes out as the empty form, with its length and boundary in the headers and the
    // session in the cookie.
    QCOMPARE(request.body, emptyFormFixture());
    QCOMPARE(request.header("Content-Length"), QByteArray::number(emptyFormFixture().size()));
    QCOMPARE(request.header("Content-Type"), "multipart/form-data; boundary=" + B);
    QCOMPARE(request.headerValues("Cookie"), QList<QByteArray>{"JSESSIONID1=S9"});
    QTRY_VERIFY(sender.findChildren<QNetworkReply *>().isEmpty());
}

void TestUpload::httpsUpload_data()
{
    QTest::addColumn<QString>("caFile"); // "authority": the test's own
    QTest::addColumn<bool>("stored");

    QTest::newRow("authority named in [IM] caFile") << "authority" << true;
    QTest::newRow("authority unknown") << "" << false;
    QTest::newRow("caFile missing: the system's alone") << "missing.pem" << false;
}

void TestUpload::httpsUpload()
{
    QFETCH(QString, caFile);
    QFETCH(bool, stored);
    TestCertificates certificates(m_dir->path());
    QVERIFY(certificates.make());
    // Replaces the plain server made by init with one that uses TLS and the freshly made
    // certificate.
    m_server = std::make_unique<HttpTestServer>();
    QVERIFY(m_server->useTls(certificates.certificate(), certificates.key()));
    QVERIFY(m_server->listen());
    m_server->setDefaultReply(HttpCannedReply::text("{\"status\":\"ok\"}"));
    // The same mapping as in the organisation-CA test: the authority file, no setting, or a file
    // that was never created.
    SettingsFile::write(QStringLiteral("IM"), QStringLiteral("caFile"),
                        caFile == QLatin1String("authority") ? certificates.authority()
                        : caFile.isEmpty()                   ? QString()
                                                             : m_dir->filePath(caFile));
    const QString path = m_dir->filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(path, "abc"));

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy failures(&upload, &ChatTransferFile::sigUploadFailed);
    QVERIFY(m_server->url().startsWith(QLatin1String("https://")));
    upload.start(m_server->url(QStringLiteral("/up")), path, QStringLiteral("S"),
                 QStringLiteral("u"));
    QTRY_COMPARE_WITH_TIMEOUT(upload.uploadsInFlight(), 0, 20000);
    // Only the named authority lets the upload through. Otherwise it fails before any request
    // reaches the server.
    QCOMPARE(replies.count(), stored ? 1 : 0);
    QCOMPARE(failures.count(), stored ? 0 : 1);
    QCOMPARE(m_server->requests().size(), stored ? 1 : 0);
    if (stored) {
        QVERIFY(m_server->requests().first().body == uploadFixture(path.toUtf8(), "abc"));
        QCOMPARE(m_server->requests().first().headerValues("Cookie"),
                 QList<QByteArray>{"JSESSIONID1=S"});
    } else {
        // A failed handshake is told with a message that mentions the certificate.
        QVERIFY2(failures.first().at(2).toString().contains(QLatin1String("certificate"),
                                                            Qt::CaseInsensitive),
                 qPrintable(failures.first().at(2).toString()));
    }
}

void TestUpload::serverThatStopsReadingFailsTheUpload()
{
    const QString path = m_dir->filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(path, HttpTestServer::generatedBytes(0, 64 * 1024 * 1024)));
    m_server->setKeepBodies(false);
    // The server stops reading after 256 KiB of the 64 MiB body, so the transfer stalls with most
    // of it unsent.
    m_server->setStopReadingAfter(256 * 1024);

    ChatTransferFile upload;
    // After 500 ms with no progress the upload fails, with a message saying that no byte moved.
    upload.setStallTimeout(500);
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy progress(&upload, &ChatTransferFile::sigSendFileData);
    QSignalSpy failures(&upload, &ChatTransferFile::sigUploadFailed);
    upload.start(m_server->url(QStringLiteral("/up")), path, QStringLiteral("S"),
                 QStringLiteral("u"));
    QTRY_COMPARE_WITH_TIMEOUT(failures.count(), 1, 20000);
    QCOMPARE(failures.first().at(0).toString(), QStringLiteral("u"));
    QCOMPARE(failures.first().at(1).toString(), path);
    QVERIFY2(failures.first().at(2).toString().contains(QLatin1String("no byte moved")),
             qPrintable(failures.first().at(2).toString()));
    QTRY_COMPARE(upload.uploadsInFlight(), 0);
    QVERIFY(replies.isEmpty());
    QVERIFY(m_server->requests().isEmpty()); // no body came in whole
    // No report reaches the total.
    for (const QList<QVariant> &report : progress)
        QVERIFY(report.at(0).toLongLong() < report.at(1).toLongLong());
}

void TestUpload::answerBeyondTheCapFails()
{
    // A server that answers without end must not fill the memory.
    HttpCannedReply endless;
    // One byte beyond OaHttp::replyLimit is enough to exceed the cap.
    endless.generatedBodySize = OaHttp::replyLimit + 1;
    m_server->setDefaultReply(endless);
    const QString path = m_dir->filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(path, "abc"));

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy failures(&upload, &ChatTransferFile::sigUploadFailed);
    upload.start(m_server->url(QStringLiteral("/up")), path, QStringLiteral("S"),
                 QStringLiteral("u"));
    QTRY_COMPARE_WITH_TIMEOUT(upload.uploadsInFlight(), 0, 20000);
    QVERIFY(replies.isEmpty());
    QCOMPARE(failures.count(), 1);
    // The failure says the answer was larger than the cap.
    QVERIFY2(failures.first().at(2).toString().contains(QLatin1String("larger than")),
             qPrintable(failures.first().at(2).toString()));
}

void TestUpload::progressComesInSteps()
{
    // A fast upload must not flood the scene: a report for at least each
    // hundredth of the body, and the last one for all of it.
    const QString path = m_dir->filePath(QStringLiteral("big.bin"));
    QVERIFY(writeFile(path, HttpTestServer::generatedBytes(0, 48 * 1024 * 1024)));
    m_server->setKeepBodies(false);

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    QSignalSpy progress(&upload, &ChatTransferFile::sigSendFileData);
    upload.start(m_server->url(QStringLiteral("/up")), path, QStringLiteral("S"),
                 QStringLiteral("u"));
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 20000);

    QVERIFY(!progress.isEmpty());
    // Steps of at least a hundredth allow at most 100 reports before the final one.
    QVERIFY(progress.size() <= 101);
    // The last report's total is the whole request body, form bytes included, as the server
    // counted it.
    const qlonglong total = progress.last().at(1).toLongLong();
    QCOMPARE(total, m_server->requests().first().bodySize);
    QCOMPARE(progress.last().at(0).toLongLong(), total);
    qlonglong previous = 0;
    for (int i = 0; i < progress.size() - 1; ++i) {
        const qlonglong sent = progress.at(i).at(0).toLongLong();
        // For this file total / 100 is at least 503316 bytes, since the 48 MiB of content alone
        // are 50331648.
        QVERIFY(sent - previous >= total / 100);
        previous = sent;
    }
}

void TestUpload::sessionIdCannotWriteHeaders()
{
    const QString path = m_dir->filePath(QStringLiteral("a.txt"));
    QVERIFY(writeFile(path, "abc"));

    ChatTransferFile upload;
    QSignalSpy replies(&upload, &ChatTransferFile::sigReplyMessage);
    // The session id carries CR LF and a header line of its own.
    upload.start(m_server->url(QStringLiteral("/up")), path, QStringLiteral("S\r\nX-Injected: 1"),
                 QStringLiteral("u"));
    QVERIFY(replies.wait());
    const HttpRecordedRequest &request = m_server->requests().first();
    // CR and LF each become '?', so the text stays inside the cookie value.
    QCOMPARE(request.headerValues("Cookie"), QList<QByteArray>{"JSESSIONID1=S??X-Injected: 1"});
    // No header of its own reached the server.
    QVERIFY(request.headerValues("X-Injected").isEmpty());
}

int main(int argc, char *argv[])
{
    TemporaryHome home;
    // A QApplication rather than a core application, since the tests watch for modal message
    // boxes, which are widgets.
    QApplication app(argc, argv);
    TestUpload test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_upload.moc"
