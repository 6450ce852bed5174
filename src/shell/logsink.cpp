#include "shell/logsink.h"

#include "local/localpaths.h"
#include "local/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextCodec>

#include <mutex>

namespace {

// Noisy QML engine warnings that never reach the log.
const char *const droppedTexts[] = {
    "Binding loop detected for property", "ReferenceError",
    "isn't a parent or sibling",          "Cannot call method 'connect' of undefined",
    "Can't assign to existing role",      "Cannot specify left",
};

// Marker messages the scene logs when an account signs in or leaves. Each is
// honoured only as the whole start of a message the scene logs from the one
// file that writes it, so no text that came from a peer or a server, wherever
// it is logged, switches the log file.
const QString accountMarker = QStringLiteral("开始保存到共享内存账号:");
const QString switchUserMarker = QStringLiteral("点击了切换用户");
const QString reloginMarker = QStringLiteral("点击了重新登录");
constexpr int accountMarkerCut = 13; // the marker and the separator after it
const char accountMarkerSource[] = "/components/Session.qml";
const char leaveMarkerSource[] = "/main.qml";
constexpr int accountLimit = 64;
// Longer messages are cut: a peer's text must not make lines of megabytes.
constexpr int messageLimit = 4000;

bool fromScene(const QMessageLogContext &context, const char *source)
{
    return context.category && qstrcmp(context.category, "qml") == 0 && context.file &&
           QByteArray(context.file).endsWith(source);
}

// The account as a piece of a file name: what could lead elsewhere or fail
// to open becomes "_".
QString accountSuffix(const QString &account)
{
    QString suffix = account.left(accountLimit);
    for (QChar &c : suffix) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
              c == QLatin1Char('.')))
            c = QLatin1Char('_');
    }
    return suffix;
}

// One line per message: line breaks and other control characters are
// written as escapes, so no text forges a line of its own.
bool needsEscape(ushort u)
{
    return (u < 0x20 && u != '\t') || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029;
}

void appendEscaped(QString &line, const QString &msg)
{
    int shown = qMin(msg.size(), messageLimit);
    if (shown < msg.size() && msg.at(shown - 1).isHighSurrogate())
        --shown;
    int plain = 0; // start of the run not yet appended
    for (int i = 0; i < shown; ++i) {
        const ushort u = msg.at(i).unicode();
        if (!needsEscape(u))
            continue;
        line += msg.midRef(plain, i - plain);
        if (u == '\n')
            line += QStringLiteral("\\n");
        else if (u == '\r')
            line += QStringLiteral("\\r");
        else
            line += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        plain = i + 1;
    }
    line += msg.midRef(plain, shown - plain);
    if (shown < msg.size())
        line += QStringLiteral("…(%1 more)").arg(msg.size() - shown);
}

struct SinkState
{
    // std::mutex rather than QMutex so ThreadSanitizer sees the lock.
    std::mutex mutex;
    QString user;
    QFile file; // kept open while date and account stay the same
    std::function<QDateTime()> clock;
};

SinkState &state()
{
    static SinkState *s = new SinkState; // never destroyed: messages may come during exit
    return *s;
}

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug:");
    case QtWarningMsg:
        return QStringLiteral("Warning:");
    case QtCriticalMsg:
        return QStringLiteral("Critical:");
    case QtFatalMsg:
        return QStringLiteral("Fatal:");
    case QtInfoMsg:
        break;
    }
    return QString();
}

} // namespace

QString LogSink::logFolder()
{
    // A function-local static: fixed once, safely, whichever thread logs first.
    static const QString folder = LocalPaths::logFolder();
    return folder;
}

QString LogSink::currentAccount()
{
    SinkState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.user;
}

void LogSink::setClock(std::function<QDateTime()> clock)
{
    SinkState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = std::move(clock);
}

QByteArray LogSink::formatLine(QtMsgType type, const QMessageLogContext &context,
                               const QString &msg, const QDateTime &now)
{
    // Built by hand: QDateTime::toString with a format is the slowest step by far.
    static thread_local QDate dayOfName;
    static thread_local QString dayName;
    const QDate date = now.date();
    const QTime time = now.time();
    if (date != dayOfName) {
        dayOfName = date;
        dayName = QLocale::system().dayName(date.dayOfWeek(), QLocale::ShortFormat);
    }
    const QChar zero(QLatin1Char('0'));
    QString line;
    line.reserve(msg.size() + 96);
    line += QLatin1Char('(');
    line += QStringLiteral("%1-%2-%3 %4:%5:%6:%7-")
                .arg(date.year(), 4, 10, zero)
                .arg(date.month(), 2, 10, zero)
                .arg(date.day(), 2, 10, zero)
                .arg(time.hour(), 2, 10, zero)
                .arg(time.minute(), 2, 10, zero)
                .arg(time.second(), 2, 10, zero)
                .arg(time.msec(), 3, 10, zero);
    line += dayName;
    line += QStringLiteral(") ");
    line += levelWord(type);
    line += QStringLiteral(" File:(");
    line += QString::fromUtf8(context.file ? context.file : "");
    line += QStringLiteral(")Line:(");
    line += QString::number(context.line);
    line += QLatin1Char(')');
    appendEscaped(line, msg);
    line += QStringLiteral("\r\n");
    return QTextCodec::codecForLocale()->fromUnicode(line);
}

void LogSink::outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    for (const char *dropped : droppedTexts) {
        if (msg.contains(QLatin1String(dropped)))
            return;
    }

    SinkState &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);

    if (msg.startsWith(accountMarker) && fromScene(context, accountMarkerSource))
        s.user = accountSuffix(msg.mid(accountMarkerCut));
    else if ((msg == switchUserMarker || msg == reloginMarker) &&
             fromScene(context, leaveMarkerSource))
        s.user.clear();

    const QDateTime now = s.clock ? s.clock() : QDateTime::currentDateTime();

    const QString folder = logFolder();
    const QString fileName =
        folder + now.date().toString(Qt::ISODate) + s.user + QStringLiteral(".txt");
    // A file removed behind our back would swallow every later line.
    if (s.file.isOpen() && (s.file.fileName() != fileName || !QFileInfo::exists(fileName)))
        s.file.close();
    if (!s.file.isOpen()) {
        if (!QFileInfo::exists(folder))
            PrivateFolder::make(folder);
        s.file.setFileName(fileName);
        if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append))
            return; // this message is lost; the next one tries again
        PrivateFolder::restrictFile(fileName);
    }

    const QByteArray bytes = formatLine(type, context, msg, now);
    if (s.file.write(bytes) != bytes.size() || !s.file.flush())
        s.file.close(); // reopen at the next message
}
