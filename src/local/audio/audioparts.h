// The program's sound: short sounds, media files, voice recording and the
// output of voice clips. Qt Multimedia plays and records them, in the module
// "kivaudio.so" beside the executable, which AudioModule loads with the first
// sound: the media framework, the sound server's libraries and the codecs
// they bring cost a start nothing. Every part is made and used on one thread;
// the Qt objects behind the sound, the player and the recorder are children
// of the owner they are made for.
#pragma once

#include <QAudio>
#include <QString>
#include <QtPlugin>

#include <functional>

class QIODevice;
class QObject;
class QUrl;

// Linear PCM, little-endian: 8-bit samples unsigned, 16-bit signed.
struct PcmFormat
{
    int sampleRate = 0;
    int channels = 0;
    int sampleBits = 0;

    int bytesPerFrame() const { return channels * sampleBits / 8; }
};

class AudioParts
{
public:
    // A short sound file, played once at full volume (QSoundEffect).
    class Sound
    {
    public:
        virtual ~Sound() = default;
        virtual void play(const QString &path) = 0;
    };

    // Media files and streams (QMediaPlayer): a new one replaces the last;
    // stop() also lets go of the file.
    class Player
    {
    public:
        virtual ~Player() = default;
        virtual void play(const QUrl &media) = 0;
        virtual void stop() = 0;
    };

    // Voice clips into WAVE files (QAudioRecorder). Deleting it ends it.
    class Recorder
    {
    public:
        virtual ~Recorder() = default;
        // The platform's name of the input; empty for its default.
        virtual void setInput(const QString &input) = 0;
        virtual bool hasInputs() const = 0;
        // Writes the clip to exactly this path.
        virtual void record(const QString &path) = 0;
        virtual void stop() = 0;
        // Starting, recording, or still writing the end of the file.
        virtual bool isBusy() const = 0;
        virtual QString errorString() const = 0;

        std::function<void(int error)> errorOccurred;
        std::function<void(qint64 ms)> durationChanged; // while recording
        std::function<void()> statusChanged;
    };

    // One clip to the default output (QAudioOutput).
    class Output
    {
    public:
        virtual ~Output() = default;
        // Plays `samples` (open for reading) to their end; false when the
        // output refuses them, and why in `error`.
        virtual bool start(QIODevice *samples, QString *error) = 0;
        virtual void stop() = 0;

        std::function<void(QAudio::State)> stateChanged;
    };

    virtual ~AudioParts() = default;

    // Connects to the sound system from the calling thread, for as long as
    // the program runs (a player thread's connection would end with it).
    virtual void connectSoundSystem() = 0;
    virtual Sound *sound(QObject *owner) = 0;
    virtual Player *player(QObject *owner) = 0;
    // Records `format` (raw samples in a WAVE container), telling its
    // duration every `notifyMs`.
    virtual Recorder *recorder(QObject *owner, const PcmFormat &format, int notifyMs) = 0;
    // Null when there is no output or it cannot play `format`; why in `error`.
    // Owned by the caller.
    virtual Output *output(const PcmFormat &format, QString *error) = 0;
};

#define AudioParts_iid "com.morvane.kiv.AudioParts/1"
Q_DECLARE_INTERFACE(AudioParts, AudioParts_iid)
