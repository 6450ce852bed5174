/*
 * Presents head, file bytes and tail as one read-only, random-access device whose size is their
 * sum. readData() maps the device position onto the three ranges in turn. It copies from the byte
 * arrays and reads the file through readFile(), which seeks the file only when the file's own
 * position differs. The file is never opened or closed here, and its size is fixed at
 * construction.
 */
#include "oa/uploadbodydevice.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>

UploadBodyDevice::UploadBodyDevice(const QByteArray &head, QFile *file, const QByteArray &tail,
                                   QObject *parent)
    : QIODevice(parent), m_head(head), m_file(file), m_fileSize(file->size()), m_tail(tail)
{
}

bool UploadBodyDevice::open(OpenMode mode)
{
    // Any mode with writing fails, so the body can only be read.
    if (mode & WriteOnly)
        return false;
    // Unbuffered: the transport asks for large pieces, which go straight from
    // the file into its buffer.
    return QIODevice::open(mode | Unbuffered);
}

bool UploadBodyDevice::isSequential() const
{
    // Not sequential, so a reader may rely on size() and seek back to 0 to read the body again.
    return false;
}

qint64 UploadBodyDevice::size() const
{
    // For example, 180 head bytes, a 1,000,000-byte file and 120 tail bytes give 1,000,300.
    return m_head.size() + m_fileSize + m_tail.size();
}

bool UploadBodyDevice::seek(qint64 pos)
{
    // A position equal to size() is accepted as the end of data.
    if (pos < 0 || pos > size())
        return false;
    return QIODevice::seek(pos);
}

qint64 UploadBodyDevice::readData(char *data, qint64 maxSize)
{
    qint64 position = pos();
    qint64 done = 0;
    const auto copyFrom = [&](const QByteArray &bytes, qint64 offset) {
        // take is never negative: each call site checks done < maxSize and an offset inside the
        // array.
        const qint64 take = std::min<qint64>(maxSize - done, bytes.size() - offset);
        std::memcpy(data + done, bytes.constData() + offset, size_t(take));
        done += take;
        position += take;
    };

    const qint64 headSize = m_head.size();
    const qint64 tailStart = headSize + m_fileSize;
    // With head 180, file 1000, tail 120 and position 170, a 100-byte read takes 10 head bytes. It
    // then asks the file for min(90, 1180 − 180) = 90 bytes from file offset 0.
    if (position < headSize && done < maxSize)
        copyFrom(m_head, position);
    if (position >= headSize && position < tailStart && done < maxSize) {
        const qint64 got = readFile(data + done, position - headSize,
                                    std::min(maxSize - done, tailStart - position));
        if (got < 0)
            return done > 0 ? done : -1;
        done += got;
        position += got;
        if (position < tailStart)
            return done; // the file handed over less this time; the rest comes next call
    }
    // Reached only once the file range is done, so the tail follows the file's last byte with no
    // gap.
    if (position >= tailStart && position < size() && done < maxSize)
        copyFrom(m_tail, position - tailStart);
    return done;
}

qint64 UploadBodyDevice::readFile(char *data, qint64 offset, qint64 maxSize)
{
    // Sequential reads find the file already in place; after the device seeks back, the file is
    // repositioned here.
    if (m_file->pos() != offset && !m_file->seek(offset)) {
        qWarning() << "upload: cannot seek in" << m_file->fileName() << m_file->errorString();
        setErrorString(m_file->errorString());
        return -1;
    }
    const qint64 got = m_file->read(data, maxSize);
    // Zero bytes before the recorded size means the file shrank or its read failed.
    if (got <= 0) {
        qWarning() << "upload: the file ended or failed before its size was sent:"
                   << m_file->fileName() << offset << m_fileSize << m_file->errorString();
        setErrorString(QStringLiteral("the file changed during the upload"));
        return -1;
    }
    return got;
}

qint64 UploadBodyDevice::writeData(const char *data, qint64 maxSize)
{
    Q_UNUSED(data)
    Q_UNUSED(maxSize)
    return -1;
}
