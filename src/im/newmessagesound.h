// The new-message sound of the chat objects. The switch IM/newmsgSound is read
// once, when the object is built; play() may be called from any thread and
// starts the sound on the object's own thread.
#pragma once

#include "local/audio/audioparts.h"

#include <QObject>
#include <QString>

#include <atomic>

class NewMessageSound : public QObject
{
    Q_OBJECT
public:
    explicit NewMessageSound(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    // Plays a file of the application's sound folder ("msg1.wav"); false when switched off.
    bool play(const QString &fileName);
    int timesStarted() const { return m_started.load(); }

signals:
    void started(const QString &fileName);

private:
    void start(const QString &fileName);

    const bool m_enabled;
    std::atomic<int> m_started{0};
    // One sound for a burst of messages: a start on its way takes the later
    // calls along instead of queueing one each.
    std::atomic<bool> m_startQueued{false};
    // Made at the first sound: a silent object never opens audio.
    AudioParts::Sound *m_effect = nullptr;
};
