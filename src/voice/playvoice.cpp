#include "voice/playvoice.h"

#include "local/audiomodule.h"
#include "voice/voiceaudiothread.h"
#include "voice/wavclip.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>

namespace {

// About six minutes of mono 44.1 kHz clip; anything longer is not a voice message.
constexpr qint64 maxClipBytes = 32 * 1024 * 1024;
// A sound server that has not answered by then is not going to soon.
constexpr int connectLimitMs = 5000;

} // namespace

PlayVoice::PlayVoice(QObject *parent) : QThread(parent)
{
    setObjectName(QStringLiteral("voice player"));
    connect(this, &QThread::finished, this, &PlayVoice::startNext);
    m_connectLimit.setSingleShot(true);
    m_connectLimit.setInterval(connectLimitMs);
    connect(&m_connectLimit, &QTimer::timeout, this, &PlayVoice::onConnectTimeout);
}

PlayVoice::~PlayVoice()
{
    stop();
    wait();
}

PlayVoice *PlayVoice::getInstance()
{
    static PlayVoice *instance = new PlayVoice;
    return instance;
}

void PlayVoice::play(const QString &path)
{
    if (!m_audioConnected) {
        // The audio system's connection is made on the audio thread, which
        // outlives every player thread; at the first clip rather than at
        // start, which it would slow down for every user. The sound module
        // loads here, on the GUI thread.
        if (!m_connecting) {
            m_connecting = true;
            AudioParts *parts = AudioModule::parts();
            VoiceAudioThread::instance()->post([this, parts] {
                if (parts)
                    parts->connectSoundSystem();
                QMetaObject::invokeMethod(this, &PlayVoice::onSoundSystemConnected,
                                          Qt::QueuedConnection);
            });
        }
        // Each clip waits a while; one still stuck from before, as long.
        if (!m_connectLimit.isActive())
            m_connectLimit.start();
    }
    if (isRunning() || m_hasPending || !m_audioConnected) {
        if (m_hasPending) {
            qInfo() << "voice clip replaced before it played:" << m_pendingClip;
            emit playFinished();
        }
        m_pendingClip = path;
        m_hasPending = true;
        stop();
        return;
    }
    m_clipName = path;
    start(QThread::InheritPriority);
}

void PlayVoice::stop()
{
    // Ends the player's event loop, also one not yet entered; the thread
    // itself then stops and releases its output.
    if (isRunning())
        exit(0);
}

void PlayVoice::stopAll()
{
    if (m_hasPending) {
        qInfo() << "voice clip stopped before it played:" << m_pendingClip;
        m_hasPending = false;
        m_pendingClip.clear();
        emit playFinished();
    }
    stop();
}

void PlayVoice::onSoundSystemConnected()
{
    m_connecting = false;
    m_audioConnected = true;
    m_connectLimit.stop();
    if (!isRunning())
        startNext();
}

void PlayVoice::onConnectTimeout()
{
    if (m_audioConnected || !m_hasPending)
        return;
    const QString failure = QStringLiteral("the sound server does not answer");
    qWarning() << "cannot play voice clip" << m_pendingClip << ":" << failure;
    m_hasPending = false;
    m_pendingClip.clear();
    emit playFailed(failure);
    emit playFinished();
}

void PlayVoice::startNext()
{
    if (!m_hasPending || !m_audioConnected)
        return;
    m_hasPending = false;
    m_clipName = m_pendingClip;
    m_pendingClip.clear();
    start(QThread::InheritPriority);
}

void PlayVoice::finishedPlaying(QAudio::State state)
{
    if (state != QAudio::IdleState)
        return;
    m_finishReported = true;
    emit playFinished();
    m_output->stop();
    delete m_output;
    m_output = nullptr;
    exit(0);
}

void PlayVoice::run()
{
    m_finishReported = false;
    const QString path = m_clipName;
    const WavClip clip(path);
    QString failure;
    QBuffer samples;
    if (!clip.isValid()) {
        failure = clip.error();
    } else if (clip.dataSize() > maxClipBytes) {
        failure = QStringLiteral("the clip is too long");
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !file.seek(clip.dataOffset()))
            failure = file.errorString();
        else
            samples.setData(file.read(clip.dataSize()));
        if (failure.isEmpty() && samples.size() != clip.dataSize())
            failure = QStringLiteral("the clip cannot be read");
    }
    QString moduleError;
    AudioParts *parts = AudioModule::parts(&moduleError);
    if (failure.isEmpty() && !parts)
        failure = QStringLiteral("no sound module: %1").arg(moduleError);
    if (failure.isEmpty())
        m_output = parts->output(clip.format(), &failure);

    if (m_output) {
        qInfo() << "play voice" << path << clip.durationMs() << "ms";
        samples.open(QIODevice::ReadOnly);
        // The output lives on this thread, so its state is handled here too.
        m_output->stateChanged = [this](QAudio::State state) { finishedPlaying(state); };
        if (m_output->start(&samples, &failure))
            exec();
    }
    if (m_output) {
        m_output->stop();
        delete m_output;
        m_output = nullptr;
    }
    if (!failure.isEmpty()) {
        qWarning() << "cannot play voice clip" << path << ":" << failure;
        emit playFailed(failure);
    }
    if (!m_finishReported)
        emit playFinished();
}
