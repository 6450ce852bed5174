#include "local/audio/qtaudioparts.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QAudioRecorder>
#include <QMediaObject>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

namespace {

QAudioFormat audioFormat(const PcmFormat &pcm)
{
    QAudioFormat format;
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setChannelCount(pcm.channels);
    format.setSampleRate(pcm.sampleRate);
    format.setSampleSize(pcm.sampleBits);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(pcm.sampleBits == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    return format;
}

// Each part is a child of its owner and holds its Qt object as its own child.
class QtSound : public QObject, public AudioParts::Sound
{
public:
    explicit QtSound(QObject *owner) : QObject(owner), m_effect(new QSoundEffect(this)) {}

    void play(const QString &path) override
    {
        m_effect->setSource(QUrl::fromLocalFile(path));
        m_effect->setVolume(1.0);
        m_effect->play();
    }

private:
    QSoundEffect *const m_effect;
};

class QtPlayer : public QObject, public AudioParts::Player
{
public:
    explicit QtPlayer(QObject *owner) : QObject(owner), m_player(new QMediaPlayer(this)) {}

    void play(const QUrl &media) override
    {
        m_player->setMedia(media);
        m_player->play();
    }

    void stop() override
    {
        m_player->stop();
        m_player->setMedia(QMediaContent());
    }

private:
    QMediaPlayer *const m_player;
};

class QtRecorder : public QObject, public AudioParts::Recorder
{
public:
    QtRecorder(QObject *owner, const PcmFormat &format, int notifyMs)
        : QObject(owner), m_recorder(new QAudioRecorder(this))
    {
        // GStreamer takes its own names: raw samples in a WAVE container give
        // a PCM .wav, where "audio/pcm" would fail and record nothing.
        QAudioEncoderSettings audio;
        audio.setCodec(QStringLiteral("audio/x-raw"));
        audio.setSampleRate(format.sampleRate);
        audio.setChannelCount(format.channels);
        audio.setQuality(QMultimedia::NormalQuality);
        m_recorder->setEncodingSettings(audio, QVideoEncoderSettings(),
                                        QStringLiteral("audio/x-wav"));
        if (QMediaObject *media = m_recorder->mediaObject())
            media->setNotifyInterval(notifyMs);
        connect(m_recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), this,
                [this](QMediaRecorder::Error error) {
                    if (errorOccurred)
                        errorOccurred(int(error));
                });
        connect(m_recorder, &QMediaRecorder::durationChanged, this, [this](qint64 ms) {
            if (durationChanged && m_recorder->state() == QMediaRecorder::RecordingState)
                durationChanged(ms);
        });
        connect(m_recorder, &QMediaRecorder::statusChanged, this, [this] {
            if (statusChanged)
                statusChanged();
        });
    }

    void setInput(const QString &input) override { m_recorder->setAudioInput(input); }
    bool hasInputs() const override { return !m_recorder->audioInputs().isEmpty(); }

    void record(const QString &path) override
    {
        m_recorder->setOutputLocation(QUrl::fromLocalFile(path));
        m_recorder->record();
    }

    void stop() override { m_recorder->stop(); }

    bool isBusy() const override
    {
        // The state turns to stopped at once; the status tells when the end
        // of the file has been written.
        const QMediaRecorder::Status status = m_recorder->status();
        return status == QMediaRecorder::StartingStatus ||
               status == QMediaRecorder::RecordingStatus ||
               status == QMediaRecorder::PausedStatus || status == QMediaRecorder::FinalizingStatus;
    }

    QString errorString() const override { return m_recorder->errorString(); }

private:
    QAudioRecorder *const m_recorder;
};

class QtOutput : public AudioParts::Output
{
public:
    QtOutput(const QAudioDeviceInfo &device, const QAudioFormat &format) : m_output(device, format)
    {
        QObject::connect(&m_output, &QAudioOutput::stateChanged, [this](QAudio::State state) {
            if (stateChanged)
                stateChanged(state);
        });
    }

    bool start(QIODevice *samples, QString *error) override
    {
        m_output.start(samples);
        if (m_output.error() == QAudio::NoError)
            return true;
        *error =
            QStringLiteral("the audio output refused the clip (%1)").arg(int(m_output.error()));
        return false;
    }

    void stop() override { m_output.stop(); }

private:
    QAudioOutput m_output;
};

} // namespace

void QtAudioParts::connectSoundSystem()
{
    QAudioDeviceInfo::defaultOutputDevice();
}

AudioParts::Sound *QtAudioParts::sound(QObject *owner)
{
    return new QtSound(owner);
}

AudioParts::Player *QtAudioParts::player(QObject *owner)
{
    return new QtPlayer(owner);
}

AudioParts::Recorder *QtAudioParts::recorder(QObject *owner, const PcmFormat &format, int notifyMs)
{
    return new QtRecorder(owner, format, notifyMs);
}

AudioParts::Output *QtAudioParts::output(const PcmFormat &format, QString *error)
{
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    const QAudioFormat audio = audioFormat(format);
    if (device.isNull())
        *error = QStringLiteral("no audio output");
    else if (!device.isFormatSupported(audio))
        *error = QStringLiteral("the audio output cannot play this format");
    else
        return new QtOutput(device, audio);
    return nullptr;
}
