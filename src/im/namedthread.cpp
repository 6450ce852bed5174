#include "im/namedthread.h"

NamedThread::NamedThread(const QString &name, std::function<void()> body, QObject *parent)
    : QThread(parent), m_body(std::move(body))
{
    setObjectName(name); // Qt gives the system thread this name when it starts
}

void NamedThread::startAgain()
{
    wait();
    start();
}

void NamedThread::run()
{
    m_body();
}
