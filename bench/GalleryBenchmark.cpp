// The gallery page at 1,000 and 10,000 stored screenshots (real sidecars, PNGs and cached
// thumbnails in a temporary store, offscreen), each step against the store's cached listing of
// the same size in the same run: opening the page until the visible tiles are painted, the first
// search keystroke after a refresh (which makes the search texts) and a later one, a sort change,
// Select All, and one scroll step once the thumbnails are cached.
// Also the page's memory above the idle program after it has been scrolled from top to bottom.

#include "BenchFixture.h"
#include "BenchReport.h"
#include "gui/ImagesPage.h"
#include "gui/ThumbnailLoader.h"
#include "storage/ScreenshotStore.h"
#include "util/JsonText.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

using namespace quorvex;
using quorvex::gui::ImagesPage;
namespace fs = std::filesystem;

namespace {

// Each size gets its own folder, store and open page, and every benchmark is registered once per
// size.
constexpr int Sizes[] = {1000, 10000};
// A fixed page size keeps the number of visible tiles the same in every run.
const QSize PageSize(900, 600);

struct Fixture {
    fs::path dir;
    std::unique_ptr<ScreenshotStore> store;
    std::unique_ptr<ImagesPage> page; // for the steps after opening
};

// A function-local static lets the benchmark functions, which only receive the size, reach the
// fixture built in main.
std::map<int, Fixture>& fixtures()
{
    static std::map<int, Fixture> all;
    return all;
}

void writeFile(const fs::path& path, const QByteArray& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.constData(), static_cast<std::streamsize>(bytes.size()));
}

// Small images, encoded once and written for every record, so that 10,000 are quick to make.
void buildFixture(Fixture& f, const fs::path& dir, int count)
{
    f.dir = dir;
    fs::create_directories(dir / "thumbnails");
    const QByteArray image = quorvex::bench::solidPng(64, 36);
    const QByteArray thumbnail = quorvex::bench::solidPng(150, 84);
    const TimePoint start = currentTime();
    for (int i = 0; i < count; ++i) {
        ScreenshotRecord r;
        char id[40];
        // The index fills the last twelve digits, e.g. i = 42 ends in 000000000042, so every
        // record gets a distinct id.
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
        r.id = id;
        char name[64];
        // The index padded to six digits makes every file name, and so every sidecar and thumbnail
        // name, distinct.
        std::snprintf(name, sizeof name, "screenshot_20240305_102030_%06d.png", i);
        r.filename = name;
        r.description =
            "The save button does nothing after the second click (case " + std::to_string(i) + ")";
        // Records are one second apart, the last one second before start, so no two share a
        // capture time.
        r.capturedAt = start - std::chrono::seconds(count - i);
        // Every third record, i = 0, 3, 6 and so on, carries upload information.
        r.isUploaded = i % 3 == 0;
        if (r.isUploaded) {
            r.uploadInfo = UploadInfo{"Work", "github", "https://example.com/" + std::to_string(i),
                                      "", r.capturedAt};
        }
        // The stem is the file name up to its last dot; the sidecar is stem.json and the thumbnail
        // stem_150.png.
        const std::string stem = r.filename.substr(0, r.filename.rfind('.'));
        const std::string text = json_text::serialize(ScreenshotStore::recordToJson(r));
        writeFile(dir / (stem + ".json"), QByteArray::fromStdString(text));
        writeFile(dir / name, image);
        writeFile(dir / "thumbnails" / (stem + "_150.png"), thumbnail);
    }
}

// Lets queued work (thumbnails arriving, layout) run, then paints what is in view.
void settleAndPaint(ImagesPage& page)
{
    // One pass of the event loop delivers what is queued; repaint() then paints the viewport at
    // once, so its cost falls inside the caller's timing.
    QCoreApplication::processEvents();
    auto* scroll = page.findChild<QScrollArea*>("gridScrollArea");
    scroll->viewport()->repaint();
}

void waitForThumbnails(ImagesPage& page)
{
    // Spins with no timeout until the loader has no loads left, in 5 ms event slices with a 1 ms
    // sleep between.
    while (page.thumbnailLoader().loadsInProgress() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

std::unique_ptr<ImagesPage> openPage(ScreenshotStore& store)
{
    // Construction, showing and the first paint all count toward the opening time.
    auto page = std::make_unique<ImagesPage>(store);
    page->resize(PageSize);
    page->show();
    settleAndPaint(*page);
    return page;
}

double elapsed(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void listing(benchmark::State& state, int count)
{
    Fixture& f = fixtures().at(count);
    for (auto _ : state) {
        // main lists once before registering, so each iteration measures the store's cached
        // listing, the baseline every step is compared with.
        auto list = f.store->listScreenshots(ScreenshotSortField::date, false);
        // A wrong count marks the result as failed.
        if (list.isError() || int(list.value().size()) != count) {
            state.SkipWithError("listing failed");
        }
        benchmark::DoNotOptimize(list);
    }
}

void openGallery(benchmark::State& state, int count)
{
    Fixture& f = fixtures().at(count);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto page = openPage(*f.store);
        // Timing stops after the first paint; the page is destroyed at the end of the iteration,
        // outside the measured time.
        state.SetIterationTime(elapsed(start));
        if (int(page->shownIds().size()) != count) {
            state.SkipWithError("page incomplete");
        }
    }
}

// Each iteration one change of the page and the paint that follows it.
template <typename Change> void step(benchmark::State& state, int count, Change change)
{
    ImagesPage& page = *fixtures().at(count).page;
    // Counts iterations so a change can alternate between two states.
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        change(page, n++);
        settleAndPaint(page);
        state.SetIterationTime(elapsed(start));
    }
}

void searchKeystroke(benchmark::State& state, int count)
{
    // n = 0 sets the longer text and later iterations alternate, so each is a one-letter change
    // from the last.
    step(state, count, [](ImagesPage& page, int n) {
        // One more letter, then one less: what typing and correcting does.
        page.findChild<QLineEdit*>("searchField")
            ->setText(n % 2 ? QStringLiteral("save clic") : QStringLiteral("save click"));
    });
}

// The first keystroke after a refresh also makes the entries' search texts.
void firstSearch(benchmark::State& state, int count)
{
    ImagesPage& page = *fixtures().at(count).page;
    auto* field = page.findChild<QLineEdit*>("searchField");
    for (auto _ : state) {
        // Clearing and refreshing happen before the clock starts, so only the first letter and its
        // paint are timed.
        field->clear();
        page.refresh();
        settleAndPaint(page);
        const auto start = std::chrono::steady_clock::now();
        field->setText(QStringLiteral("s"));
        settleAndPaint(page);
        state.SetIterationTime(elapsed(start));
    }
    // Leaves the field empty so the steps measured after this start without a filter.
    field->clear();
}

void sortChange(benchmark::State& state, int count)
{
    step(state, count, [](ImagesPage& page, int n) {
        // n = 0 selects index 4, n = 1 index 0, and so on, so every iteration changes the order.
        page.findChild<QComboBox*>("sortCombo")->setCurrentIndex(n % 2 ? 0 : 4);
    });
}

void selectAll(benchmark::State& state, int count)
{
    // Each click toggles the box, so iterations alternate between selecting and clearing every
    // entry.
    step(state, count,
         [](ImagesPage& page, int) { page.findChild<QCheckBox*>("selectAllCheckbox")->click(); });
}

void scrollStep(benchmark::State& state, int count)
{
    // These steps run after scrollThrough in main, so the tiles reached already have cached
    // thumbnails; a step past the maximum is clamped, and the next one wraps to the top.
    step(state, count, [](ImagesPage& page, int) {
        QScrollBar* bar = page.findChild<QScrollArea*>("gridScrollArea")->verticalScrollBar();
        // One row of tiles a step; from the bottom back to the top.
        bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + 234);
    });
}

// statm gives sizes in pages, total then resident; e.g. 25,000 resident pages of 4096 bytes are
// 100,000 KB. An unreadable file leaves both zero.
long residentKb()
{
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The page after it was scrolled from top to bottom with every thumbnail loaded on the way.
void scrollThrough(ImagesPage& page)
{
    QScrollBar* bar = page.findChild<QScrollArea*>("gridScrollArea")->verticalScrollBar();
    // setValue clamps to the maximum, e.g. with maximum 1000 the values are 0, 234, 468, 702, 936
    // and then 1000, where the loop ends.
    for (bar->setValue(0);; bar->setValue(bar->value() + 234)) {
        settleAndPaint(page);
        // Waiting at every position makes each thumbnail on the way load, so the memory figure
        // includes them.
        waitForThumbnails(page);
        if (bar->value() >= bar->maximum()) {
            break;
        }
    }
    // Back at the top with everything settled, the timed steps all start from the same place.
    bar->setValue(0);
    settleAndPaint(page);
    waitForThumbnails(page);
}

bool printRatios(const quorvex::bench::RatioReporter& report, const std::map<int, long>& memoryKb)
{
    const char* const steps[] = {"open",        "first_search", "search_keystroke",
                                 "sort_change", "select_all",   "scroll_step"};
    // Without the 10,000 listing there is no baseline, so the budget counts as missed.
    bool met = report.has("listing/10000");
    std::printf("\nEach step as a multiple of the store's cached listing of the same size:\n");
    std::printf("  %-17s %12s %12s %10s\n", "step", "1,000", "10,000", "10k/1k");
    const double base1 = report.seconds("listing/1000");
    const double base10 = report.seconds("listing/10000");
    std::printf("  %-17s %9.2f ms %9.2f ms %9.2fx\n", "cached listing", base1 * 1e3, base10 * 1e3,
                base1 > 0 ? base10 / base1 : 0.0);
    for (const char* name : steps) {
        const double t1 = report.seconds(std::string(name) + "/1000");
        const double t10 = report.seconds(std::string(name) + "/10000");
        const double r1 = base1 > 0 ? t1 / base1 : 0;
        const double r10 = base10 > 0 ? t10 / base10 : 0;
        std::printf("  %-17s %11.2fx %11.2fx %9.2fx   (%.2f ms at 10,000)\n", name, r1, r10,
                    t1 > 0 ? t10 / t1 : 0.0, t10 * 1e3);
        // The scroll step has an absolute limit of 16 ms at 10,000. Every other step must stay
        // within twice the 10,000 listing, e.g. 9 ms against a 5 ms listing is 1.8x and passes.
        // Results at 1,000 are printed but not judged.
        if (std::string(name) == "scroll_step") {
            met = met && t10 < 0.016;
        } else {
            met = met && r10 <= 2.0;
        }
    }
    for (const auto& [n, kb] : memoryKb) {
        std::printf("  page memory above idle at %d: %.1f MB\n", n, kb / 1024.0);
        // Only the 10,000 page has a memory limit, 100 MB expressed in KB.
        if (n == 10000) {
            met = met && kb <= 100 * 1024;
        }
    }
    std::printf("Budget at 10,000 (steps within 2x the cached listing, a scroll step under 16 ms, "
                "at most 100 MB): %s\n",
                met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    // An empty path means the offscreen run could not be prepared.
    const std::string root = quorvex::bench::prepareOffscreenRun("quorvex-gallery-bench");
    if (root.empty()) {
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    for (int n : Sizes) {
        // Both sizes are written before any store is made, so the wait below covers all files.
        buildFixture(fixtures()[n], fs::path(root) / "quorvex" / std::to_string(n), n);
    }
    // Real galleries are older than the store's settling window for fresh file stamps.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::map<int, long> memoryKb;
    for (int n : Sizes) {
        Fixture& f = fixtures()[n];
        // Listing once right after the store is made fills its cache before the idle reading, so
        // the memory difference is the page alone.
        f.store = std::make_unique<ScreenshotStore>(f.dir);
        (void)f.store->listScreenshots(ScreenshotSortField::date, false);
        // The 1,000 page is still alive when the 10,000 idle value is read, so each difference
        // isolates its own page.
        const long idle = residentKb();
        f.page = openPage(*f.store);
        scrollThrough(*f.page);
        memoryKb[n] = residentKb() - idle;

        const std::string suffix = "/" + std::to_string(n);
        // MinTime(1) runs each benchmark for at least a second.
        benchmark::RegisterBenchmark(("listing" + suffix).c_str(), listing, n)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1);
        using Measure = void (*)(benchmark::State&, int);
        const std::pair<const char*, Measure> measures[] = {{"open", openGallery},
                                                            {"first_search", firstSearch},
                                                            {"search_keystroke", searchKeystroke},
                                                            {"sort_change", sortChange},
                                                            {"select_all", selectAll},
                                                            {"scroll_step", scrollStep}};
        for (const auto& [name, function] : measures) {
            // With manual time only what each function passes to SetIterationTime counts, which
            // leaves out setup such as the refresh in firstSearch.
            benchmark::RegisterBenchmark((name + suffix).c_str(), function, n)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->MinTime(1);
        }
    }

    quorvex::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = printRatios(reporter, memoryKb);
    benchmark::Shutdown();
    // Pages and stores are destroyed before their folders are removed.
    fixtures().clear();
    fs::remove_all(root);
    // Exit code 2 marks a missed budget, 1 a failed preparation.
    return met ? 0 : 2;
}
