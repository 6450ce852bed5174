#include "voice/voicerecorder.h"

VoiceRecorder::VoiceRecorder(AudioParts *parts, const PcmFormat &format, int notifyMs)
    : m_parts(parts), m_format(format), m_notifyMs(notifyMs)
{
}

void VoiceRecorder::start(int id, const QString &path, const QString &input)
{
    const int unfinished = m_stopping; // a clip given up while its end was written
    delete m_recorder;
    if (unfinished >= 0)
        emit stopped(unfinished);
    m_recorder = m_parts->recorder(this, m_format, m_notifyMs);
    m_recorder->errorOccurred = [this](int error) {
        emit failed(m_id, error, m_recorder->errorString());
    };
    m_recorder->durationChanged = [this](qint64 ms) { emit durationChanged(m_id, ms); };
    m_recorder->statusChanged = [this] { stoppedIfIdle(); };
    m_id = id;
    m_stopping = -1;
    m_recorder->setInput(input);
    if (!m_recorder->hasInputs()) {
        emit noInput(id);
        return;
    }
    m_recorder->record(path);
    emit recordStarted(id);
}

void VoiceRecorder::stop(int id)
{
    if (!m_recorder || id != m_id) {
        emit stopped(id); // never recorded: the recorder failed first or a later one took it
        return;
    }
    m_stopping = id;
    m_recorder->stop();
    stoppedIfIdle();
}

void VoiceRecorder::stoppedIfIdle()
{
    if (m_stopping < 0 || m_recorder->isBusy())
        return;
    const int id = m_stopping;
    m_stopping = -1;
    emit stopped(id);
}
