#include "voice/chatvoicemessage.h"

#include "local/audiomodule.h"
#include "local/localpaths.h"
#include "local/privatefolder.h"
#include "local/voiceclipformat.h"
#include "voice/playvoice.h"
#include "voice/voiceaudiothread.h"
#include "voice/voicerecorder.h"
#include "voice/wavclip.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

// Writing the end of a clip takes a few milliseconds, a second or two on a
// machine under heavy load; this bounds a stuck recorder.
constexpr int finishTimeoutMs = 10000;
// A recorder that has not taken a recording by then waits for a sound server
// that does not answer (it blocked for 30 s when the server was stopped).
constexpr int startLimitMs = 5000;
constexpr int durationIntervalMs = 200;
constexpr int clipSampleRate = VoiceClipFormat::sampleRate;
constexpr int clipChannels = VoiceClipFormat::channels;
constexpr int clipSampleBits = VoiceClipFormat::sampleBits;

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
    m_startLimit.setSingleShot(true);
    m_startLimit.setInterval(startLimitMs);
    connect(&m_startLimit, &QTimer::timeout, this, &ChatVoiceMessage::onStartTimeout);
}

ChatVoiceMessage *ChatVoiceMessage::getInstance()
{
    static ChatVoiceMessage *instance = new ChatVoiceMessage;
    return instance;
}

bool ChatVoiceMessage::makeRecorder()
{
    // The module loads on the GUI thread; the recorder is made, used and
    // ended on the audio thread.
    QString error;
    AudioParts *parts = AudioModule::parts(&error);
    if (!parts)
        return false;
    m_recorder = new VoiceRecorder(parts, {clipSampleRate, clipChannels, clipSampleBits},
                                   durationIntervalMs);
    m_recorder->moveToThread(VoiceAudioThread::instance());
    connect(m_recorder, &VoiceRecorder::recordStarted, this, &ChatVoiceMessage::onRecordStarted);
    connect(m_recorder, &VoiceRecorder::noInput, this, &ChatVoiceMessage::onNoInput);
    connect(m_recorder, &VoiceRecorder::failed, this, &ChatVoiceMessage::onRecorderFailed);
    connect(m_recorder, &VoiceRecorder::stopped, this, &ChatVoiceMessage::onStopped);
    connect(m_recorder, &VoiceRecorder::durationChanged, this, [this](int id, qint64 ms) {
        if (id == m_current && !m_failed)
            emit sigRecordDuration(ms);
    });
    return true;
}

void ChatVoiceMessage::setAudioInput(const QString &input)
{
    m_audioInput = input;
}

void ChatVoiceMessage::startRecorder(const QString &strTime)
{
    if (m_current >= 0) {
        qInfo() << "a new recording replaces the unfinished one" << m_clipPath;
        stopRecorder(false);
    }
    m_clipPath.clear();
    m_failed = false;
    // Made at the first recording: the platform's media framework costs the
    // start of the program a good part of its time and memory.
    if (!m_recorder && !makeRecorder()) {
        fail(QStringLiteral("no sound module"), QStringLiteral("录音失败"));
        return;
    }
    if (!isBareName(strTime)) {
        fail(QStringLiteral("not a clip name: %1").arg(strTime), QStringLiteral("录音失败"));
        return;
    }
    const QString folder = LocalPaths::voiceFolder();
    if (!PrivateFolder::makeCacheFolder(folder)) {
        fail(QStringLiteral("cannot make the voice folder %1").arg(folder),
             QStringLiteral("无法创建语音文件夹"));
        return;
    }
    // The platform writes exactly the name it is given.
    m_clipPath = folder + strTime + QStringLiteral(".wav");
    m_current = ++m_lastId;
    m_taken = false;
    qInfo() << "start recording voice" << m_clipPath;
    VoiceAudioThread::instance()->post(
        [recorder = m_recorder, id = m_current, path = m_clipPath, input = m_audioInput] {
            recorder->start(id, path, input);
        });
    m_startLimit.start();
}

QString ChatVoiceMessage::stopRecorder(bool isSender)
{
    // A stop concerns the last start only once: a second stop finds nothing.
    const int id = m_current;
    const QString path = m_clipPath;
    m_startLimit.stop();
    if (path.isEmpty() || id < 0) {
        m_current = -1;
        m_clipPath.clear();
        return QString();
    }
    // Stopped before the recorder took it (a press shorter than its start):
    // the start has to be over first, for as long as the start's limit.
    if (!m_taken && !m_failed)
        waitForRecorder([this, id] { return m_taken || m_failed || m_current != id; },
                        m_startLimit.interval());
    if (!m_taken) {
        // A sound server that does not answer holds the recorder up, maybe
        // for long: what it writes goes once it lets go.
        m_current = -1;
        m_clipPath.clear();
        m_givenUp.insert(id, path);
        VoiceAudioThread::instance()->post([recorder = m_recorder, id] { recorder->stop(id); });
        return QString();
    }
    // Errors while the end is written still count for this recording.
    const bool finished = finishRecording(id);
    m_current = -1;
    m_clipPath.clear();
    if (!finished) {
        // The clip's end may never be written: it goes once the recorder stops.
        m_givenUp.insert(id, path);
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
    PrivateFolder::restrictFile(path); // the platform's recorder made it with the umask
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

void ChatVoiceMessage::onRecordStarted(int id)
{
    if (id != m_current)
        return;
    m_taken = true;
    m_startLimit.stop();
}

void ChatVoiceMessage::onNoInput(int id)
{
    if (id != m_current)
        return;
    m_startLimit.stop();
    fail(QStringLiteral("no audio input"), QStringLiteral("没有可用的麦克风"));
}

void ChatVoiceMessage::onRecorderFailed(int id, int error, const QString &text)
{
    const QString line = QStringLiteral("voice recorder error %1: %2").arg(error).arg(text);
    if (id != m_current || m_failed) {
        qWarning().noquote() << line; // the user has heard of this recording already
        return;
    }
    m_startLimit.stop();
    fail(line, QStringLiteral("录音失败"));
}

void ChatVoiceMessage::onStartTimeout()
{
    if (m_current < 0 || m_failed)
        return;
    fail(QStringLiteral("the voice recorder took no recording within %1 ms: the sound server "
                        "does not answer")
             .arg(m_startLimit.interval()),
         QStringLiteral("录音失败"));
}

void ChatVoiceMessage::onStopped(int id)
{
    if (id == m_waitingStop)
        m_stopped = true;
    const QString givenUp = m_givenUp.take(id);
    if (!givenUp.isEmpty() && QFile::exists(givenUp))
        removeClip(givenUp);
}

void ChatVoiceMessage::fail(const QString &logText, const QString &reason)
{
    qWarning().noquote() << logText;
    m_failed = true;
    emit sigVoiceError(reason);
}

bool ChatVoiceMessage::finishRecording(int id)
{
    m_waitingStop = id;
    m_stopped = false;
    VoiceAudioThread::instance()->post([recorder = m_recorder, id] { recorder->stop(id); });
    const bool stopped = waitForRecorder([this] { return m_stopped; }, finishTimeoutMs);
    m_waitingStop = -1;
    return stopped;
}

bool ChatVoiceMessage::waitForRecorder(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Connected after this object's own handlers, which note each report first.
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    connect(m_recorder, &VoiceRecorder::recordStarted, &loop, check);
    connect(m_recorder, &VoiceRecorder::noInput, &loop, check);
    connect(m_recorder, &VoiceRecorder::failed, &loop, check);
    connect(m_recorder, &VoiceRecorder::stopped, &loop, check);
    connect(&m_startLimit, &QTimer::timeout, &loop, check);
    timeout.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done();
}

void ChatVoiceMessage::removeClip(const QString &path)
{
    if (QFile::remove(path))
        qInfo() << "remove tmp voice file";
    else
        qWarning() << "cannot remove the voice clip" << path;
}
