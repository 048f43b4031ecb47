// How long the GUI thread goes unanswered while a 3840x2160 screenshot is saved into the store:
// the save run on the calling thread (as the capture did) against the save whose encode and write
// run on a worker while the caller waits in a local event loop, for a busy desktop and a photo,
// in the same run. A 1 ms timer on the GUI thread measures the longest gap between its ticks;
// that gap is each iteration's time. Needs no display.
//
//   BUILD/bench/bench_save_wait --benchmark_repetitions=5
//
// Prints the gaps as ratios (worker against calling thread) and against the 50 ms budget.

#include "../tests/support/SampleImages.h"
#include "BenchFixture.h"
#include "BenchReport.h"
#include "storage/ScreenshotStore.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

// The longest gap between two ticks of a GUI-thread timer, in seconds, around one save.
double longestGapAroundSave(const QPixmap& pixmap, ScreenshotStore::ImageWork work, bool* saved)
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
    std::string id;
    QTimer::singleShot(10, [&] {
        auto record = store->saveScreenshot(pixmap, "bench", SystemMetadata{}, work);
        *saved = record.isSuccess();
        if (*saved) {
            id = record.value().id;
        }
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
    });
    clock.start();
    tick.start();
    loop.exec();
    tick.stop();
    if (*saved) {
        (void)store->deleteScreenshot(id);
    }
    return double(longest) / 1e9;
}

void saveGap(benchmark::State& state, const Sample* sample, ScreenshotStore::ImageWork work)
{
    for (auto _ : state) {
        bool saved = false;
        const double gap = longestGapAroundSave(sample->pixmap, work, &saved);
        if (!saved) {
            state.SkipWithError("save failed");
            return;
        }
        state.SetIterationTime(gap);
    }
}

std::string nameOf(const Sample& sample, ScreenshotStore::ImageWork work)
{
    return std::string(work == ScreenshotStore::ImageWork::OnWorker ? "gap_worker_"
                                                                    : "gap_caller_") +
           sample.name;
}

bool printRatios(const bench::RatioReporter& report, const std::vector<Sample>& samples)
{
    std::printf("\nLongest GUI-thread gap while a %dx%d screenshot is saved:\n", FrameSize.width(),
                FrameSize.height());
    bool met = true;
    for (const Sample& sample : samples) {
        const double caller = report.seconds(nameOf(sample, ScreenshotStore::ImageWork::OnCaller));
        const double worker = report.seconds(nameOf(sample, ScreenshotStore::ImageWork::OnWorker));
        if (caller <= 0 || worker <= 0) {
            std::printf("  %-8s not measured\n", sample.name);
            met = false;
            continue;
        }
        std::printf("  %-8s on the calling thread %7.1f ms; on a worker %6.1f ms; %.3fx\n",
                    sample.name, caller * 1e3, worker * 1e3, worker / caller);
        met = met && worker * 1e3 <= GapBudgetMs;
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
    for (const Sample& sample : samples) {
        for (const auto work :
             {ScreenshotStore::ImageWork::OnCaller, ScreenshotStore::ImageWork::OnWorker}) {
            benchmark::RegisterBenchmark(nameOf(sample, work).c_str(), saveGap, &sample, work)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(5);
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
