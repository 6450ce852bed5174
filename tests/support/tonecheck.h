// Checks on sound for the voice tests: a strict reader of 16-bit PCM WAVE
// files, a maker of tone clips, and the level and pitch of recorded samples
// (mono, 16-bit, little-endian). Written apart from the program's own reader
// so that a test does not trust what it tests.
#pragma once

#include <QByteArray>
#include <QString>

class ToneCheck
{
public:
    struct Wav
    {
        QString problem; // empty when the file is a whole RIFF/WAVE file
        int formatTag = 0;
        int channels = 0;
        int sampleRate = 0;
        int bitsPerSample = 0;
        QByteArray samples;
    };

    static Wav readWav(const QString &path);
    // A 16-bit mono clip of a sine tone at half of full scale.
    static QByteArray makeWav(int hz, int ms, int sampleRate = 44100);
    static bool writeFile(const QString &path, const QByteArray &bytes);

    static double durationMs(const QByteArray &samples, int sampleRate = 44100);
    // The share of 20 ms windows louder than `level` (1.0 is full scale).
    static double loudShare(const QByteArray &samples, int sampleRate = 44100, double level = 0.05);
    // The pitch of the stretch from the first to the last loud window, from
    // its zero crossings, gaps in the sound left out; 0 when nothing is loud.
    static double frequency(const QByteArray &samples, int sampleRate = 44100);
    // The samples of the first and of the last run of loud windows.
    static QByteArray firstLoudStretch(const QByteArray &samples, int sampleRate = 44100);
    static QByteArray lastLoudStretch(const QByteArray &samples, int sampleRate = 44100);
    // Milliseconds of loud windows.
    static double loudMs(const QByteArray &samples, int sampleRate = 44100);
};
