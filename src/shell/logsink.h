// The process's Qt message handler: one line per message in a daily log file
// per signed-in account, each line on disk before the handler returns.
#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>

class LogSink
{
public:
    static void outputMessage(QtMsgType type, const QMessageLogContext &context,
                              const QString &msg);

    // One log line, "\r\n" included, in the locale's encoding.
    static QByteArray formatLine(QtMsgType type, const QMessageLogContext &context,
                                 const QString &msg, const QDateTime &now);

    // The account suffix of the current log file name.
    static QString currentAccount();

    // Tests inject the clock to cross midnight; an empty function restores the real one.
    static void setClock(std::function<QDateTime()> clock);

    // The folder logs go to, fixed at the first message of the process.
    static QString logFolder();
};
