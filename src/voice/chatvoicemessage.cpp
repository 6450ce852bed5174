#include "voice/chatvoicemessage.h"

#include "local/localpaths.h"
#include "voice/playvoice.h"
#include "voice/wavclip.h"

#include <QAudioRecorder>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMediaObject>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Writing the end of a clip takes a few milliseconds, a second or two on a
// machine under heavy load; this bounds a stuck recorder.
constexpr int finishTimeoutMs = 10000;
constexpr int durationIntervalMs = 200;
constexpr int clipSampleRate = 44100;
constexpr int clipChannels = 1;
constexpr int clipSampleBits = 16;

// The name the scene gives must stay one file inside the voice folder.
bool isBareName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

// Whether any sample of the clip is not zero. An input that delivers nothing
// (the sound server gone, a muted microphone) gives a clip of exact zeros,
// which no microphone that hears the room records.
bool hasSound(const QString &path, const WavClip &clip)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(clip.dataOffset()))
        return false;
    qint64 left = clip.dataSize();
    while (left > 0) {
        const QByteArray chunk = file.read(qMin<qint64>(left, 64 * 1024));
        if (chunk.isEmpty())
            return false;
        if (std::any_of(chunk.cbegin(), chunk.cend(), [](char byte) { return byte != 0; }))
            return true;
        left -= chunk.size();
    }
    return false;
}

} // namespace

ChatVoiceMessage::ChatVoiceMessage(QObject *parent) : QObject(parent)
{
    PlayVoice *player = PlayVoice::getInstance();
    connect(player, &PlayVoice::playFinished, this, &ChatVoiceMessage::playVoiceFinished);
    connect(player, &PlayVoice::playFailed, this, [this](const QString &reason) {
        qWarning().noquote() << "voice clip not played:" << reason;
        emit sigVoiceError(QStringLiteral("语音无法播放"));
    });
}

ChatVoiceMessage *ChatVoiceMessage::getInstance()
{
    static ChatVoiceMessage *instance = new ChatVoiceMessage;
    return instance;
}

void ChatVoiceMessage::makeRecorder()
{
    m_recorder = new QAudioRecorder(this);
    m_recorderBroken = false;
    // GStreamer takes its own names: raw samples in a WAVE container give a
    // 16-bit PCM .wav, where "audio/pcm" would fail and record nothing.
    QAudioEncoderSettings audio;
    audio.setCodec(QStringLiteral("audio/x-raw"));
    audio.setSampleRate(clipSampleRate);
    audio.setChannelCount(clipChannels);
    audio.setQuality(QMultimedia::NormalQuality);
    m_recorder->setEncodingSettings(audio, QVideoEncoderSettings(), QStringLiteral("audio/x-wav"));
    if (!m_audioInput.isEmpty())
        m_recorder->setAudioInput(m_audioInput);
    connect(m_recorder, QOverload<QMediaRecorder::Error>::of(&QMediaRecorder::error), this,
            &ChatVoiceMessage::onRecorderError);
    if (QMediaObject *media = m_recorder->mediaObject())
        media->setNotifyInterval(durationIntervalMs);
    connect(m_recorder, &QMediaRecorder::durationChanged, this, [this](qint64 ms) {
        if (m_recorder->state() == QMediaRecorder::RecordingState)
            emit sigRecordDuration(ms);
    });
}

void ChatVoiceMessage::setAudioInput(const QString &input)
{
    m_audioInput = input;
    if (m_recorder)
        m_recorder->setAudioInput(input);
}

void ChatVoiceMessage::startRecorder(const QString &strTime)
{
    if (m_recorder && m_recorder->state() != QMediaRecorder::StoppedState) {
        qInfo() << "a new recording replaces the unfinished one" << m_clipPath;
        stopRecorder(false);
    }
    m_clipPath.clear();
    m_failed = false;
    if (!m_recorder || m_recorderBroken) {
        // Made at the first recording: the platform's media framework costs
        // the start of the program a good part of its time and memory. After
        // an error the recorder writes empty files; a new one records again.
        delete m_recorder;
        makeRecorder();
    }

    if (!isBareName(strTime)) {
        fail(QStringLiteral("not a clip name: %1").arg(strTime), QStringLiteral("录音失败"));
        return;
    }
    const QString folder = LocalPaths::voiceFolder();
    if (!QDir().mkpath(folder)) {
        fail(QStringLiteral("cannot make the voice folder %1").arg(folder),
             QStringLiteral("无法创建语音文件夹"));
        return;
    }
    if (m_recorder->audioInputs().isEmpty()) {
        fail(QStringLiteral("no audio input"), QStringLiteral("没有可用的麦克风"));
        return;
    }
    // The platform writes exactly the name it is given.
    m_clipPath = folder + strTime + QStringLiteral(".wav");
    m_recorder->setOutputLocation(QUrl::fromLocalFile(m_clipPath));
    qInfo() << "start recording voice" << m_clipPath;
    m_recorder->record();
}

QString ChatVoiceMessage::stopRecorder(bool isSender)
{
    const bool finished = finishRecording();
    // A stop concerns the last start only once: a second stop finds nothing.
    const QString path = m_clipPath;
    m_clipPath.clear();
    if (path.isEmpty())
        return QString();
    if (!finished) {
        // The clip's end may never be written; a new recorder takes the next one.
        m_recorderBroken = true;
        qWarning() << "the voice recorder did not finish the clip in time" << path;
        if (isSender && !m_failed)
            emit sigVoiceError(QStringLiteral("录音失败"));
    }
    if (m_failed || !isSender || !finished) {
        if (QFile::exists(path))
            removeClip(path);
        return QString();
    }
    if (!QFile::exists(path)) {
        fail(QStringLiteral("the recorder wrote no clip at %1").arg(path),
             QStringLiteral("没有录到声音"));
        return QString();
    }
    const WavClip clip(path);
    const QAudioFormat format = clip.format();
    if (!clip.isValid() || clip.dataSize() == 0 || format.sampleRate() != clipSampleRate ||
        format.channelCount() != clipChannels || format.sampleSize() != clipSampleBits) {
        fail(QStringLiteral("the recorder wrote no usable clip: %1")
                 .arg(clip.isValid() ? QStringLiteral("no samples") : clip.error()),
             QStringLiteral("没有录到声音"));
        removeClip(path);
        return QString();
    }
    if (!hasSound(path, clip)) {
        fail(QStringLiteral("the recorder delivered only silence to %1: the input gave no sound")
                 .arg(path),
             QStringLiteral("没有录到声音"));
        removeClip(path);
        return QString();
    }
    qInfo() << "voice clip kept" << path << clip.durationMs() << "ms";
    return path;
}

void ChatVoiceMessage::playVoice(const QString &strVoiceName)
{
    // The scene may hold the clip as a file URL.
    const QUrl url(strVoiceName);
    PlayVoice::getInstance()->play(url.isLocalFile() ? url.toLocalFile() : strVoiceName);
}

void ChatVoiceMessage::stopVoice()
{
    PlayVoice::getInstance()->stopAll();
}

void ChatVoiceMessage::onRecorderError(QMediaRecorder::Error error)
{
    m_recorderBroken = true;
    const QString text = QStringLiteral("voice recorder error %1: %2")
                             .arg(int(error))
                             .arg(m_recorder->errorString());
    if (m_failed || m_clipPath.isEmpty()) {
        qWarning().noquote() << text; // the user has heard of this recording already
        return;
    }
    fail(text, QStringLiteral("录音失败"));
}

void ChatVoiceMessage::fail(const QString &logText, const QString &reason)
{
    qWarning().noquote() << logText;
    m_failed = true;
    emit sigVoiceError(reason);
}

bool ChatVoiceMessage::finishRecording()
{
    // The recorder's state turns to stopped at once; its status tells when
    // the end of the file has been written.
    auto finishing = [this] {
        const QMediaRecorder::Status status = m_recorder->status();
        return status == QMediaRecorder::StartingStatus ||
               status == QMediaRecorder::RecordingStatus ||
               status == QMediaRecorder::PausedStatus || status == QMediaRecorder::FinalizingStatus;
    };
    if (!m_recorder)
        return true;
    m_recorder->stop();
    if (!finishing())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_recorder, &QMediaRecorder::statusChanged, &loop, [&] {
        if (!finishing())
            loop.quit();
    });
    timeout.start(finishTimeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return !finishing();
}

void ChatVoiceMessage::removeClip(const QString &path)
{
    if (QFile::remove(path))
        qInfo() << "remove tmp voice file";
    else
        qWarning() << "cannot remove the voice clip" << path;
}
