// The clip header reader against well-formed and hostile WAVE files: only a
// PCM clip it can play is valid, and its samples never run past the file.
#include "tonecheck.h"
#include "voice/wavclip.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray le16(quint16 value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    return QByteArray(raw, 2);
}

QByteArray le32(quint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    return QByteArray(raw, 4);
}

QByteArray chunk(const QByteArray &id, const QByteArray &body, qint64 declared = -1)
{
    QByteArray bytes = id + le32(quint32(declared < 0 ? body.size() : declared)) + body;
    if (body.size() & 1)
        bytes += '\0';
    return bytes;
}

QByteArray format(quint16 tag, int channels, int rate, int bits, int size = 16)
{
    QByteArray body = le16(tag) + le16(quint16(channels)) + le32(quint32(rate)) +
                      le32(quint32(rate * channels * bits / 8)) +
                      le16(quint16(channels * bits / 8)) + le16(quint16(bits));
    return body + QByteArray(size - 16, '\0');
}

QByteArray riff(const QByteArray &chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

QByteArray extensible(int channels, int rate, int bits, quint16 subFormat)
{
    QByteArray body = format(0xFFFE, channels, rate, bits, 16) + le16(22) + le16(quint16(bits)) +
                      le32(channels == 1 ? 4 : 3) + le16(subFormat) +
                      QByteArray::fromHex("000000001000800000aa00389b71");
    return body;
}

} // namespace

class TestWavClip : public QObject
{
    Q_OBJECT
private slots:
    void readsHeaders_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("dataOffset");
        QTest::addColumn<qint64>("dataSize");

        const QByteArray samples(1000, '\x10');
        QTest::newRow("recorded clip") << ToneCheck::makeWav(440, 100) << true << 1 << 44100 << 16
                                       << qint64(44) << qint64(8820);
        QTest::newRow("stereo 8-bit")
            << riff(chunk("fmt ", format(1, 2, 22050, 8)) + chunk("data", samples)) << true << 2
            << 22050 << 8 << qint64(44) << qint64(1000);
        QTest::newRow("extensible PCM")
            << riff(chunk("fmt ", extensible(1, 48000, 16, 1)) + chunk("data", samples)) << true
            << 1 << 48000 << 16 << qint64(68) << qint64(1000);
        QTest::newRow("odd chunk before samples is padded")
            << riff(chunk("fmt ", format(1, 1, 44100, 16)) + chunk("LIST", "abc") +
                    chunk("data", samples))
            << true << 1 << 44100 << 16 << qint64(56) << qint64(1000);
        QTest::newRow("declared longer than the file")
            << riff(chunk("fmt ", format(1, 1, 44100, 16)) + chunk("data", samples, 0x7fffffff))
            << true << 1 << 44100 << 16 << qint64(44) << qint64(1000);
        QTest::newRow("half a frame at the end")
            << riff(chunk("fmt ", format(1, 1, 44100, 16)) + chunk("data", samples + "x", 1001))
            << true << 1 << 44100 << 16 << qint64(44) << qint64(1000);

        auto invalid = [](const char *name, const QByteArray &file) {
            QTest::newRow(name) << file << false << 0 << 0 << 0 << qint64(0) << qint64(0);
        };
        invalid("empty file", QByteArray());
        invalid("text", QByteArray("hello, this is not a sound"));
        invalid("AVI in a RIFF", "RIFF" + le32(100) + "AVI LIST" + QByteArray(100, '\0'));
        invalid("no format", riff(chunk("data", samples)));
        invalid("no samples", riff(chunk("fmt ", format(1, 1, 44100, 16))));
        invalid("compressed",
                riff(chunk("fmt ", format(0x55, 1, 44100, 16)) + chunk("data", samples)));
        invalid("extensible float",
                riff(chunk("fmt ", extensible(1, 44100, 16, 3)) + chunk("data", samples)));
        invalid("zero channels",
                riff(chunk("fmt ", format(1, 0, 44100, 16)) + chunk("data", samples)));
        invalid("eight channels",
                riff(chunk("fmt ", format(1, 8, 44100, 16)) + chunk("data", samples)));
        invalid("zero rate", riff(chunk("fmt ", format(1, 1, 0, 16)) + chunk("data", samples)));
        invalid("12-bit", riff(chunk("fmt ", format(1, 1, 44100, 12)) + chunk("data", samples)));
        invalid("short format",
                riff(chunk("fmt ", format(1, 1, 44100, 16).left(12)) + chunk("data", samples)));
        invalid("huge format", riff(chunk("fmt ", format(1, 1, 44100, 16), 0x7ffffff0)));
        invalid("format cut short", riff(chunk("fmt ", format(1, 1, 44100, 16))).left(30));
        invalid("chunk past the end",
                riff(chunk("fmt ", format(1, 1, 44100, 16)) +
                     chunk("JUNK", QByteArray(10, '\0'), 0xfffffff0) + chunk("data", samples)));
        QByteArray many = chunk("fmt ", format(1, 1, 44100, 16));
        for (int i = 0; i < 100; ++i)
            many += chunk("JUNK", "");
        invalid("endless chunks", riff(many + chunk("data", samples)));
    }

    void readsHeaders()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, valid);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("clip.wav"));
        QVERIFY(ToneCheck::writeFile(path, file));

        const WavClip clip(path);
        QCOMPARE(clip.isValid(), valid);
        if (!valid) {
            QVERIFY(!clip.error().isEmpty());
            return;
        }
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, bits);
        QFETCH(qint64, dataOffset);
        QFETCH(qint64, dataSize);
        QCOMPARE(clip.format().channels, channels);
        QCOMPARE(clip.format().sampleRate, rate);
        QCOMPARE(clip.format().sampleBits, bits);
        QCOMPARE(clip.dataOffset(), dataOffset);
        QCOMPARE(clip.dataSize(), dataSize);
        QVERIFY(clip.dataOffset() + clip.dataSize() <= file.size());
    }

    void duration()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("clip.wav"));
        QVERIFY(ToneCheck::writeFile(path, ToneCheck::makeWav(440, 2500)));
        QCOMPARE(WavClip(path).durationMs(), qint64(2500));
        QCOMPARE(WavClip(folder.filePath(QStringLiteral("missing.wav"))).durationMs(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestWavClip)
#include "tst_wavclip.moc"
