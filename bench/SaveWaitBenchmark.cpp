// How long the GUI thread goes unanswered while a 3840x2160 screenshot is saved into the store,
// and while a stored one is read back for a redo: run on the calling thread against run on a
// worker while the caller waits in a local event loop, for a busy desktop and a photo, in the
// same run. A 1 ms timer on the GUI thread measures the longest gap between its ticks; that gap
// is each iteration's time. Needs no display.
//
//   BUILD/bench/bench_save_wait --benchmark_repetitions=5
//
// Prints the gaps as ratios (worker against calling thread) and against the 50 ms budget.

#include "../tests/support/SampleImages.h"
#include "BenchFixture.h"
#include "BenchReport.h"
#include "storage/ScreenshotStore.h"
#include "util/WorkerWait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace quorvex;

namespace {

constexpr double GapBudgetMs = 50.0;
const QSize FrameSize(3840, 2160);

struct Sample {
    const char* name;
    QPixmap pixmap;
};

std::unique_ptr<ScreenshotStore> store;

// The longest gap between two ticks of a GUI-thread timer, in seconds, around one action.
double longestGapAround(const std::function<void()>& action)
{
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) {
            longest = std::max(longest, now - last);
        }
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(10, [&] {
        action();
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
    });
    clock.start();
    tick.start();
    loop.exec();
    tick.stop();
    return double(longest) / 1e9;
}

void saveGap(benchmark::State& state, const Sample* sample, ScreenshotStore::ImageWork work)
{
    for (auto _ : state) {
        std::string id;
        state.SetIterationTime(longestGapAround([&] {
            auto record = store->saveScreenshot(sample->pixmap, "bench", SystemMetadata{}, work);
            if (record.isSuccess()) {
                id = record.value().id;
            }
        }));
        if (id.empty()) {
            state.SkipWithError("save failed");
            return;
        }
        (void)store->deleteScreenshot(id);
    }
}

// A redo's first step: the stored image decoded and made the dialog's pixmap, on the GUI
// thread as it was, or decoded on a worker as the redo does now.
void loadGap(benchmark::State& state, const Sample* sample, ScreenshotStore::ImageWork work)
{
    auto record = store->saveScreenshot(sample->pixmap, "bench", SystemMetadata{});
    if (record.isError()) {
        state.SkipWithError("save failed");
        return;
    }
    const std::string id = record.value().id;
    for (auto _ : state) {
        QPixmap loaded;
        state.SetIterationTime(longestGapAround([&] {
            if (work == ScreenshotStore::ImageWork::OnCaller) {
                loaded = store->getScreenshotImage(id);
            } else {
                QImage image;
                runWhileWaiting([&] { image = store->readScreenshotImage(id); });
                loaded = QPixmap::fromImage(std::move(image));
            }
        }));
        if (loaded.size() != FrameSize) {
            state.SkipWithError("load failed");
            break;
        }
    }
    (void)store->deleteScreenshot(id);
}

std::string nameOf(const char* step, const Sample& sample, ScreenshotStore::ImageWork work)
{
    return std::string(step) +
           (work == ScreenshotStore::ImageWork::OnWorker ? "_worker_" : "_caller_") + sample.name;
}

bool printRatios(const bench::RatioReporter& report, const std::vector<Sample>& samples)
{
    bool met = true;
    for (const auto& [step, what] : {std::pair{"gap", "saved"}, {"load_gap", "read for a redo"}}) {
        std::printf("\nLongest GUI-thread gap while a %dx%d screenshot is %s:\n", FrameSize.width(),
                    FrameSize.height(), what);
        for (const Sample& sample : samples) {
            const double caller =
                report.seconds(nameOf(step, sample, ScreenshotStore::ImageWork::OnCaller));
            const double worker =
                report.seconds(nameOf(step, sample, ScreenshotStore::ImageWork::OnWorker));
            if (caller <= 0 || worker <= 0) {
                std::printf("  %-8s not measured\n", sample.name);
                met = false;
                continue;
            }
            std::printf("  %-8s on the calling thread %7.1f ms; on a worker %6.1f ms; %.3fx\n",
                        sample.name, caller * 1e3, worker * 1e3, worker / caller);
            met = met && worker * 1e3 <= GapBudgetMs;
        }
    }
    std::printf("Budget (no gap above %.0f ms with the worker): %s\n", GapBudgetMs,
                met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string root = bench::prepareOffscreenRun("quorvex-bench-save-wait");
    if (root.empty()) {
        return 1;
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    store = std::make_unique<ScreenshotStore>(std::filesystem::path(root) / "screenshots");
    const std::vector<Sample> samples = {
        {"desktop", QPixmap::fromImage(sample_images::busyDesktop(FrameSize))},
        {"photo", QPixmap::fromImage(sample_images::photoLike(FrameSize))},
    };
    for (const auto& [step, run] : {std::pair{"gap", &saveGap}, {"load_gap", &loadGap}}) {
        for (const Sample& sample : samples) {
            for (const auto work :
                 {ScreenshotStore::ImageWork::OnCaller, ScreenshotStore::ImageWork::OnWorker}) {
                benchmark::RegisterBenchmark(nameOf(step, sample, work).c_str(), run, &sample, work)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(5);
            }
        }
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = printRatios(reporter, samples);
    benchmark::Shutdown();
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return met ? 0 : 2;
}
