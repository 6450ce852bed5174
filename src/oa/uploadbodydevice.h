// An upload body read as a stream: fixed bytes before the file, the file
// itself piece by piece, fixed bytes after it. Memory stays flat whatever the
// file's size, and the length is a 64-bit count.
#pragma once

#include <QByteArray>
#include <QIODevice>

class QFile;

class UploadBodyDevice : public QIODevice
{
    Q_OBJECT
public:
    // The file must be open for reading; its size is taken now, so a file
    // that grows meanwhile is sent as it was and one that shrinks fails.
    UploadBodyDevice(const QByteArray &head, QFile *file, const QByteArray &tail,
                     QObject *parent = nullptr);

    bool open(OpenMode mode) override;
    bool isSequential() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    qint64 readFile(char *data, qint64 offset, qint64 maxSize);

    QByteArray m_head;
    QFile *m_file;
    qint64 m_fileSize;
    QByteArray m_tail;
};
