/*
 * Keeps an atomic count of keep-alive pings still awaiting answers, lowered by each pong event.
 */
#include "im/hearteventhandler.h"

#include <gloox/event.h>

HeartEventHandler::HeartEventHandler(QObject *parent) : QObject(parent) {}

void HeartEventHandler::increaceHeartBeatCount()
{
    m_pendingPings.fetch_add(1);
}

void HeartEventHandler::decreaceHeartBeatCount()
{
    int current = m_pendingPings.load();
    // The compare-exchange retries until it lowers the count or finds it at zero, so a pong after
    // a reset leaves 0.
    while (current > 0 && !m_pendingPings.compare_exchange_weak(current, current - 1)) {
    }
}

int HeartEventHandler::pendingPings() const
{
    return m_pendingPings.load();
}

void HeartEventHandler::resetPendingPings()
{
    m_pendingPings.store(0);
}

void HeartEventHandler::handleEvent(const gloox::Event &event)
{
    if (event.eventType() == gloox::Event::PingPong)
        decreaceHeartBeatCount();
}
