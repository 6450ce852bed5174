// A PulseAudio daemon of the test's own: private runtime, state and home
// folders, started as a child of the test and stopped by `pactl exit` or its
// PID. Its default input plays a steady sine tone, and what is played to its
// default output can be recorded back from that output's monitor. Once
// started, this process and every program it starts use it.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class PulseServer
{
public:
    static constexpr int sampleRate = 44100; // of the tone and of every recording made here

    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Starts the daemon with a tone of `toneHz` on its input and waits until
    // both its input and its output's monitor deliver sound.
    bool start(int toneHz = 440);
    void stop();
    void pause();  // SIGSTOP: connections stay open but nothing is answered
    void resume(); // SIGCONT
    bool isRunning() const { return m_pid > 0; }
    QString address() const;        // "unix:<runtime>/native"
    static QString outputMonitor(); // the source that hears the default output
    QString log() const;

    // Mutes or unmutes the default input: muted, it delivers zeros.
    bool setInputMuted(bool muted) const;

    // `ms` of the default input, as parec hears it: mono 16-bit samples.
    QByteArray recordInput(int ms) const;

    // Records the default output's monitor from now until takeOutput().
    bool startOutputCapture();
    QByteArray takeOutput(); // mono 16-bit samples

private:
    bool waitUntilReady();
    QByteArray record(const QString &source, int ms) const;
    QProcessEnvironment clientEnvironment() const;

    std::unique_ptr<QTemporaryDir> m_folder;
    qint64 m_pid = 0;
    QProcess m_capture;
};
