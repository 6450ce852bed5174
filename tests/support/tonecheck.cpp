#include "tonecheck.h"

#include <QFile>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr double loudLevel = 0.05;

const qint16 *values(const QByteArray &samples)
{
    return reinterpret_cast<const qint16 *>(samples.constData());
}

int windowSize(int sampleRate)
{
    return sampleRate / 50; // 20 ms
}

// Root mean square of one window, 1.0 being full scale.
double level(const QByteArray &samples, int first, int count)
{
    double sum = 0;
    for (int i = first; i < first + count; ++i)
        sum += double(values(samples)[i]) * values(samples)[i];
    return std::sqrt(sum / count) / 32768.0;
}

void put16(QByteArray &bytes, quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

void put32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

} // namespace

ToneCheck::Wav ToneCheck::readWav(const QString &path)
{
    Wav wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        wav.problem = QStringLiteral("cannot open");
        return wav;
    }
    const QByteArray bytes = file.readAll();
    auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        wav.problem =
            QStringLiteral("not RIFF/WAVE: %1").arg(QString::fromLatin1(bytes.left(12).toHex()));
        return wav;
    }
    if (u32(4) != quint32(bytes.size() - 8)) {
        wav.problem =
            QStringLiteral("RIFF size %1 for a file of %2 bytes").arg(u32(4)).arg(bytes.size());
        return wav;
    }
    int at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const int size = int(u32(at + 4));
        if (size < 0 || at + 8 + size > bytes.size()) {
            wav.problem = QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id));
            return wav;
        }
        if (id == "fmt ") {
            wav.formatTag = u16(at + 8);
            wav.channels = u16(at + 10);
            wav.sampleRate = int(u32(at + 12));
            wav.bitsPerSample = u16(at + 22);
        } else if (id == "data") {
            wav.samples = bytes.mid(at + 8, size);
            return wav;
        }
        at += 8 + size + (size & 1);
    }
    wav.problem = QStringLiteral("no data chunk");
    return wav;
}

QByteArray ToneCheck::makeWav(int hz, int ms, int sampleRate)
{
    const int count = int(qint64(sampleRate) * ms / 1000);
    QByteArray bytes("RIFF");
    put32(bytes, quint32(36 + count * 2));
    bytes += "WAVEfmt ";
    put32(bytes, 16);
    put16(bytes, 1);
    put16(bytes, 1);
    put32(bytes, quint32(sampleRate));
    put32(bytes, quint32(sampleRate * 2));
    put16(bytes, 2);
    put16(bytes, 16);
    bytes += "data";
    put32(bytes, quint32(count * 2));
    for (int i = 0; i < count; ++i)
        put16(bytes, quint16(qint16(16384 * std::sin(2 * M_PI * hz * i / sampleRate))));
    return bytes;
}

bool ToneCheck::writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

double ToneCheck::durationMs(const QByteArray &samples, int sampleRate)
{
    return samples.size() / 2 * 1000.0 / sampleRate;
}

double ToneCheck::loudShare(const QByteArray &samples, int sampleRate, double threshold)
{
    const int window = windowSize(sampleRate);
    const int windows = samples.size() / 2 / window;
    if (windows == 0)
        return 0;
    int loud = 0;
    for (int w = 0; w < windows; ++w)
        if (level(samples, w * window, window) > threshold)
            ++loud;
    return double(loud) / windows;
}

double ToneCheck::loudMs(const QByteArray &samples, int sampleRate)
{
    const int window = windowSize(sampleRate);
    return loudShare(samples, sampleRate, loudLevel) * (samples.size() / 2 / window) * 20.0;
}

double ToneCheck::frequency(const QByteArray &samples, int sampleRate)
{
    const int window = windowSize(sampleRate);
    const int windows = samples.size() / 2 / window;
    int first = -1;
    int last = -1;
    for (int w = 0; w < windows; ++w) {
        if (level(samples, w * window, window) > loudLevel) {
            if (first < 0)
                first = w;
            last = w;
        }
    }
    if (first < 0)
        return 0;
    // Rising crossings, with a margin so that noise near zero does not count.
    const qint16 margin = 1000;
    QVector<int> periods;
    int previous = -1;
    bool low = false;
    const int end = (last + 1) * window;
    for (int i = first * window; i < end; ++i) {
        const qint16 value = values(samples)[i];
        if (value < -margin) {
            low = true;
        } else if (value > margin && low) {
            if (previous >= 0)
                periods << i - previous;
            previous = i;
            low = false;
        }
    }
    if (periods.isEmpty())
        return 0;
    // The pitch is the mean of the periods near their median, so that a gap
    // in the sound (the sound server falling behind on a loaded machine)
    // does not lower it; a wrong pitch moves the median itself.
    QVector<int> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    const int median = sorted.at(sorted.size() / 2);
    qint64 sum = 0;
    int count = 0;
    for (int period : periods) {
        if (period * 2 >= median && period * 2 <= median * 3) {
            sum += period;
            ++count;
        }
    }
    return count * double(sampleRate) / sum;
}

QByteArray ToneCheck::lastLoudStretch(const QByteArray &samples, int sampleRate)
{
    const int window = windowSize(sampleRate);
    int end = samples.size() / 2 / window;
    while (end > 0 && level(samples, (end - 1) * window, window) <= loudLevel)
        --end;
    int begin = end;
    while (begin > 0 && level(samples, (begin - 1) * window, window) > loudLevel)
        --begin;
    return samples.mid(begin * window * 2, (end - begin) * window * 2);
}

QByteArray ToneCheck::firstLoudStretch(const QByteArray &samples, int sampleRate)
{
    const int window = windowSize(sampleRate);
    const int windows = samples.size() / 2 / window;
    int begin = 0;
    while (begin < windows && level(samples, begin * window, window) <= loudLevel)
        ++begin;
    int end = begin;
    while (end < windows && level(samples, end * window, window) > loudLevel)
        ++end;
    return samples.mid(begin * window * 2, (end - begin) * window * 2);
}
