// What a RIFF/WAVE file holds: its PCM format and where its samples lie. A
// clip may come from a colleague, so the header is checked before any of it
// is believed.
#pragma once

#include "local/audio/audioparts.h"

#include <QString>

class WavClip
{
public:
    explicit WavClip(const QString &path);

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; } // why the file is not a playable clip
    PcmFormat format() const { return m_format; }
    qint64 dataOffset() const { return m_dataOffset; }
    qint64 dataSize() const { return m_dataSize; } // whole frames only
    qint64 durationMs() const;

private:
    bool read(const QString &path);

    PcmFormat m_format;
    qint64 m_dataOffset = 0;
    qint64 m_dataSize = 0;
    QString m_error;
};
