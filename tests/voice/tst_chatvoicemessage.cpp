// Recording and playing voice clips through a PulseAudio daemon of the test's
// own: its input plays a 440 Hz tone, and what the client plays is recorded
// back from its output. The clips are checked by their sound, not only by
// their existence.
// ctest-labels: threaded
#include "local/fileio.h"
#include "local/localpaths.h"
#include "loopgaps.h"
#include "pulseserver.h"
#include "signalwait.h"
#include "tonecheck.h"
#include "voice/chatvoicemessage.h"

#include <QAudioRecorder>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

constexpr int toneHz = 440;
const QString clipName = QStringLiteral("1625965500");

void setSavePath(const QString &path)
{
    FileIo().writeIniFile(QStringLiteral("openfiledialog"), QStringLiteral("savepath"), path);
}

QString expectedClip(const QString &base, const QString &name)
{
    return base + QStringLiteral("/morvane_kiv/Cache/voice/") +
           QDate::currentDate().toString(QStringLiteral("yyyy-MM")) + QLatin1Char('/') + name +
           QStringLiteral(".wav");
}

bool nearly(double value, double expected, double share)
{
    return std::abs(value - expected) <= expected * share;
}

} // namespace

class TestChatVoiceMessage : public QObject
{
    Q_OBJECT
private:
    PulseServer m_pulse;
    QTemporaryDir m_clips;
    ChatVoiceMessage *m_voice = nullptr;

    struct Held
    {
        qint64 recordedMs = 0; // from when the recorder said it began to the stop
        qint64 wallMs = 0;     // from the start call to the stop's return
    };

    // Records about `ms` and returns what stopRecorder(keep) gave. The time is
    // counted from when the recorder says it began, which can take a while
    // on a loaded machine.
    QString record(const QString &name, int ms, bool keep, Held *held = nullptr)
    {
        QElapsedTimer clock;
        qint64 startedMs = -1; // on the clock
        const QMetaObject::Connection began =
            connect(m_voice, &ChatVoiceMessage::sigRecordDuration, this, [&](qlonglong recorded) {
                if (startedMs < 0)
                    startedMs = clock.elapsed() - recorded;
            });
        QSignalSpy errors(m_voice, &ChatVoiceMessage::sigVoiceError);
        clock.start();
        m_voice->startRecorder(name);
        SignalWait::until([&] { return startedMs >= 0 || errors.count() > 0; }, 10000);
        if (startedMs >= 0)
            QTest::qWait(int(qMax<qint64>(0, ms - (clock.elapsed() - startedMs))));
        const qint64 stoppedMs = clock.elapsed();
        const QString path = m_voice->stopRecorder(keep);
        disconnect(began);
        if (held)
            *held = {stoppedMs - qMax<qint64>(startedMs, 0), clock.elapsed()};
        return path;
    }

    QString clipFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_clips.filePath(name);
        return ToneCheck::writeFile(path, bytes) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pulse.start(toneHz), qPrintable(m_pulse.log()));
        m_voice = ChatVoiceMessage::getInstance();
    }

    void init() { setSavePath(QString()); }

    // First, while nothing has reached the sound server for clips yet: the
    // connection every clip output shares is made with the first clip, and
    // a server that does not answer kept the window waiting 30 s for it.
    // Now the clip fails after a few seconds and the window goes on; once
    // the server is back the next clip is heard.
    void firstClipWhileTheServerIsStuck()
    {
        const QString path = clipFile(QStringLiteral("stuck.wav"), ToneCheck::makeWav(770, 800));
        QSignalSpy finished(m_voice, &ChatVoiceMessage::playVoiceFinished);
        QSignalSpy errors(m_voice, &ChatVoiceMessage::sigVoiceError);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^cannot play voice clip.*"
                                                               "sound server does not answer")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^voice clip not played")));
        LoopGaps gaps;
        m_pulse.pause();
        QElapsedTimer clock;
        clock.start();
        gaps.start();
        m_voice->playVoice(path);
        QVERIFY(SignalWait::until([&] { return finished.count() > 0; }, 15000));
        const qint64 finishedAfterMs = clock.elapsed();
        const qint64 longestGapMs = gaps.longestMs();
        gaps.stop();
        m_pulse.resume();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("语音无法播放"));
        QVERIFY2(finishedAfterMs < 8000 && longestGapMs < 500,
                 qPrintable(QStringLiteral("finished after %1 ms, %2 ms between ticks")
                                .arg(finishedAfterMs)
                                .arg(longestGapMs)));

        QVERIFY(m_pulse.startOutputCapture());
        m_voice->playVoice(path);
        QVERIFY(SignalWait::until([&] { return finished.count() == 2; }, 15000));
        QTest::qWait(300); // the tail still in the server
        const double hz = ToneCheck::frequency(m_pulse.takeOutput());
        QVERIFY2(nearly(hz, 770, 0.03), qPrintable(QStringLiteral("%1 Hz").arg(hz)));
        QCOMPARE(errors.count(), 1);
    }

    void keptClipHoldsTheInput_data()
    {
        QTest::addColumn<bool>("ownBase");
        QTest::newRow("documents folder") << false;
        QTest::newRow("chosen cache folder") << true;
    }

    void keptClipHoldsTheInput()
    {
        QFETCH(bool, ownBase);
        QTemporaryDir base;
        if (ownBase)
            setSavePath(base.path());
        const QString expected =
            expectedClip(ownBase ? base.path() : LocalPaths::documentsFolder(), clipName);

        Held held;
        QSignalSpy progress(m_voice, &ChatVoiceMessage::sigRecordDuration);
        QCOMPARE(record(clipName, 2000, true, &held), expected);
        // The scene shows the time recorded as it grows.
        QVERIFY(progress.count() >= 5);
        QVERIFY(progress.last().first().toLongLong() > progress.first().first().toLongLong());
        const ToneCheck::Wav wav = ToneCheck::readWav(expected);
        QVERIFY2(wav.problem.isEmpty(), qPrintable(wav.problem));
        QCOMPARE(wav.formatTag, 1);
        QCOMPARE(wav.channels, 1);
        QCOMPARE(wav.sampleRate, 44100);
        QCOMPARE(wav.bitsPerSample, 16);
        const double ms = ToneCheck::durationMs(wav.samples);
        // About two seconds: nearly all the recorder said it recorded (the
        // sound server's stream may start a little late on a loaded machine)
        // and no more than the time that passed.
        QVERIFY2(ms >= held.recordedMs * 0.8 && ms <= held.wallMs + 50,
                 qPrintable(QStringLiteral("%1 ms in a clip recorded for %2 ms of %3 ms")
                                .arg(ms)
                                .arg(held.recordedMs)
                                .arg(held.wallMs)));
        QVERIFY(nearly(held.recordedMs, 2000, 0.1));
        const double share = ToneCheck::loudShare(wav.samples);
        QVERIFY2(share > 0.9, qPrintable(QStringLiteral("loud share %1").arg(share)));
        const double hz = ToneCheck::frequency(wav.samples);
        QVERIFY2(nearly(hz, toneHz, 0.03), qPrintable(QStringLiteral("%1 Hz").arg(hz)));

        // The stop concerned that recording; a second one finds nothing and keeps the clip.
        QCOMPARE(m_voice->stopRecorder(false), QString());
        QVERIFY(QFile::exists(expected));
        QVERIFY(QFile::remove(expected));
    }

    void discardedClipIsRemoved()
    {
        const QString expected = expectedClip(LocalPaths::documentsFolder(), clipName);
        QTest::ignoreMessage(QtInfoMsg, "remove tmp voice file");
        QCOMPARE(record(clipName, 500, false), QString());
        QVERIFY(!QFile::exists(expected));
    }

    void stopWithoutStart()
    {
        QCOMPARE(m_voice->stopRecorder(true), QString());
        QCOMPARE(m_voice->stopRecorder(false), QString());
    }

    void newStartDiscardsTheUnfinishedRecording()
    {
        const QString first = expectedClip(LocalPaths::documentsFolder(), QStringLiteral("first"));
        m_voice->startRecorder(QStringLiteral("first"));
        QTest::qWait(300);
        const QString second = record(QStringLiteral("second"), 500, true);
        QCOMPARE(second, expectedClip(LocalPaths::documentsFolder(), QStringLiteral("second")));
        QVERIFY(!QFile::exists(first));
        QVERIFY(ToneCheck::readWav(second).problem.isEmpty());
        QVERIFY(QFile::remove(second));
    }

    void hostileNamesRecordNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << QString();
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("climbs out") << QStringLiteral("../../escaped");
        QTest::newRow("sub-folder") << QStringLiteral("a/b");
        QTest::newRow("absolute") << QStringLiteral("/tmp/kiv-voice-escaped");
        QTest::newRow("backslash") << QStringLiteral("..\\escaped");
    }

    void hostileNamesRecordNothing()
    {
        QFETCH(QString, name);
        QTemporaryDir base;
        setSavePath(base.path());
        QSignalSpy errors(m_voice, &ChatVoiceMessage::sigVoiceError);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^not a clip name")));
        QCOMPARE(record(name, 100, true), QString());
        QCOMPARE(errors.count(), 1);
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/kiv-voice-escaped.wav")));
        QDirIterator files(base.path(), QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(!files.hasNext());
    }

    void uncreatableFolderRecordsNothing()
    {
        QTemporaryDir base;
        const QString blocker = base.filePath(QStringLiteral("a-file"));
        QVERIFY(ToneCheck::writeFile(blocker, "not a folder"));
        setSavePath(blocker);
        QSignalSpy errors(m_voice, &ChatVoiceMessage::sigVoiceError);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^cannot make the voice folder")));
        QCOMPARE(record(clipName, 300, true), QString());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("无法创建语音文件夹"));
        QDirIterator files(base.path(), QDir::Files, QDirIterator::Subdirectories);
        QCOMPARE(files.next(), blocker);
        QVERIFY(!files.hasNext());
    }

    // A muted microphone, like a sound server gone mid-way, records zeros
    // and the platform says nothing: such a clip is not kept or sent.
    void silentInputKeepsNoClip()
    {
        const QString expected = expectedClip(LocalPaths::documentsFolder(), clipName);
        QVERIFY(m_pulse.setInputMuted(true));
        QSignalSpy errors(m_voice, &ChatVoiceMessage::sigVoiceError);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^the recorder delivered only silence")));
        const QString path = record(clipName, 1000, true);
        QVERIFY(m_pulse.setInputMuted(false));
        QCOMPARE(path, QString());
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("没有录到声音"));
        QVERIFY(!QFile::exists(expected));

        // With the microphone back the next clip is kept.
        QCOMPARE(record(clipName, 500, true), expected);
        QVERIFY(ToneCheck::loudShare(ToneCheck::readWav(expected).samples) > 0.8);
        QVERIFY(QFile::remove(expected));
    }

    void playedClipIsHeard()
    {
        const QString path = clipFile(QStringLiteral("880.wav"), ToneCheck::makeWav(880, 1500));
        QSignalSpy finished(m_voice, &ChatVoiceMessage::playVoiceFinished);
        QVERIFY(m_pulse.startOutputCapture());
        m_voice->playVoice(path);
        QVERIFY(finished.wait(10000));
        QTest::qWait(300); // the tail still in the server, and any second report
        const QByteArray heard = m_pulse.takeOutput();
        QCOMPARE(finished.count(), 1);
        const double hz = ToneCheck::frequency(heard);
        QVERIFY2(nearly(hz, 880, 0.03), qPrintable(QStringLiteral("%1 Hz").arg(hz)));
        const double loudMs = ToneCheck::loudMs(heard);
        QVERIFY2(nearly(loudMs, 1500, 0.1), qPrintable(QStringLiteral("%1 ms heard").arg(loudMs)));
    }

    void clipsInARowEachFinishOnce()
    {
        const QString first = clipFile(QStringLiteral("a.wav"), ToneCheck::makeWav(660, 400));
        const QString second = clipFile(QStringLiteral("b.wav"), ToneCheck::makeWav(990, 400));
        QSignalSpy finished(m_voice, &ChatVoiceMessage::playVoiceFinished);
        m_voice->playVoice(first);
        QVERIFY(finished.wait(10000));
        QVERIFY(m_pulse.startOutputCapture());
        m_voice->playVoice(QUrl::fromLocalFile(second).toString()); // as the scene may hold it
        QVERIFY(SignalWait::until([&] { return finished.count() == 2; }, 10000));
        const QByteArray heard = m_pulse.takeOutput();
        QVERIFY(nearly(ToneCheck::frequency(heard), 990, 0.03));
        QTest::qWait(300);
        QCOMPARE(finished.count(), 2);
    }

    void newClipStopsThePlayingOne()
    {
        const QString longClip =
            clipFile(QStringLiteral("long.wav"), ToneCheck::makeWav(660, 20000));
        const QString shortClip =
            clipFile(QStringLiteral("short.wav"), ToneCheck::makeWav(990, 500));
        QSignalSpy finished(m_voice, &ChatVoiceMessage::playVoiceFinished);
        QVERIFY(m_pulse.startOutputCapture());
        QElapsedTimer clock;
        clock.start();
        m_voice->playVoice(longClip);
        QTest::qWait(300);
        m_voice->playVoice(shortClip);
        QVERIFY(SignalWait::until([&] { return finished.count() == 2; }, 10000));
        QVERIFY2(clock.elapsed() < 10000, "the first clip was not stopped");
        QTest::qWait(300);
        const QByteArray heard = m_pulse.takeOutput();
        QCOMPARE(finished.count(), 2);
        // The first clip is heard, then the second to its end.
        const int ms200 = 200 * 44100 / 1000 * 2;
        const QByteArray first = ToneCheck::firstLoudStretch(heard);
        const double firstHz = ToneCheck::frequency(first.left(ms200));
        QVERIFY2(nearly(firstHz, 660, 0.03),
                 qPrintable(QStringLiteral("%1 Hz first").arg(firstHz)));
        const QByteArray last = ToneCheck::lastLoudStretch(heard);
        const double lastHz = ToneCheck::frequency(last.right(ms200));
        QVERIFY2(nearly(lastHz, 990, 0.03), qPrintable(QStringLiteral("%1 Hz last").arg(lastHz)));
        QVERIFY(ToneCheck::durationMs(last) >= 450);
    }

    void manyClipsAtOnceEachFinishOnce()
    {
        QSignalSpy finished(m_voice, &ChatVoiceMessage::playVoiceFinished);
        const QString clip = clipFile(QStringLiteral("c.wav"), ToneCheck::makeWav(500, 300));
        for (int i = 0; i < 5; ++i)
            m_voice->playVoice(clip);
        QVERIFY(SignalWait::until([&] { return finished.count() == 5; }, 10000));
        QTest::qWait(300);
        QCOMPARE(finished.count(), 5);
    }

    // Stopped while one plays and another waits: both end at once, and
    // nothing more is heard.
    void stoppedClipsEachFinishOnce()
    {
        const QString longClip =
            clipFile(QStringLiteral("stop-long.wav"), ToneCheck::makeWav(660, 20000));
        const QString waiting =
            clipFile(QStringLiteral("stop-waiting.wav"), ToneCheck::makeWav(990, 20000));
        QSignalSpy finished(m_voice, &ChatVoiceMessage::playVoiceFinished);
        QElapsedTimer clock;
        clock.start();
        m_voice->playVoice(longClip);
        m_voice->playVoice(waiting);
        m_voice->stopVoice();
        QVERIFY(SignalWait::until([&] { return finished.count() == 2; }, 10000));
        QVERIFY2(clock.elapsed() < 10000, "the clips were not stopped");
        QTest::qWait(500); // what the server still held of the first clip
        QVERIFY(m_pulse.startOutputCapture());
        QTest::qWait(500);
        QCOMPARE(finished.count(), 2);
        QCOMPARE(ToneCheck::loudMs(m_pulse.takeOutput()), 0.0);
        m_voice->stopVoice(); // nothing playing: nothing to report
        QTest::qWait(100);
        QCOMPARE(finished.count(), 2);
    }

    void unplayableClipFinishesWithAReason_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("<html>not found</html>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut in the header") << ToneCheck::makeWav(440, 100).left(30);
        QByteArray compressed = ToneCheck::makeWav(440, 100);
        compressed[20] = 0x55;
        QTest::newRow("compressed") << compressed;
    }

    void unplayableClipFinishesWithAReason()
    {
        QFETCH(QByteArray, bytes);
        const QString path = clipFile(QStringLiteral("bad.wav"), bytes);
        QSignalSpy finished(m_voice, &ChatVoiceMessage::playVoiceFinished);
        QSignalSpy errors(m_voice, &ChatVoiceMessage::sigVoiceError);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^cannot play voice clip")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^voice clip not played")));
        m_voice->playVoice(path);
        QVERIFY(finished.wait(10000));
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("语音无法播放"));
    }

    void missingClipFinishes()
    {
        QSignalSpy finished(m_voice, &ChatVoiceMessage::playVoiceFinished);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^cannot play voice clip")));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^voice clip not played")));
        m_voice->playVoice(m_clips.filePath(QStringLiteral("missing.wav")));
        QVERIFY(finished.wait(10000));
    }

    // The sound server stops answering (stopped, its connections open): the
    // GUI thread goes on at its pace, the recording fails within a few
    // seconds as a broken recorder's does, and once the server is back the
    // next recording works. Its recorder blocked the window for 30 s.
    void stuckSoundServerLeavesTheWindowAlone()
    {
        const QString expected = expectedClip(LocalPaths::documentsFolder(), clipName);
        QSignalSpy errors(m_voice, &ChatVoiceMessage::sigVoiceError);
        LoopGaps gaps;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^the voice recorder took no "
                                                               "recording within 5000 ms")));
        m_pulse.pause();
        QElapsedTimer clock;
        clock.start();
        gaps.start();
        m_voice->startRecorder(clipName);
        const qint64 startCallMs = clock.elapsed();
        QVERIFY(SignalWait::until([&] { return errors.count() > 0; }, 15000));
        const qint64 failedAfterMs = clock.elapsed();
        QCOMPARE(m_voice->stopRecorder(true), QString());
        const qint64 longestGapMs = gaps.longestMs();
        gaps.stop();
        m_pulse.resume();
        qInfo() << "start call" << startCallMs << "ms, failed after" << failedAfterMs
                << "ms, longest gap between ticks" << longestGapMs << "ms";
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("录音失败"));
        QVERIFY(failedAfterMs < 8000);
        // Not blocked: a 30 s wait for the server would show here. The bound
        // leaves room for a loaded machine's scheduling.
        QVERIFY2(startCallMs < 500 && longestGapMs < 500,
                 qPrintable(QStringLiteral("%1 ms in the call, %2 ms between ticks")
                                .arg(startCallMs)
                                .arg(longestGapMs)));

        // The server answers again: the next clip is kept, and nothing of the
        // one given up is left once the recorder caught up.
        QCOMPARE(record(clipName + QStringLiteral("-next"), 500, true),
                 expectedClip(LocalPaths::documentsFolder(), clipName + QStringLiteral("-next")));
        QVERIFY(SignalWait::until([&] { return !QFile::exists(expected); }, 10000));
        QVERIFY(QFile::remove(
            expectedClip(LocalPaths::documentsFolder(), clipName + QStringLiteral("-next"))));
    }

    // Last: the recorder is pointed at a sound server that is not there.
    void recorderErrorLeavesNoClip()
    {
        const QString expected = expectedClip(LocalPaths::documentsFolder(), clipName);
        const QByteArray server = qgetenv("PULSE_SERVER");
        const QString input = QAudioRecorder().defaultAudioInput();
        qputenv("PULSE_SERVER",
                "unix:" + QFile::encodeName(m_clips.filePath(QStringLiteral("none"))));
        m_voice->setAudioInput(QStringLiteral("pulseaudio:"));
        QSignalSpy errors(m_voice, &ChatVoiceMessage::sigVoiceError);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^voice recorder error.*refused")));
        m_voice->startRecorder(clipName);
        const bool reported = SignalWait::until([&] { return errors.count() > 0; }, 10000);
        const QString path = m_voice->stopRecorder(true);
        qputenv("PULSE_SERVER", server);
        m_voice->setAudioInput(input);
        QVERIFY(reported);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("录音失败"));
        QCOMPARE(path, QString());
        QVERIFY(!QFile::exists(expected));

        // The next recording with the real input works again.
        QCOMPARE(record(clipName, 500, true), expected);
        QVERIFY(ToneCheck::loudShare(ToneCheck::readWav(expected).samples) > 0.8);
    }
};

QTEST_GUILESS_MAIN(TestChatVoiceMessage)
#include "tst_chatvoicemessage.moc"
