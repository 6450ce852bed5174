#include "voice/chatvoicemessage.h"

#include "local/audiomodule.h"
#include "local/localpaths.h"
#include "voice/playvoice.h"
#include "voice/wavclip.h"

#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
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

bool ChatVoiceMessage::makeRecorder()
{
    QString error;
    AudioParts *parts = AudioModule::parts(&error);
    if (!parts)
        return false;
    m_recorder = parts->recorder(this, {clipSampleRate, clipChannels, clipSampleBits},
                                 durationIntervalMs);
    m_recorderBroken = false;
    if (!m_audioInput.isEmpty())
        m_recorder->setInput(m_audioInput);
    m_recorder->errorOccurred = [this](int error) { onRecorderError(error); };
    m_recorder->durationChanged = [this](qint64 ms) { emit sigRecordDuration(ms); };
    return true;
}

void ChatVoiceMessage::setAudioInput(const QString &input)
{
    m_audioInput = input;
    if (m_recorder)
        m_recorder->setInput(input);
}

void ChatVoiceMessage::startRecorder(const QString &strTime)
{
    if (m_recorder && m_recorder->isRecording()) {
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
        m_recorder = nullptr;
        if (!makeRecorder()) {
            fail(QStringLiteral("no sound module"), QStringLiteral("录音失败"));
            return;
        }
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
    if (!m_recorder->hasInputs()) {
        fail(QStringLiteral("no audio input"), QStringLiteral("没有可用的麦克风"));
        return;
    }
    // The platform writes exactly the name it is given.
    m_clipPath = folder + strTime + QStringLiteral(".wav");
    qInfo() << "start recording voice" << m_clipPath;
    m_recorder->record(m_clipPath);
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
    const PcmFormat format = clip.format();
    if (!clip.isValid() || clip.dataSize() == 0 || format.sampleRate != clipSampleRate ||
        format.channels != clipChannels || format.sampleBits != clipSampleBits) {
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

void ChatVoiceMessage::onRecorderError(int error)
{
    m_recorderBroken = true;
    const QString text = QStringLiteral("voice recorder error %1: %2")
                             .arg(error)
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
    if (!m_recorder)
        return true;
    m_recorder->stop();
    if (!m_recorder->isBusy())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_recorder->statusChanged = [&] {
        if (!m_recorder->isBusy())
            loop.quit();
    };
    timeout.start(finishTimeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_recorder->statusChanged = nullptr;
    return !m_recorder->isBusy();
}

void ChatVoiceMessage::removeClip(const QString &path)
{
    if (QFile::remove(path))
        qInfo() << "remove tmp voice file";
    else
        qWarning() << "cannot remove the voice clip" << path;
}
