#include "fakeprogram.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {
QString recordPath(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name + QStringLiteral(".args");
}
} // namespace

bool FakeProgram::install(const QString &folder, const QString &name, int exitStatus)
{
    // NUL-separated, so empty arguments and line breaks survive; written
    // aside and moved, so a reader never sees half a record.
    const QByteArray script = "#!/bin/sh\n"
                              "out=\"$0.args\"\n"
                              "for a in \"$@\"; do printf '%s\\000' \"$a\"; done > \"$out.part\"\n"
                              "mv \"$out.part\" \"$out\"\n"
                              "exit " +
                              QByteArray::number(exitStatus) + "\n";
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(script) != script.size())
        return false;
    file.close();
    QFile::remove(recordPath(folder, name));
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
}

void FakeProgram::putFirstOnPath(const QString &folder)
{
    qputenv("PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
}

bool FakeProgram::wasStarted(const QString &folder, const QString &name)
{
    return QFile::exists(recordPath(folder, name));
}

bool FakeProgram::takeArguments(const QString &folder, const QString &name, QStringList *arguments,
                                int timeoutMs)
{
    const QString path = recordPath(folder, name);
    const QDeadlineTimer deadline(timeoutMs);
    while (!QFile::exists(path)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    QFile record(path);
    if (!record.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = record.readAll();
    record.remove();
    arguments->clear();
    for (const QByteArray &piece : bytes.split('\0'))
        arguments->append(QString::fromUtf8(piece));
    arguments->removeLast(); // the piece after the last separator
    return true;
}
