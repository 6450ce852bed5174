// Lines per second through the log sink, 4 threads writing 200,000 messages,
// beside a reference that opens, appends, flushes and closes per line under
// one lock. Checks afterwards that no line was lost or interleaved.
#include "shell/logsink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Four writers share the messages, 50,000 each; checkLines expects exactly messageCount lines, so
// messageCount must divide evenly by threadCount or the check reports a loss.
constexpr int threadCount = 4;
constexpr int messageCount = 200000;

// Starts every writer thread, each calling write with its own thread number and message numbers
// counting up from 0, then joins them all and divides the total by the elapsed seconds. The write
// callable is shared by reference, so it must be callable from several threads at the same time.
template <class Write> double linesPerSecond(Write write)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t, &write] {
            for (int i = 0; i < messageCount / threadCount; ++i)
                write(QStringLiteral("thread %1 message %2 of the benchmark").arg(t).arg(i));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Example: 200,000 lines in 500,000,000 ns, which is 0.5 s, give 400,000 lines per second.
    return messageCount / (timer.nsecsElapsed() / 1e9);
}

// Returns true only if every line ends in CRLF, matches the prefix and the fixed message text, and
// carries the next number for its thread, and if the count comes to messageCount. A lost, split,
// merged or reordered line therefore makes it false.
bool checkLines(const QString &path, const QString &prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QRegularExpression shape(prefix +
                                   QStringLiteral("thread (\\d) message (\\d+) of the benchmark$"));
    int next[threadCount] = {};
    int lines = 0;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        if (!line.endsWith(QStringLiteral("\r\n")))
            return false;
        line.chop(2);
        const QRegularExpressionMatch match = shape.match(line);
        // next holds, for each thread number, the message number expected next. A line from thread
        // 2 with message 7 passes only when next[2] is 7, and next[2] then becomes 8.
        if (!match.hasMatch() || match.captured(2).toInt() != next[match.captured(1).toInt()]++)
            return false;
        ++lines;
    }
    return lines == messageCount;
}

} // namespace

int main(int argc, char **argv)
{
    // HOME and the config folder are pointed into the temporary directory before QCoreApplication
    // is made, so files written under them stay inside it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QCoreApplication app(argc, argv);
    QDir().mkpath(home.path() + QStringLiteral("/Documents/morvane_kiv"));

    // Reference: the same lines, one open/append/flush/close per message.
    const QMessageLogContext context("bench.cpp", 1, "main", "default");
    const QString referencePath = home.path() + QStringLiteral("/reference.txt");
    std::mutex referenceLock;
    // The reference holds one lock around each whole open, write and flush, and QFile closes the
    // file when it leaves scope. Lines from different threads therefore cannot interleave.
    const double reference = linesPerSecond([&](const QString &text) {
        std::lock_guard<std::mutex> lock(referenceLock);
        QFile file(referencePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(
                LogSink::formatLine(QtDebugMsg, context, text, QDateTime::currentDateTime()));
            file.flush();
        }
    });

    const double sink = linesPerSecond(
        [&](const QString &text) { LogSink::outputMessage(QtDebugMsg, context, text); });

    // The sink's file is looked up in logFolder(), under today's date in the form yyyy-MM-dd.txt.
    const QString sinkFile = LogSink::logFolder() +
                             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                             QStringLiteral(".txt");
    // Matches the head that formatLine writes: a bracketed timestamp with milliseconds, then a
    // non-space field after the dash, the Debug level, and the file and line taken from context.
    const QString linePrefix =
        QStringLiteral("^\\(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}-\\S+\\) Debug: "
                       "File:\\(bench\\.cpp\\)Line:\\(1\\)");
    const bool referenceIntact = checkLines(referencePath, linePrefix);
    const bool sinkIntact = checkLines(sinkFile, linePrefix);

    std::printf("log sink, %d messages from %d threads\n", messageCount, threadCount);
    std::printf("  reference (open/append/flush/close per line): %10.0f lines/s\n", reference);
    std::printf("  log sink:                                     %10.0f lines/s\n", sink);
    std::printf("  ratio sink/reference: %.2f\n", sink / reference);
    std::printf("  every line present, whole and in order: reference %s, sink %s\n",
                referenceIntact ? "yes" : "NO", sinkIntact ? "yes" : "NO");
    // The exit status is 0 only when both files pass checkLines; throughput alone never fails the
    // run.
    return referenceIntact && sinkIntact ? 0 : 1;
}
