// ctest-labels: threaded
#include "local/localpaths.h"
#include "shell/logsink.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

// Calls LogSink::outputMessage directly with hand-built contexts and a clock that only moves when
// a test assigns m_now, then reads back the files written under the log folder.
class TestLogSink : public QObject
{
    Q_OBJECT

    QDateTime m_now;

    void log(QtMsgType type, const QString &text, const char *file = "chat.qml", int line = 88,
             const char *category = "default")
    {
        QMessageLogContext context(file, line, "f", category);
        LogSink::outputMessage(type, context, text);
    }
    // A line the scene logs from one of its files, as the QML engine hands it over.
    void fromScene(const char *file, const QString &text)
    {
        // Only the file and the text vary here; the qml category and the line number stay fixed
        // for every scene line.
        log(QtDebugMsg, text, file, 228, "qml");
    }
    // Full URLs, in the form the scene's file names take; in the tests below, these two files are
    // the only sources whose lines switch the account file.
    static constexpr const char *sessionQml = "file:///opt/kiv/qml/components/Session.qml";
    static constexpr const char *mainQml = "file:///opt/kiv/qml/main.qml";
    // Expected path of a day's file: the log folder, the date as yyyy-MM-dd, the suffix directly
    // after it with no separator, then .txt. An account suffix user01 therefore gives a name
    // ending in user01.txt.
    QString dayFile(const QString &suffix = QString()) const
    {
        return LogSink::logFolder() + m_now.date().toString(QStringLiteral("yyyy-MM-dd")) + suffix +
               QStringLiteral(".txt");
    }
    // Splits on CRLF, the sink's line ending, and drops the empty piece after the last CRLF. A
    // missing or unreadable file gives an empty list, so the size checks in the tests catch it.
    static QStringList linesOf(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    void init()
    {
        // Milliseconds are set so that every expected timestamp can be written out exactly.
        m_now = QDateTime(QDate(2026, 12, 7), QTime(9, 15, 2, 117));
        // The lambda reads m_now at each message, so a test moves time just by assigning m_now.
        LogSink::setClock([this] { return m_now; });
        QDir(LogSink::logFolder()).removeRecursively();
        fromScene(mainQml, QStringLiteral("点击了重新登录")); // back to the date-only file
        // Removes the line just written, so every test starts with an empty folder and no current
        // account.
        QDir(LogSink::logFolder()).removeRecursively();
    }

    void logFolderIsInTheDataFolder()
    {
        QCOMPARE(LogSink::logFolder(), LocalPaths::dataFolder() + QStringLiteral("/log/"));
    }

    // Info is the one level written without a label. The space after the closing parenthesis is
    // still kept, so the expected info line has two spaces before File:.
    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("level");
        QTest::newRow("debug") << int(QtDebugMsg) << "Debug:";
        QTest::newRow("warning") << int(QtWarningMsg) << "Warning:";
        QTest::newRow("critical") << int(QtCriticalMsg) << "Critical:";
        QTest::newRow("fatal") << int(QtFatalMsg) << "Fatal:";
        QTest::newRow("info") << int(QtInfoMsg) << "";
    }
    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, level);
        log(QtMsgType(type), QStringLiteral("click %1 %2"));
        // The weekday is taken from the same clock rather than written out, so the expected line
        // matches whatever name toString gives.
        const QString day = m_now.toString(QStringLiteral("ddd"));
        // The message's own "%1 %2" must come through untouched.
        QCOMPARE(linesOf(dayFile()),
                 QStringList(QStringLiteral("(2026-12-07 09:15:02:117-") + day +
                             QStringLiteral(") ") + level +
                             QStringLiteral(" File:(chat.qml)Line:(88)click %1 %2")));
    }

    void missingContextGivesEmptyFileAndLineZero()
    {
        log(QtWarningMsg, QStringLiteral("x"), nullptr, 0);
        QVERIFY(linesOf(dayFile()).value(0).endsWith(QStringLiteral(" Warning: File:()Line:(0)x")));
    }

    // The marker line itself and "signed in" go to the account file (2 lines). "before", the
    // switch-user line and "after switch" go to the date-only file (3 lines).
    void accountMarkers()
    {
        log(QtDebugMsg, QStringLiteral("before"));
        fromScene(sessionQml, QStringLiteral("开始保存到共享内存账号: user01"));
        QCOMPARE(LogSink::currentAccount(), QStringLiteral("user01"));
        log(QtDebugMsg, QStringLiteral("signed in"));
        fromScene(mainQml, QStringLiteral("点击了切换用户"));
        log(QtDebugMsg, QStringLiteral("after switch"));

        QCOMPARE(linesOf(dayFile()).size(), 3);
        const QStringList accountLines = linesOf(dayFile(QStringLiteral("user01")));
        QCOMPARE(accountLines.size(), 2);
        QVERIFY(accountLines.at(0).endsWith(QStringLiteral("开始保存到共享内存账号: user01")));
        QVERIFY(accountLines.at(1).endsWith(QStringLiteral("signed in")));
    }

    // Text from a peer or a server holding a marker, wherever it is logged,
    // neither switches nor cuts the log file.
    void peerTextNeverSwitchesTheFile_data()
    {
        // In each row a marker either sits somewhere other than the start of the text or comes
        // from a file other than the one it acts in. No row may change the account away from
        // user01.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("text");
        const QByteArray groups("file:///opt/kiv/qml/components/Groups.qml");
        QTest::newRow("group body logged by the back end")
            << QByteArray("roominvitation.cpp") << QByteArray("default")
            << QStringLiteral("群收到消息内容  开始保存到共享内存账号: x/y");
        QTest::newRow("marker first, from the back end")
            << QByteArray("singlechat.cpp") << QByteArray("default")
            << QStringLiteral("开始保存到共享内存账号: evil");
        QTest::newRow("marker first, from another scene file")
            << groups << QByteArray("qml") << QStringLiteral("开始保存到共享内存账号: evil");
        QTest::newRow("marker inside a line of the session")
            << QByteArray(sessionQml) << QByteArray("qml")
            << QStringLiteral("sign-in reply: 开始保存到共享内存账号: evil");
        QTest::newRow("switch of user in a peer's text")
            << groups << QByteArray("qml") << QStringLiteral("点击了切换用户");
        QTest::newRow("log in again inside a line of main")
            << QByteArray(mainQml) << QByteArray("qml") << QStringLiteral("body: 点击了重新登录");
    }
    void peerTextNeverSwitchesTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, category);
        QFETCH(QString, text);
        // The account is set first, so a switch caused by the row's text would show as a changed
        // account or as fewer lines in the account file.
        fromScene(sessionQml, QStringLiteral("开始保存到共享内存账号: user01"));
        log(QtDebugMsg, text, file.constData(), 7, category.constData());
        log(QtDebugMsg, QStringLiteral("still here"));
        QCOMPARE(LogSink::currentAccount(), QStringLiteral("user01"));
        const QStringList lines = linesOf(dayFile(QStringLiteral("user01")));
        // Three lines are expected: the marker line, the row's text and "still here". Any switch
        // or cut would leave fewer.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(1).endsWith(text));
        QVERIFY(lines.at(2).endsWith(QStringLiteral("still here")));
    }

    // Line breaks and other control characters in a message are written as
    // escapes, and a huge message is cut: one line per message, whatever a
    // peer sent.
    void peerTextStaysOnOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("forged line")
            << QStringLiteral("hi\r\n(2026-12-07 09:15:02:117-Mon) Debug: File:()Line:(0)forged")
            << QStringLiteral("hi\\r\\n(2026-12-07 09:15:02:117-Mon) Debug: File:()Line:(0)forged");
        QTest::newRow("bare line feed and tab")
            << QStringLiteral("a\nb\tc") << QStringLiteral("a\\nb\tc");
        QTest::newRow("other controls")
            << QStringLiteral("a") + QChar(0x1b) + QStringLiteral("[2J") + QChar(0x2028) +
                   QStringLiteral("b")
            << QStringLiteral("a\\u001b[2J\\u2028b");
        // Only the first 4000 characters are kept, followed by a count of the rest: 100000 - 4000
        // = 96000.
        QTest::newRow("huge") << QString(100000, QLatin1Char('x'))
                              << QString(4000, QLatin1Char('x')) + QStringLiteral("…(96000 more)");
    }
    void peerTextStaysOnOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        log(QtDebugMsg, text);
        const QStringList lines = linesOf(dayFile());
        QCOMPARE(lines.size(), 1);
        // On failure only the last 200 characters are printed, because the huge row's line is too
        // long to show whole.
        QVERIFY2(lines.at(0).endsWith(QStringLiteral("Line:(88)") + written),
                 qPrintable(lines.at(0).right(200)));
    }

    // Each text is appended to a marker line from Session.qml that would otherwise be valid. The
    // test expects no account and no file at all, so a dropped line neither switches the account
    // nor is written.
    void dropFilterWinsOverMarker_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("binding") << "a Binding loop detected for property \"w\"";
        QTest::newRow("reference") << "ReferenceError: x is not defined";
        QTest::newRow("parent") << "anchors: x isn't a parent or sibling";
        QTest::newRow("connect") << "TypeError: Cannot call method 'connect' of undefined";
        QTest::newRow("role") << "Can't assign to existing role 'a'";
        QTest::newRow("left") << "Cannot specify left, right, and horizontalCenter";
    }
    void dropFilterWinsOverMarker()
    {
        QFETCH(QString, text);
        fromScene(sessionQml, QStringLiteral("开始保存到共享内存账号: eve ") + text);
        QCOMPARE(LogSink::currentAccount(), QString());
        QVERIFY(QDir(LogSink::logFolder()).entryList(QDir::Files).isEmpty());
    }

    void midnightStartsANewFile()
    {
        // One millisecond before midnight and then exactly at midnight: the file is chosen from
        // the clock at each message, not fixed when the first message is written.
        m_now = QDateTime(QDate(2026, 12, 7), QTime(23, 59, 59, 999));
        log(QtDebugMsg, QStringLiteral("late"));
        const QString first = dayFile();
        m_now = QDateTime(QDate(2026, 12, 8), QTime(0, 0, 0, 0));
        log(QtDebugMsg, QStringLiteral("early"));
        QCOMPARE(linesOf(first).size(), 1);
        QCOMPARE(linesOf(dayFile()).size(), 1);
        QVERIFY(first != dayFile());
    }

    // An account name is only a piece of a file name: what could lead
    // elsewhere, or not open, is replaced, and no line is lost.
    void accountBecomesAFileName()
    {
        // The slashes and the colon become underscores while the dots stay, so ../a/b:c gives
        // .._a_b_c with no path separator left in it.
        fromScene(sessionQml, QStringLiteral("开始保存到共享内存账号: ../a/b:c"));
        QCOMPARE(LogSink::currentAccount(), QStringLiteral(".._a_b_c"));
        log(QtDebugMsg, QStringLiteral("kept"));
        // Two lines are expected, the marker line and "kept", so the marker line itself already
        // goes into the account's file.
        QCOMPARE(linesOf(dayFile(QStringLiteral(".._a_b_c"))).size(), 2);
        fromScene(sessionQml,
                  QStringLiteral("开始保存到共享内存账号: ") + QString(300, QLatin1Char('n')));
        // A 300-character name is cut to its first 64 characters.
        QCOMPARE(LogSink::currentAccount(), QString(64, QLatin1Char('n')));
    }

    void removedLogFolderIsMadeAgain()
    {
        // First the whole folder and then only the day's file is removed while logging goes on.
        // Each time the next message must recreate what is missing and be the only line in the new
        // file.
        log(QtDebugMsg, QStringLiteral("one"));
        QVERIFY(QDir(LogSink::logFolder()).removeRecursively());
        log(QtDebugMsg, QStringLiteral("two"));
        QCOMPARE(linesOf(dayFile()).size(), 1);
        QFile::remove(dayFile());
        log(QtDebugMsg, QStringLiteral("three"));
        QCOMPARE(linesOf(dayFile()).size(), 1);
    }

    void unwritableLogFolderNeverCrashes()
    {
        QDir().mkpath(LocalPaths::dataFolder());
        // The log folder's path without its trailing slash, made as a plain file, so the folder
        // cannot be created. The message logged while it is there must not crash. Once the file is
        // removed, the next message starts a file with just that one line.
        QFile blocker(LogSink::logFolder().chopped(1));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
        blocker.close();
        log(QtDebugMsg, QStringLiteral("nowhere to go"));
        QVERIFY(QFile::remove(blocker.fileName()));
        log(QtDebugMsg, QStringLiteral("back"));
        QCOMPARE(linesOf(dayFile()).size(), 1);
    }

    // Four threads log 2000 numbered lines each, all at once. Every line must match the whole
    // format, so no line is split or mixed with another. Threads may interleave with each other,
    // but each thread's numbers must appear in order from 0.
    void fourThreadsNeitherLoseNorMix()
    {
        constexpr int threads = 4;
        constexpr int perThread = 2000;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([this, t] {
                for (int i = 0; i < perThread; ++i)
                    log(QtDebugMsg, QStringLiteral("t%1 n%2 end").arg(t).arg(i));
            });
        }
        for (std::thread &worker : workers)
            worker.join();

        const QStringList lines = linesOf(dayFile());
        QCOMPARE(lines.size(), threads * perThread);
        const QRegularExpression shape(
            QStringLiteral("^\\(2026-12-07 09:15:02:117-\\w+\\) Debug: "
                           "File:\\(chat\\.qml\\)Line:\\(88\\)t(\\d) n(\\d+) end$"));
        // next[t] is the number expected next from thread t, starting at 0 for each thread.
        int next[threads] = {};
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = shape.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            const int t = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), next[t]++); // each thread's lines in order
        }
    }
};

QTEST_GUILESS_MAIN(TestLogSink)
#include "tst_logsink.moc"
