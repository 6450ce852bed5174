// Stand-ins for outside programs: a tiny script that records the arguments it
// was started with, so tests check a launch without running the real program.
#pragma once

#include <QString>
#include <QStringList>

class FakeProgram
{
public:
    // Writes the executable script folder/name; each start records its
    // arguments in folder/name + ".args" and ends with exitStatus.
    static bool install(const QString &folder, const QString &name, int exitStatus = 0);

    // Puts the folder first on PATH for this process and what it starts.
    static void putFirstOnPath(const QString &folder);

    // Whether the program has been started since install (or the last take).
    static bool wasStarted(const QString &folder, const QString &name);

    // The arguments of the last start, waiting up to timeoutMs for it to
    // happen (detached starts finish later); the record is consumed.
    static bool takeArguments(const QString &folder, const QString &name, QStringList *arguments,
                              int timeoutMs = 5000);
};
