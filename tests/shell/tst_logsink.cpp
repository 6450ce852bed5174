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

class TestLogSink : public QObject
{
    Q_OBJECT

    QDateTime m_now;

    void log(QtMsgType type, const QString &text, const char *file = "chat.qml", int line = 88)
    {
        QMessageLogContext context(file, line, "f", "default");
        LogSink::outputMessage(type, context, text);
    }
    QString dayFile(const QString &suffix = QString()) const
    {
        return LogSink::logFolder() + m_now.date().toString(QStringLiteral("yyyy-MM-dd")) + suffix +
               QStringLiteral(".txt");
    }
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
        m_now = QDateTime(QDate(2026, 12, 7), QTime(9, 15, 2, 117));
        LogSink::setClock([this] { return m_now; });
        QDir(LogSink::logFolder()).removeRecursively();
        log(QtDebugMsg, QStringLiteral("点击了重新登录")); // back to the date-only file
        QDir(LogSink::logFolder()).removeRecursively();
    }

    void logFolderIsInTheDataFolder()
    {
        QCOMPARE(LogSink::logFolder(), LocalPaths::dataFolder() + QStringLiteral("/log/"));
    }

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

    void accountMarkers()
    {
        log(QtDebugMsg, QStringLiteral("before"));
        log(QtDebugMsg, QStringLiteral("开始保存到共享内存账号: user01"));
        QCOMPARE(LogSink::currentAccount(), QStringLiteral("user01"));
        log(QtDebugMsg, QStringLiteral("signed in"));
        log(QtDebugMsg, QStringLiteral("点击了切换用户"));
        log(QtDebugMsg, QStringLiteral("after switch"));

        QCOMPARE(linesOf(dayFile()).size(), 3);
        const QStringList accountLines = linesOf(dayFile(QStringLiteral("user01")));
        QCOMPARE(accountLines.size(), 2);
        QVERIFY(accountLines.at(0).endsWith(QStringLiteral("开始保存到共享内存账号: user01")));
        QVERIFY(accountLines.at(1).endsWith(QStringLiteral("signed in")));
    }

    void markerAfterTheStartCutsThirteenCharacters()
    {
        log(QtDebugMsg, QStringLiteral("qml: 12345678开始保存到共享内存账号: bob"));
        QCOMPARE(LogSink::currentAccount(), QStringLiteral("开始保存到共享内存账号: bob"));
        log(QtDebugMsg, QStringLiteral("点击了重新登录"));
        QCOMPARE(LogSink::currentAccount(), QString());
    }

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
        log(QtWarningMsg, text + QStringLiteral(" 开始保存到共享内存账号: eve"));
        QCOMPARE(LogSink::currentAccount(), QString());
        QVERIFY(!QFile::exists(dayFile()));
        QVERIFY(!QFile::exists(dayFile(QStringLiteral("eve"))));
    }

    void midnightStartsANewFile()
    {
        m_now = QDateTime(QDate(2026, 12, 7), QTime(23, 59, 59, 999));
        log(QtDebugMsg, QStringLiteral("late"));
        const QString first = dayFile();
        m_now = QDateTime(QDate(2026, 12, 8), QTime(0, 0, 0, 0));
        log(QtDebugMsg, QStringLiteral("early"));
        QCOMPARE(linesOf(first).size(), 1);
        QCOMPARE(linesOf(dayFile()).size(), 1);
        QVERIFY(first != dayFile());
    }

    void unopenableFileLosesThatMessageOnly()
    {
        // An account with a slash names a file in a folder that does not exist.
        log(QtDebugMsg, QStringLiteral("开始保存到共享内存账号: a/b"));
        log(QtDebugMsg, QStringLiteral("lost too"));
        log(QtDebugMsg, QStringLiteral("点击了重新登录"));
        log(QtDebugMsg, QStringLiteral("kept"));
        const QStringList lines = linesOf(dayFile());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).endsWith(QStringLiteral("kept")));
    }

    void removedLogFolderIsMadeAgain()
    {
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
        QFile blocker(LogSink::logFolder().chopped(1));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
        blocker.close();
        log(QtDebugMsg, QStringLiteral("nowhere to go"));
        QVERIFY(QFile::remove(blocker.fileName()));
        log(QtDebugMsg, QStringLiteral("back"));
        QCOMPARE(linesOf(dayFile()).size(), 1);
    }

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
