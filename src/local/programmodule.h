// A module of the program's own ("name.so" beside the executable), loaded on
// first use so that what it links costs a start nothing.
#pragma once

#include <QString>

class QObject;

class ProgramModule
{
public:
    // The module's instance, kept loaded until the exit (its threads may
    // outlive any point where unloading would be safe); null when it cannot
    // be loaded: logged, and why in `error`.
    static QObject *load(const QString &fileName, QString *error);
};
