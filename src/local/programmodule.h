// A module of the program's own ("name.so" beside the executable), loaded on
// first use so that what it links costs a start nothing.
#pragma once

#include <QObject>
#include <QString>

class ProgramModule
{
public:
    // The module's instance, kept loaded until the exit (its threads may
    // outlive any point where unloading would be safe); null when it cannot
    // be loaded: logged, and why in `error`.
    static QObject *load(const QString &fileName, QString *error);

    // The module that implements `Interface`, loaded by the first call (on
    // the GUI thread) and the same for every later one, as is the reason it
    // could not be loaded, in `error` when given.
    template <typename Interface>
    static Interface *instance(const QString &fileName, QString *error)
    {
        static QString loadError;
        static Interface *const loaded = qobject_cast<Interface *>(load(fileName, &loadError));
        if (error)
            *error = loadError;
        return loaded;
    }
};
