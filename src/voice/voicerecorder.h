// The voice recorder's side on the "voice audio" thread: it makes the
// recorder there, records and stops on request, and reports each recording's
// course by its number, so that what a stuck sound server reports late about
// a recording given up is told apart from the current one.
#pragma once

#include "local/audio/audioparts.h"

#include <QObject>
#include <QString>

class VoiceRecorder : public QObject
{
    Q_OBJECT
public:
    // Made on the GUI thread and moved to the audio thread; every call below
    // runs there.
    VoiceRecorder(AudioParts *parts, const PcmFormat &format, int notifyMs);

    // Records recording `id` to `path` from `input` (empty: the default), with
    // a recorder of its own: one used before, after an error or a stop soon
    // after its start, now and then wrote no file at all.
    void start(int id, const QString &path, const QString &input);
    // Stops recording `id`; `stopped` tells when the end of its file is written.
    void stop(int id);

signals:
    void recordStarted(int id); // the recorder took the request
    void noInput(int id);
    void durationChanged(int id, qint64 ms);
    void failed(int id, int error, const QString &text);
    void stopped(int id);

private:
    void stoppedIfIdle();

    AudioParts *const m_parts;
    const PcmFormat m_format;
    const int m_notifyMs;
    AudioParts::Recorder *m_recorder = nullptr;
    int m_id = -1;       // the recording in the recorder
    int m_stopping = -1; // stopped, the end of its file not yet written
};
