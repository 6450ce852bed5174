// The format voice clips are recorded in, and what follows from it for a
// clip received from a colleague.
#pragma once

#include <QtGlobal>

namespace VoiceClipFormat {

// PCM in a WAVE container, as the recorder writes it.
constexpr int sampleRate = 44100;
constexpr int channels = 1;
constexpr int sampleBits = 16;
// The scene stops a recording at this length (Voice.qml, limitMs).
constexpr int longestSeconds = 60;
// The RIFF, "fmt " and "data" headers take 44 bytes; the recorder may add a
// LIST chunk or two of its own.
constexpr qint64 headerAllowance = 4096;
// The largest clip a colleague's client can have recorded: 5,296,096 bytes.
constexpr qint64 maxBytes =
    qint64(sampleRate) * channels * (sampleBits / 8) * longestSeconds + headerAllowance;

} // namespace VoiceClipFormat
