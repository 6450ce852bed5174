// The scene's voice messages: records a clip into this month's voice cache
// folder, keeps or discards it, and hands clips to the player. The recorder
// itself runs on the "voice audio" thread: a sound server that stops
// answering blocks that thread, never the window.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class VoiceRecorder;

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
    void onRecordStarted(int id);
    void onNoInput(int id);
    void onRecorderFailed(int id, int error, const QString &text);
    void onStopped(int id);
    void onStartTimeout();
    void fail(const QString &logText, const QString &reason);
    // Waits, briefly and without user input, for the recorder to finish
    // recording `id`'s file; false when it did not.
    bool finishRecording(int id);
    // Runs the events, without user input, until `done` after a report of the
    // recorder's, or `timeoutMs`; what `done` says then.
    bool waitForRecorder(const std::function<bool()> &done, int timeoutMs);
    void removeClip(const QString &path);

    VoiceRecorder *m_recorder = nullptr; // made at the first recording
    QString m_audioInput;
    QString m_clipPath;
    int m_lastId = 0;
    int m_current = -1;            // the recording started and not yet stopped
    bool m_taken = false;          // ... and the recorder has taken it
    int m_waitingStop = -1;        // finishRecording waits for this one
    bool m_stopped = false;        // ... and it has stopped
    QHash<int, QString> m_givenUp; // recordings whose clip goes once they stop
    QTimer m_startLimit;
    bool m_failed = false; // the current recording is lost
};
