// Counts the keep-alive pings still waiting for their answer; an answered
// ping (a pong) takes one off, an error reply counts as lost.
#pragma once

#include <QObject>
#include <gloox/eventhandler.h>

#include <atomic>

class HeartEventHandler : public QObject, public gloox::EventHandler
{
    Q_OBJECT
public:
    explicit HeartEventHandler(QObject *parent = nullptr);

    void increaceHeartBeatCount();
    void decreaceHeartBeatCount(); // never below zero
    int pendingPings() const;
    void resetPendingPings();

    void handleEvent(const gloox::Event &event) override;

private:
    // Raised by the keep-alive worker, lowered by the receive worker.
    std::atomic<int> m_pendingPings{0};
};
