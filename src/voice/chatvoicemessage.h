// The scene's voice messages: records a clip into this month's voice cache
// folder, keeps or discards it, and hands clips to the player.
#pragma once

#include "local/audio/audioparts.h"

#include <QObject>
#include <QString>

class ChatVoiceMessage : public QObject
{
    Q_OBJECT
public:
    explicit ChatVoiceMessage(QObject *parent = nullptr);

    static ChatVoiceMessage *getInstance();

    Q_INVOKABLE void startRecorder(const QString &strTime);
    Q_INVOKABLE QString stopRecorder(bool isSender);
    Q_INVOKABLE void playVoice(const QString &strVoiceName);
    // Stops the clip playing and drops any waiting; each still ends with
    // its playVoiceFinished.
    Q_INVOKABLE void stopVoice();

    // The recorder's own name for the input it records from; empty means the
    // platform's default.
    void setAudioInput(const QString &input);

signals:
    void playVoiceFinished();
    // Something the user must know: the clip being recorded is lost, or a
    // clip cannot be played. One of a few fixed texts, which the scene
    // translates; the details are in the log.
    void sigVoiceError(const QString &strReason);
    // How much of the current clip is recorded, a few times a second.
    void sigRecordDuration(qlonglong iMilliseconds);

private:
    // False when the sound module cannot be loaded.
    bool makeRecorder();
    void onRecorderError(int error);
    void fail(const QString &logText, const QString &reason);
    // Waits, briefly and without user input, for the recorder to finish the
    // file; false when it did not.
    bool finishRecording();
    void removeClip(const QString &path);

    AudioParts::Recorder *m_recorder = nullptr; // made at the first recording
    QString m_audioInput;
    QString m_clipPath;
    bool m_failed = false;         // the current recording is lost
    bool m_recorderBroken = false; // the recorder reported an error
};
