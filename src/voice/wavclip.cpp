#include "voice/wavclip.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr int maxChunks = 64; // a WAVE file has a handful; more means garbage
constexpr quint16 pcmTag = 1;
constexpr quint16 extensibleTag = 0xFFFE;

quint16 u16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

} // namespace

WavClip::WavClip(const QString &path)
{
    if (!read(path) && m_error.isEmpty())
        m_error = QStringLiteral("not a WAVE file");
}

qint64 WavClip::durationMs() const
{
    const int frameBytes = m_format.bytesPerFrame();
    if (!isValid() || frameBytes <= 0)
        return 0;
    return m_dataSize / frameBytes * 1000 / m_format.sampleRate;
}

bool WavClip::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    const qint64 fileSize = file.size();
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return false;

    bool haveFormat = false;
    qint64 at = 12;
    for (int chunk = 0; chunk < maxChunks && at + 8 <= fileSize; ++chunk) {
        if (!file.seek(at))
            return false;
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return false;
        const QByteArray id = head.left(4);
        const qint64 size = u32(head, 4);
        const qint64 body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || size > 64) {
                m_error = QStringLiteral("bad format chunk");
                return false;
            }
            const QByteArray fmt = file.read(size);
            if (fmt.size() != size)
                return false;
            quint16 tag = u16(fmt, 0);
            if (tag == extensibleTag && size >= 26)
                tag = u16(fmt, 24); // the first two bytes of the sub-format GUID
            const int channels = u16(fmt, 2);
            const int rate = int(u32(fmt, 4));
            const int bits = u16(fmt, 14);
            if (tag != pcmTag || channels < 1 || channels > 2 || rate < 8000 || rate > 192000 ||
                (bits != 8 && bits != 16) || u16(fmt, 12) != channels * bits / 8) {
                m_error = QStringLiteral("unsupported sample format");
                return false;
            }
            m_format.sampleRate = rate;
            m_format.channels = channels;
            m_format.sampleBits = bits;
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat) {
                m_error = QStringLiteral("samples before the format");
                return false;
            }
            // A file cut short, or written by a recorder that never came
            // back to the header, holds fewer bytes than it declares.
            const qint64 present = qMin(size, fileSize - body);
            m_dataOffset = body;
            m_dataSize = present - present % m_format.bytesPerFrame();
            return true;
        }
        at = body + size + (size & 1); // chunks are padded to even sizes
    }
    m_error = haveFormat ? QStringLiteral("no samples") : QStringLiteral("no format chunk");
    return false;
}
