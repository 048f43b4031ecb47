#pragma once

#include "config/AppConfig.h"
#include "util/Error.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quorvex {

class Application;

// Where a worker posts its outcomes: queued to `receiver`, an object of the controller on the
// GUI thread that gets nothing else, so that the exit, which no longer runs the event loop, can
// act on the outcomes that came in during its wait and on nothing besides. The controller
// detaches the sink when it goes, so a worker that outlives it never posts to a destroyed
// object.
class UploadSink {
public:
    UploadSink(Application* app, QObject* receiver) : m_app(app), m_receiver(receiver) {}

    // `deliver` is called with the controller on the GUI thread, unless detached before.
    template <typename Deliver> void post(Deliver&& deliver)
    {
        std::lock_guard lock(m_mutex);
        if (m_app) {
            QMetaObject::invokeMethod(
                m_receiver,
                [app = m_app, deliver = std::forward<Deliver>(deliver)]() mutable { deliver(app); },
                Qt::QueuedConnection);
        }
    }
    // As post, but returns only once `deliver` has run: true then, false without its running
    // when the sink is detached first. For what must be on disk before the worker goes on.
    template <typename Deliver> bool call(Deliver&& deliver)
    {
        auto done = std::make_shared<bool>(false); // guarded by m_mutex
        std::unique_lock lock(m_mutex);
        if (!m_app) {
            return false;
        }
        ++m_calls;
        QMetaObject::invokeMethod(
            m_receiver,
            [this, app = m_app, done, deliver = std::forward<Deliver>(deliver)]() mutable {
                deliver(app);
                std::lock_guard served(m_mutex);
                *done = true;
                --m_calls;
                m_changed.notify_all();
            },
            Qt::QueuedConnection);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return *done || !m_app; });
        return *done;
    }
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_app = nullptr;
        m_changed.notify_all();
    }
    // Acts now, on the GUI thread, on what was posted and not yet delivered.
    void deliverPosted() { QCoreApplication::sendPostedEvents(m_receiver, QEvent::MetaCall); }

    // A worker that may call: started on the GUI thread before it runs, ended by the worker last.
    void workerStarted()
    {
        std::lock_guard lock(m_mutex);
        ++m_workers;
    }
    void workerEnded()
    {
        std::lock_guard lock(m_mutex);
        --m_workers;
        m_changed.notify_all();
    }
    // On the GUI thread once its event loop has ended: serves the workers' calls until every
    // worker has ended or the deadline has passed; true when they all ended.
    bool serveUntilWorkersEnd(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_calls > 0) {
                lock.unlock();
                deliverPosted();
                lock.lock();
                continue;
            }
            if (m_workers == 0) {
                return true;
            }
            if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_calls == 0) {
                return m_workers == 0;
            }
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Application* m_app;
    QObject* m_receiver;
    std::size_t m_calls = 0;   // calls posted and not yet served
    std::size_t m_workers = 0; // workers started and not yet ended
};

// What one background upload needs, copied on the GUI thread and moved into the worker.
struct UploadJob {
    std::shared_ptr<UploadSink> app;
    std::string screenshotId;
    std::string providerType;
    ProviderConfig providerConfig;
    std::string profileName;
};

enum class UploadOutcome {
    NotFound,
    AlreadyUploaded,
    ImageUnreadable,
    FileUnreadable,
    NoProvider,
    Filed,
    FilingFailed,
};

// The worker: runs on its own thread and posts exactly one outcome.
void runUploadJob(const UploadJob& job);

// Background uploads waiting for a worker: at most `limit` run at once, so that asking for
// thousands of uploads does not start thousands of threads. GUI thread only.
class UploadQueue {
public:
    using Starter = std::function<void(UploadJob)>;

    UploadQueue(std::size_t limit, Starter start) : m_limit(limit), m_start(std::move(start)) {}

    // Starts the job now when fewer than the limit run, else once one of them has finished.
    void submit(UploadJob job);
    // One running upload has posted its outcome.
    void finished();
    // Jobs that have not started are dropped: nothing will start from here on.
    void close();

    std::size_t running() const { return m_running; }
    std::size_t waiting() const { return m_waiting.size(); }

private:
    void startWaiting();

    std::size_t m_limit;
    Starter m_start;
    std::size_t m_running = 0;
    bool m_closed = false;
    std::deque<UploadJob> m_waiting;
};

} // namespace quorvex
