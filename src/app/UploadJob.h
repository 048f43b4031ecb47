#pragma once

#include "config/AppConfig.h"

#include <memory>
#include <mutex>
#include <string>

namespace quorvex {

class Application;

// Where a worker posts its outcomes. The controller detaches it when it goes, so a worker that
// outlives it never posts to a destroyed object.
class UploadSink {
public:
    explicit UploadSink(Application* app) : m_app(app) {}

    template <typename Post> void post(Post&& post)
    {
        std::lock_guard lock(m_mutex);
        if (m_app) {
            post(m_app);
        }
    }
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_app = nullptr;
    }

private:
    std::mutex m_mutex;
    Application* m_app;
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
void runUploadJob(UploadJob job);

} // namespace quorvex
