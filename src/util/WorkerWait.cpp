#include "util/WorkerWait.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <memory>

namespace quorvex {

void runWhileWaiting(const std::function<void()>& work, QEventLoop::ProcessEventsFlags flags,
                     const std::function<void()>& breakOff)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    const std::unique_ptr<QThread> worker(QThread::create([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    // Told on this thread, once the work is over: a loop that ends without it was told to end.
    bool ended = false;
    QObject::connect(worker.get(), &QThread::finished, &loop, [&loop, &ended] {
        ended = true;
        loop.quit();
    });
    worker->start();
    loop.exec(flags);
    if (!ended && breakOff) {
        breakOff();
    }
    worker->wait();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace quorvex
