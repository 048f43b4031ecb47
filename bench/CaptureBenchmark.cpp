// Region capture timings against the bare full-desktop grab measured in the same run: from
// GuiManager::captureScreenshot to every overlay painted and on the X server, warm (one capture
// after the other) and cold (after a pause, with fresh memory, as a user meets it), the resident
// memory before the first capture and after a cold one, and saving a
// 3840x2160 capture into the screenshot store against a plain PNG write of the same image.
//
// It needs an X display; run it under Xvfb from the source folder, once per layout (one line
// each; BUILD is the build folder):
//
//   One 3840x2160 screen:
//     QUORVEX_XVFB_ARGS="-screen 0 3840x2160x24" tests/support/with-xvfb.sh
//     BUILD/bench/bench_capture
//   Two 1920x1080 monitors side by side (-noreset keeps the monitors xrandr makes):
//     QUORVEX_XVFB_ARGS="-noreset -screen 0 3840x1080x24" QUORVEX_BENCH_XRANDR="--setmonitor left
//     1920/508x1080/286+0+0 screen|--setmonitor *right 1920/508x1080/286+1920+0 none"
//     tests/support/with-xvfb.sh BUILD/bench/bench_capture
//
// QUORVEX_BENCH_XRANDR holds "|"-separated xrandr argument lists, run before Qt starts. Add
// --benchmark_filter='bare|capture' for the capture figures alone and --benchmark_repetitions=N
// for the medians of N runs. Like the program, it sets QT_XCB_NO_MITSHM=1 before Qt starts
// (Qt reads any value as "off"); QUORVEX_BENCH_SHM=1 leaves it unset, to show what a fresh
// MIT-SHM backing store per overlay window costs.

#include "../tests/capture/ScreenGrabSupport.h"
#include "BenchReport.h"
#include "capture/linux/X11FrameGrab.h"
#include "capture/QtScreenshotManager.h"
#include "gui/DisplayTransport.h"
#include "gui/GuiManager.h"
#include "gui/ScreenshotOverlay.h"
#include "storage/ScreenshotStore.h"
#include "util/Memory.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

using namespace quorvex;
using namespace quorvex::gui;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double CaptureBudget = 2.0;
// The cold capture against the warm bare grab.
constexpr double ColdBudget = 4.0;
constexpr auto ColdPause = std::chrono::milliseconds(700);

// The grab alone, as captureFullScreen makes it: one QScreen::grabWindow of the whole desktop,
// in coordinates relative to the primary screen as xcb counts them.
void bareGrab(benchmark::State& state)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect desktop = QtScreenshotManager::virtualDesktop(QGuiApplication::screens());
    const QPoint offset =
        desktop.topLeft() - QtScreenshotManager::nativeGeometry(primary).topLeft();
    for (auto _ : state) {
        QPixmap grab =
            primary->grabWindow(0, offset.x(), offset.y(), desktop.width(), desktop.height());
        if (grab.size() != desktop.size()) {
            state.SkipWithError("grab failed");
            return;
        }
        benchmark::DoNotOptimize(grab);
    }
}

// The program's own grab of the same area, into the frame it keeps between captures.
void keptFrameGrab(benchmark::State& state)
{
    const QRect desktop = QtScreenshotManager::virtualDesktop(QGuiApplication::screens());
    for (auto _ : state) {
        const QImage grab = X11FrameGrab::grab(desktop);
        if (grab.size() != desktop.size()) {
            state.SkipWithError("grab failed");
            return;
        }
        benchmark::DoNotOptimize(grab);
    }
}

// Sees each overlay's first paint; once all have painted, ends the capture on the next turn of
// the event loop, which comes after the paint has gone to the server.
class OverlayWatcher : public QObject {
public:
    Clock::time_point shownAt;

    void reset()
    {
        painted.clear();
        fired = false;
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || fired) {
            return false;
        }
        auto* overlay = qobject_cast<ScreenshotOverlay*>(object);
        if (!overlay) {
            return false;
        }
        painted.insert(overlay);
        if (painted.size() == std::size_t(QGuiApplication::screens().size())) {
            fired = true;
            QPointer<ScreenshotOverlay> last(overlay);
            QTimer::singleShot(0, [this, last] {
                // A round trip: the server has handled the overlays' pixels.
                screen_grab_test::sync();
                shownAt = Clock::now();
                if (last) {
                    last->reject();
                }
            });
        }
        return false;
    }

private:
    std::set<QObject*> painted;
    bool fired = false;
};

// Resident memory of this process in bytes.
long residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

long idleResident = 0;
long afterCaptureResident = 0;

// Warm: one capture after the other, as a loop meets them. Cold: each after a pause, with the
// heap handed back to the system first, as the first capture after a while of idling meets it.
void captureToOverlaysShown(benchmark::State& state, bool cold)
{
    GuiManager manager;
    OverlayWatcher watcher;
    qApp->installEventFilter(&watcher);
    for (auto _ : state) {
        watcher.reset();
        if (cold) {
            malloc_trim(0);
            std::this_thread::sleep_for(ColdPause);
            QCoreApplication::processEvents();
        }
        // The server has finished tearing down the previous capture's windows: that work is
        // not part of this capture.
        screen_grab_test::sync();
        const Clock::time_point start = Clock::now();
        const RegionCaptureResult result = manager.captureScreenshot();
        if (result.valid) {
            state.SkipWithError("the capture was not cancelled");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(watcher.shownAt - start).count());
        if (cold) {
            // What stays once the capture is over, its windows are gone and the program has
            // had the time it gives itself to hand freed memory back.
            const Clock::time_point settled = Clock::now() + memory::ReleaseDelay + ColdPause;
            while (Clock::now() < settled) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            afterCaptureResident = std::max(afterCaptureResident, residentBytes());
        }
    }
    qApp->removeEventFilter(&watcher);
}

// A 3840x2160 image with gradients and noise, closer to a real desktop than one colour.
QPixmap captureImage()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29);
            line[x] = qRgb((x / 15 + noise) & 0xff, (y / 9 + noise) & 0xff, ((x + y) / 24) & 0xff);
        }
    }
    return QPixmap::fromImage(image);
}

QPixmap& image()
{
    static QPixmap pixmap = captureImage();
    return pixmap;
}

void plainPngWrite(benchmark::State& state)
{
    const QString path = QDir::temp().filePath(QStringLiteral("plain.png"));
    for (auto _ : state) {
        if (!image().save(path, "PNG")) {
            state.SkipWithError("write failed");
            return;
        }
    }
    QFile::remove(path);
}

void saveToStore(benchmark::State& state)
{
    ScreenshotStore& store = ScreenshotStore::instance();
    SystemMetadata metadata;
    metadata.hostname = "bench";
    metadata.timestamp = currentTime();
    for (auto _ : state) {
        auto saved = store.saveScreenshot(image(), "Benchmark capture", metadata);
        state.PauseTiming();
        if (!saved.isSuccess()) {
            state.SkipWithError(saved.error().message.c_str());
            return;
        }
        (void)store.deleteScreenshot(saved.value().id);
        state.ResumeTiming();
    }
}

bool printRatios(const quorvex::bench::RatioReporter& report)
{
    const QRect desktop = QtScreenshotManager::virtualDesktop(QGuiApplication::screens());
    std::printf("\nDesktop %dx%d on %d screen(s):\n", desktop.width(), desktop.height(),
                int(QGuiApplication::screens().size()));
    const double grab = report.seconds("bare_grab");
    const double capture = report.seconds("capture_to_overlays_shown");
    const double cold = report.seconds("cold_capture_to_overlays_shown");
    const double kept = report.seconds("kept_frame_grab");
    const double plain = report.seconds("plain_png_write_3840x2160");
    const double store = report.seconds("store_save_3840x2160");
    bool met = grab > 0 && capture > 0;
    if (met) {
        const double ratio = capture / grab;
        std::printf("  bare grab %.2f ms; capture to overlays shown %.2f ms = %.2fx\n", grab * 1e3,
                    capture * 1e3, ratio);
        met = ratio <= CaptureBudget;
    }
    if (grab > 0 && kept > 0) {
        std::printf("  grab into the kept frame %.2f ms = %.2fx the bare grab\n", kept * 1e3,
                    kept / grab);
    }
    if (grab > 0 && cold > 0) {
        const double ratio = cold / grab;
        std::printf("  cold capture to overlays shown %.2f ms = %.2fx the warm bare grab\n",
                    cold * 1e3, ratio);
        met = met && ratio <= ColdBudget;
    }
    if (afterCaptureResident > 0) {
        std::printf("  resident memory: %.1f MB idle before the first capture, at most %.1f MB "
                    "after a cold capture (%.2fx; one frame is %.1f MB)\n",
                    idleResident / 1e6, afterCaptureResident / 1e6,
                    double(afterCaptureResident) / double(idleResident),
                    desktop.width() * desktop.height() * 4 / 1e6);
    }
    if (plain > 0 && store > 0) {
        std::printf("  plain PNG write %.2f ms; store save %.2f ms = %.2fx\n", plain * 1e3,
                    store * 1e3, store / plain);
    }
    std::printf("Budget (capture to overlays shown within %.0fx of the bare grab, a cold one "
                "within %.0fx): %s\n",
                CaptureBudget, ColdBudget, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    if (!screen_grab_test::applyMonitorLayout("QUORVEX_BENCH_XRANDR")) {
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // The store fixes its folder on first use: a private one, removed at the end.
    QTemporaryDir data;
    if (!data.isValid()) {
        return 1;
    }
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // The capture path's diagnostics would drown the table.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    // The window transport the program itself chooses at start.
    if (!qEnvironmentVariableIsSet("QUORVEX_BENCH_SHM")) {
        preferSocketTransfer();
    }
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "bench_capture needs an X display (see the comment at the top)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // First, so that the memory it leaves is not mixed with what the warm loops leave.
    benchmark::RegisterBenchmark("cold_capture_to_overlays_shown", captureToOverlaysShown, true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark("bare_grab", bareGrab)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("kept_frame_grab", keptFrameGrab)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    benchmark::RegisterBenchmark("capture_to_overlays_shown", captureToOverlaysShown, false)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(2);
    benchmark::RegisterBenchmark("plain_png_write_3840x2160", plainPngWrite)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    benchmark::RegisterBenchmark("store_save_3840x2160", saveToStore)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);

    // Before anything has been captured.
    malloc_trim(0);
    idleResident = residentBytes();
    quorvex::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = printRatios(reporter);
    benchmark::Shutdown();
    return met ? 0 : 2;
}
