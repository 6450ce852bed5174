// The thread ("voice audio") where the program talks to the sound server
// for voice clips: the recorder lives there, and the connection every clip
// output shares is made there. A sound server that stops answering blocks
// this thread, never the window; the GUI side gives up on it after a few
// seconds and the thread catches up once the server is back.
#pragma once

#include <QThread>

#include <functional>

class VoiceAudioThread : public QThread
{
    Q_OBJECT
public:
    // Started by the first call; it runs until the program quits.
    static VoiceAudioThread *instance();

    // Runs `task` on the thread, in the order given.
    void post(std::function<void()> task);

private:
    VoiceAudioThread();
    QObject *m_context = nullptr; // lives on the thread: what posted tasks run in
};
