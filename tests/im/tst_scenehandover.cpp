// What the receive worker hands to the scene's thread: everything arrives, in
// the order posted, and a long burst is run in slices, so the thread's event
// loop keeps turning (timers fire) while it drains.
// ctest-labels: threaded

#include "im/scenehandover.h"
#include "loopgaps.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

// Joined however the test ends: posting never waits for the scene's thread.
struct JoinedThread : std::thread
{
    using std::thread::thread;
    ~JoinedThread() { join(); }
};

} // namespace

class TestSceneHandover : public QObject
{
    Q_OBJECT
private slots:
    void everythingArrivesInOrder();
    void longBurstLeavesTheLoopTurning();
};

void TestSceneHandover::everythingArrivesInOrder()
{
    constexpr int kPosted = 20000;
    SceneHandover handover;
    std::vector<int> arrived;
    bool offThread = false;
    QThread *const own = QThread::currentThread();
    JoinedThread worker([&] {
        for (int i = 0; i < kPosted; ++i)
            handover.post([&, i] {
                offThread = offThread || QThread::currentThread() != own;
                arrived.push_back(i);
            });
    });
    QTRY_COMPARE_WITH_TIMEOUT(int(arrived.size()), kPosted, 60000);
    QVERIFY(!offThread);
    for (int i = 0; i < kPosted; ++i)
        QCOMPARE(arrived[std::size_t(i)], i);
    QCOMPARE(handover.waiting(), 0);
}

// Each delivery keeps the thread busy for a while, as a message the scene
// stores and shows does: all of them at once would hold the loop for seconds.
void TestSceneHandover::longBurstLeavesTheLoopTurning()
{
    constexpr int kPosted = 4000;
    constexpr qint64 kBusyNs = 400000; // 1.6 s of work in all
    SceneHandover handover(8);
    int arrived = 0;
    LoopGaps gaps;
    gaps.start();
    JoinedThread worker([&] {
        for (int i = 0; i < kPosted; ++i)
            handover.post([&] {
                QElapsedTimer busy;
                busy.start();
                while (busy.nsecsElapsed() < kBusyNs) {
                }
                ++arrived;
            });
    });
    QTRY_COMPARE_WITH_TIMEOUT(arrived, kPosted, 120000);
    gaps.stop();
    // A slice is 8 ms; a loaded machine may add a good deal, never the seconds
    // the whole burst takes.
    QVERIFY2(gaps.longestMs() < 300, qPrintable(QString::number(gaps.longestMs())));
}

QTEST_GUILESS_MAIN(TestSceneHandover)
#include "tst_scenehandover.moc"
