// A copy of the real program whose scene is a test's driver: the driver is
// its "qml/main.qml", the real scene sits beside it under "qml/scene/", and
// its sounds and the modules asked for are the build's own. Drivers
// start from the type "Driver" (written beside them), which passes the
// tray's calls to the real scene they make and writes the "DRIVER ..." lines
// a test reads in the program's log.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class DrivenProgram
{
public:
    // The copy in `folder`, with `driverQml` as its scene and the build's
    // `modules` ("kivwebengine.so", ...); false when some file could not be
    // made.
    bool make(const QString &folder, const QByteArray &driverQml, const QStringList &modules = {});
    QString executable() const { return m_folder + QStringLiteral("/kiv"); }

    // What the program in `home` logged, every day's file in order.
    static QString logText(const QString &home);
    // The driver's lines in that log, "DRIVER" and what follows, one a line.
    static QString driverLines(const QString &home);

    static bool copyFolder(const QString &from, const QString &to);

private:
    QString m_folder;
};
