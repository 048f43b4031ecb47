// Work run on a worker while the main thread waits in a local event loop: what that loop serves
// meanwhile, how an exit breaks the work off, and that a worker thread waits in no loop at all.

#include "util/WorkerWait.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace quorvex;

namespace {

// Far beyond the test's own bound: only the main thread's timer can end the hold.
constexpr int HoldMs = 60000;

} // namespace

class WorkerWaitTest : public QObject {
    Q_OBJECT

private slots:
    // The work is held until a timer of the waiting thread lets it go: it could not end at all
    // unless that thread went on serving its events.
    void timersFireWhileTheWorkRuns()
    {
        QSemaphore started;
        QSemaphore release;
        bool released = false;
        QThread* workThread = nullptr;
        int ticksWhileHeld = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (started.tryAcquire()) {
                ++ticksWhileHeld;
                release.release();
            }
        });
        timer.start();
        runWhileWaiting([&] {
            workThread = QThread::currentThread();
            started.release();
            released = release.tryAcquire(1, HoldMs);
        });
        timer.stop();
        QVERIFY(released);
        QCOMPARE(ticksWhileHeld, 1);
        QVERIFY(workThread && workThread != QThread::currentThread());
    }

    // An exit asked for meanwhile ends the loop: the work is asked to stop, once and on the
    // waiting thread, and the call still returns only after the work has ended.
    void anExitBreaksTheWorkOff()
    {
        std::atomic<bool> stop{false};
        std::atomic<bool> workEnded{false};
        int breakOffs = 0;
        bool breakOffOnMainThread = false;
        bool endedBeforeReturn = false;
        QTimer::singleShot(0, this, [&] {
            QTimer::singleShot(20, this, [] { QCoreApplication::exit(3); });
            runWhileWaiting(
                [&] {
                    for (int i = 0; i < HoldMs && !stop; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    workEnded = true;
                },
                QEventLoop::AllEvents,
                [&] {
                    ++breakOffs;
                    breakOffOnMainThread =
                        QThread::currentThread() == QCoreApplication::instance()->thread();
                    stop = true;
                });
            endedBeforeReturn = workEnded;
        });
        QCOMPARE(QCoreApplication::exec(), 3);
        QCOMPARE(breakOffs, 1);
        QVERIFY(breakOffOnMainThread);
        QVERIFY(endedBeforeReturn);

        // Work that ends by itself is never asked to stop.
        runWhileWaiting([] {}, QEventLoop::AllEvents, [&] { ++breakOffs; });
        QCOMPARE(breakOffs, 1);
    }

    // A worker thread (a background upload) has no loop to keep alive: the work runs right there.
    void aWorkerRunsTheWorkItself()
    {
        std::thread::id caller;
        std::thread::id ranOn;
        std::thread worker([&] {
            caller = std::this_thread::get_id();
            runWhileWaiting([&] { ranOn = std::this_thread::get_id(); });
        });
        worker.join();
        QVERIFY(caller == ranOn);
    }

    void anExceptionReachesTheCaller()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 runWhileWaiting([] { throw std::runtime_error("disk gone"); }));
    }
};

QTEST_GUILESS_MAIN(WorkerWaitTest)
#include "WorkerWaitTest.moc"
