// Screenshot store timings against one plain read-and-parse pass over the same sidecars, measured
// in the same run: a listing with nothing cached and with everything cached, 1,000 lookups by id
// after a listing (alone, and while another thread lists and records uploads, as the gallery and a
// background upload do), and one thumbnail per record with every thumbnail already on disk.

#include "BenchFixture.h"
#include "BenchReport.h"
#include "storage/ScreenshotStore.h"
#include "util/FileUtil.h"
#include "util/JsonText.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quorvex;
namespace fs = std::filesystem;

namespace {

// Each size gets its own fixture folder and its own six benchmarks, named with a "/count" suffix
// such as "list_cold/10000"; printRatios compares figures only within one size.
constexpr int Sizes[] = {1000, 10000};
// The lookups step evenly through the records: with 1,000 records the step is 1 (indices 0 to
// 999), and with 10,000 it is 10 (0, 10, … 9990).
constexpr int Lookups = 1000;
constexpr int ThumbnailSize = 150;

// There is one fixture per size. It is built before any benchmark is registered and lives in
// fixtures() until main clears it after the run.
struct Fixture {
    fs::path dir;
    std::vector<ScreenshotRecord> records;
    std::unique_ptr<ScreenshotStore> warm; // listed once before the cached measurements
};

// A function-local map lets the benchmark functions, which receive only the count, find their
// fixture; at() throws for a size that was never built.
std::map<int, Fixture>& fixtures()
{
    static std::map<int, Fixture> all;
    return all;
}

void writeFile(const fs::path& path, const char* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

// Plain files as the store would leave them, written without flushing to disk.
Fixture buildFixture(const fs::path& dir, int count)
{
    Fixture f;
    f.dir = dir;
    fs::create_directories(dir / "thumbnails");
    const QByteArray image = quorvex::bench::solidPng(64, 36);
    const QByteArray thumbnail = quorvex::bench::solidPng(ThumbnailSize, 84);
    const TimePoint start = currentTime();
    for (int i = 0; i < count; ++i) {
        ScreenshotRecord r;
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        char name[64];
        std::snprintf(name, sizeof name, "screenshot_20240305_102030_%06d.png", i);
        r.filename = name;
        const std::string stem = r.filename.substr(0, r.filename.rfind('.'));
        r.description = "The save button does nothing after the second click (case " +
                        std::to_string(i) + "); see the dialog in the lower half.";
        // Capture times are one second apart and end one second before start: with count 1000,
        // record 0 is start−1000 s and record 999 is start−1 s. Date order therefore equals
        // creation order.
        r.capturedAt = start - std::chrono::seconds(count - i);
        // Every third record (0, 3, 6, …) carries upload information, so listings meet both shapes
        // of sidecar.
        r.isUploaded = i % 3 == 0;
        if (r.isUploaded) {
            r.uploadInfo =
                UploadInfo{"Work", "github", "https://github.com/o/r/issues/" + std::to_string(i),
                           "", r.capturedAt};
        }
        r.metadata = SystemMetadata{
            "workstation-7",      "ann",   "Linux",     "Debian GNU/Linux 12 (bookworm) 6.1.0",
            "Editor - notes.txt", "gedit", r.capturedAt};
        // The sidecar text comes from the store's own writer, so the store reads exactly the form
        // it writes.
        const std::string text = json_text::serialize(ScreenshotStore::recordToJson(r));
        writeFile(dir / (stem + ".json"), text.data(), text.size());
        writeFile(dir / name, image.constData(), image.size());
        writeFile(dir / "thumbnails" / (stem + "_150.png"), thumbnail.constData(),
                  thumbnail.size());
        f.records.push_back(std::move(r));
    }
    return f;
}

// This is the baseline: each .json in the folder is read with the store's size cap and parsed, and
// nothing else is done. Images and the thumbnails folder are skipped by extension.
void plainPass(benchmark::State& state, int count)
{
    const Fixture& f = fixtures().at(count);
    for (auto _ : state) {
        std::size_t parsed = 0;
        for (const auto& entry : fs::directory_iterator(f.dir)) {
            if (entry.path().extension() == ".json") {
                const auto text =
                    file_util::readFile(entry.path(), ScreenshotStore::MaxSidecarSize);
                benchmark::DoNotOptimize(json_text::parse(*text));
                ++parsed;
            }
        }
        // The count check makes sure the baseline covered every sidecar; otherwise its ratios
        // would compare unequal work.
        if (parsed != f.records.size()) {
            state.SkipWithError("fixture incomplete");
        }
    }
}

// A fresh store is built on each iteration, construction included, so nothing is cached and every
// sidecar is read.
void listCold(benchmark::State& state, int count)
{
    const Fixture& f = fixtures().at(count);
    for (auto _ : state) {
        ScreenshotStore store(f.dir);
        auto list = store.listScreenshots(ScreenshotSortField::date, false);
        if (list.isError() || list.value().size() != f.records.size()) {
            state.SkipWithError("listing failed");
        }
        benchmark::DoNotOptimize(list);
    }
}

// The shared store was listed once in main, so this measures a listing with everything already
// cached.
void listWarm(benchmark::State& state, int count)
{
    Fixture& f = fixtures().at(count);
    for (auto _ : state) {
        auto list = f.warm->listScreenshots(ScreenshotSortField::date, false);
        if (list.isError() || list.value().size() != f.records.size()) {
            state.SkipWithError("listing failed");
        }
        benchmark::DoNotOptimize(list);
    }
}

void lookups(benchmark::State& state, int count)
{
    Fixture& f = fixtures().at(count);
    const std::size_t step = f.records.size() / Lookups;
    for (auto _ : state) {
        for (int i = 0; i < Lookups; ++i) {
            auto found = f.warm->getScreenshot(f.records[i * step].id);
            if (found.isError()) {
                state.SkipWithError("lookup failed");
            }
            benchmark::DoNotOptimize(found);
        }
    }
}

// A second thread lists by description in descending order and rewrites one sidecar per round
// until stop is set. Failures from either thread go into the atomic flag and are reported once,
// after the join.
void lookupsWhileListing(benchmark::State& state, int count)
{
    Fixture& f = fixtures().at(count);
    const std::size_t step = f.records.size() / Lookups;
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::thread lister([&] {
        for (std::size_t i = 0; !stop; ++i) {
            if (f.warm->listScreenshots(ScreenshotSortField::description, true).isError()) {
                failed = true;
            }
            // One sidecar rewritten per round, as recording an upload's outcome does.
            const std::string& id = f.records[(i * 7919) % f.records.size()].id;
            if (f.warm->clearUploadStatus(id).isError()) {
                failed = true;
            }
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < Lookups; ++i) {
            auto found = f.warm->getScreenshot(f.records[i * step].id);
            if (found.isError()) {
                failed = true;
            }
            benchmark::DoNotOptimize(found);
        }
    }
    // stop is set only after the timed loop. The join comes before failed is read, so no late
    // write is missed.
    stop = true;
    lister.join();
    if (failed) {
        state.SkipWithError("lookup or listing failed");
    }
}

// Every record's thumbnail is requested from the warm store with the files already on disk; a
// width other than 150 means it was not found.
void thumbnails(benchmark::State& state, int count)
{
    Fixture& f = fixtures().at(count);
    for (auto _ : state) {
        for (const ScreenshotRecord& r : f.records) {
            const QPixmap thumbnail = f.warm->getThumbnail(r, ThumbnailSize);
            if (thumbnail.width() != ThumbnailSize) {
                state.SkipWithError("thumbnail missing");
            }
        }
    }
}

// Prints each store figure as a multiple of the plain pass of its size.
bool printRatios(const quorvex::bench::RatioReporter& report)
{
    // The budget starts unmet when the 10,000 baseline or the 10,000 cold listing is missing, so a
    // filtered run cannot report it as met.
    bool withinBudget = report.has("plain_pass/10000") && report.has("list_cold/10000");
    std::printf("\nRatios to one plain read-and-parse pass over the same sidecars:\n");
    for (int n : Sizes) {
        const std::string suffix = "/" + std::to_string(n);
        const double base = report.seconds("plain_pass" + suffix);
        // A size without a baseline is left out of the report altogether.
        if (base <= 0) {
            continue;
        }
        std::printf("  %6d sidecars: plain pass %.2f ms\n", n, base * 1e3);
        for (const char* name :
             {"list_cold", "list_warm", "lookups_1000", "lookups_busy_1000", "thumbnails_all"}) {
            const double figure = report.seconds(name + suffix);
            if (figure <= 0) {
                continue;
            }
            const double ratio = figure / base;
            std::printf("    %-15s %9.2f ms  %7.3fx\n", name, figure * 1e3, ratio);
            // Only list_cold and list_warm at 10,000 count toward the budget. For example, a 40 ms
            // baseline and a 70 ms cold listing give 1.75x, which is MISSED.
            if (n == 10000 && std::string(name).rfind("list_", 0) == 0 && ratio > 1.5) {
                withinBudget = false;
            }
        }
    }
    std::printf("Budget (listing 10,000 within 1.5x of the plain pass): %s\n",
                withinBudget ? "met" : "MISSED");
    return withinBudget;
}

} // namespace

int main(int argc, char** argv)
{
    // An empty root means the offscreen setup failed, and the run exits with 1 before any Qt
    // object is made.
    const std::string root = quorvex::bench::prepareOffscreenRun("quorvex-bench");
    if (root.empty()) {
        return 1;
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    for (int n : Sizes) {
        // All fixtures are written before any registration, so every benchmark finds its folder
        // complete.
        fixtures()[n] = buildFixture(fs::path(root) / "quorvex" / std::to_string(n), n);
    }
    // Real galleries are older than the store's settling window for fresh file stamps.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The warm store is listed once here, so list_warm, the lookups and the thumbnails start with
    // the cache filled.
    for (int n : Sizes) {
        Fixture& f = fixtures()[n];
        f.warm = std::make_unique<ScreenshotStore>(f.dir);
        (void)f.warm->listScreenshots(ScreenshotSortField::date, false);
        const std::string suffix = "/" + std::to_string(n);
        using Measure = void (*)(benchmark::State&, int);
        const std::pair<const char*, Measure> measures[] = {
            {"plain_pass", plainPass},
            {"list_cold", listCold},
            {"list_warm", listWarm},
            {"lookups_1000", lookups},
            {"lookups_busy_1000", lookupsWhileListing},
            {"thumbnails_all", thumbnails}};
        for (const auto& [name, function] : measures) {
            // Each benchmark runs for at least 2 seconds of measured time.
            benchmark::RegisterBenchmark((name + suffix).c_str(), function, n)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2);
        }
    }

    quorvex::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The exit status is 2 when the budget is missed and 0 when it is met.
    const bool met = printRatios(reporter);
    benchmark::Shutdown();
    // The fixtures, and with them the warm stores, are dropped before their folders are removed.
    fixtures().clear();
    fs::remove_all(root);
    return met ? 0 : 2;
}
