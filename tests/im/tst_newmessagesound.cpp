// The new-message sound: Qt Multimedia comes with the program's sound module,
// which loads with the first sound and not before; the sound effect behind it
// is the object's own, made once; a burst of messages starts one sound, not
// one each.
#include "im/newmessagesound.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

namespace {

bool mapped(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

int soundEffectsOf(const QObject &owner)
{
    int count = 0;
    for (const QObject *child : owner.findChildren<QObject *>())
        count += qstrcmp(child->metaObject()->className(), "QSoundEffect") == 0;
    return count;
}

} // namespace

class TestNewMessageSound : public QObject
{
    Q_OBJECT

private slots:
    void soundModuleLoadsWithTheFirstSound();
    void aBurstStartsOneSound();
};

void TestNewMessageSound::soundModuleLoadsWithTheFirstSound()
{
    NewMessageSound sound;
    QVERIFY(sound.enabled());
    QVERIFY(!mapped("/kivaudio.so"));
    QVERIFY(!mapped("/libQt5Multimedia"));
    QCOMPARE(soundEffectsOf(sound), 0);

    QSignalSpy started(&sound, &NewMessageSound::started);
    QVERIFY(sound.play(QStringLiteral("msg1.wav")));
    QVERIFY(started.wait(10000));
    QVERIFY(mapped("/kivaudio.so"));
    QVERIFY(mapped("/libQt5Multimedia"));
    QCOMPARE(soundEffectsOf(sound), 1);

    QVERIFY(sound.play(QStringLiteral("msg2.wav")));
    QVERIFY(started.wait(10000));
    QCOMPARE(soundEffectsOf(sound), 1);
}

// The receive worker asks for a sound with every message it reads.
void TestNewMessageSound::aBurstStartsOneSound()
{
    NewMessageSound sound;
    QSignalSpy started(&sound, &NewMessageSound::started);
    std::thread worker([&sound] {
        for (int i = 0; i < 1000; ++i)
            sound.play(QStringLiteral("msg1.wav"));
    });
    worker.join();
    QVERIFY(started.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(started.size(), 1);
    QCOMPARE(sound.timesStarted(), 1);
    // Once started, the next message sounds again.
    QVERIFY(sound.play(QStringLiteral("msg1.wav")));
    QVERIFY(started.wait(10000));
    QCOMPARE(sound.timesStarted(), 2);
}

QTEST_MAIN(TestNewMessageSound)
#include "tst_newmessagesound.moc"
