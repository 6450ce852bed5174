// An X server of the test's own (Xvfb on a free display), for a program that
// must meet a display unlike the one the tests run on, e.g. one without GLX.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // extraArguments go to Xvfb as they are ("-extension", "GLX").
    bool start(const QStringList &extraArguments = {});
    void stop();
    // Starts it and makes it this process's display (DISPLAY, Qt on xcb);
    // call before the application object exists.
    bool startAsOwnDisplay();

    QString display() const { return m_display; } // ":N"

private:
    QProcess m_process;
    QString m_display;
};
