// Plays one voice clip at a time on a thread of its own, through an audio
// output it owns, and reports the end of every clip it was given exactly once.
// The connection to the sound server all outputs share is made first, on the
// "voice audio" thread: a server that does not answer leaves the window alone
// and fails the clip after a few seconds.
#pragma once

#include "local/audio/audioparts.h"

#include <QAudio>
#include <QString>
#include <QThread>
#include <QTimer>

class PlayVoice : public QThread
{
    Q_OBJECT
public:
    explicit PlayVoice(QObject *parent = nullptr);
    ~PlayVoice() override;

    static PlayVoice *getInstance();

    // Plays the clip at `path`; a clip still playing is stopped first.
    void play(const QString &path);
    // Ends the clip being played; its end is still reported.
    void stop();
    // Ends the clip being played and the one waiting, each reported.
    void stopAll();

signals:
    void playFinished();
    void playFailed(const QString &strReason);

public slots:
    void finishedPlaying(QAudio::State state);

protected:
    void run() override;

private:
    void startNext();
    void onSoundSystemConnected();
    void onConnectTimeout();

    // Written on the GUI thread only while the thread is not running.
    QString m_clipName;
    // Clips asked for while one plays; the last one wins, the others end at once.
    QString m_pendingClip;
    bool m_hasPending = false;
    bool m_audioConnected = false; // GUI thread only
    bool m_connecting = false;     // asked on the audio thread, not yet done
    QTimer m_connectLimit;

    // Touched on the player thread only.
    AudioParts::Output *m_output = nullptr;
    bool m_finishReported = false;
};
