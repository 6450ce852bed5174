// A long-lived thread with a name of its own, running one function; the
// system names it for debuggers and sanitizer reports. It can be started
// again once the function has returned.
#pragma once

#include <QThread>

#include <functional>

class NamedThread : public QThread
{
    Q_OBJECT
public:
    NamedThread(const QString &name, std::function<void()> body, QObject *parent = nullptr);

    // Starts the function, first waiting for the end of an earlier run that
    // has decided to return but not done so yet.
    void startAgain();

protected:
    void run() override;

private:
    const std::function<void()> m_body;
};
