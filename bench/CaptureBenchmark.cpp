// Region capture timings against the bare full-desktop grab measured in the same run: from
// GuiManager::captureScreenshot to every overlay painted and on the X server, warm (one capture
// right after the other) and cold (after a pause of more than the program's own idle time, with
// the heap as the program leaves it, as a user meets a capture after a while), the resident
// memory before the first capture and after a cold one, and saving a 3840x2160 capture into the
// screenshot store against a plain PNG write of the same image.
//
// Cold and warm captures alternate, after a few untimed ones, so that both meet the X server in
// the same state: its buffers settle over the first captures of a run, which would otherwise
// count against whichever kind ran first. The very first capture of a process is a figure of its
// own: nothing of the capture's memory, fonts or the X server's buffers exists yet.
//
// The whole-process road beside it: a running quorvex (the build's own, or QUORVEX_BENCH_BINARY)
// triggered by `quorvex --capture` and by its hotkey typed through XTEST, timed as another X
// client sees it, from the trigger to the overlay mapped (MapNotify) and all its pixels drawn
// (DAMAGE), cold and warm alternating as above, the first capture of a freshly started instance
// apart, with the running instance's resident memory idle and after a capture and the pause.
// When flameshot is installed, `flameshot gui` against its running daemon is timed the same way
// as the baseline for the command road; otherwise that comparison is skipped.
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
// --benchmark_filter='bare|capture' for the in-process capture figures alone, 'process|flameshot'
// for the whole-process road, and --benchmark_repetitions=N for the medians of N runs. Like the
// program, it sets QT_XCB_NO_MITSHM=1 before Qt starts (Qt reads any value as "off");
// QUORVEX_BENCH_SHM=1 leaves it unset, to show what a fresh MIT-SHM backing store per overlay
// window costs.

#include "../tests/capture/ScreenGrabSupport.h"
#include "../tests/capture/XTestClient.h"
#include "BenchReport.h"
#include "capture/linux/X11FrameGrab.h"
#include "capture/QtScreenshotManager.h"
#include "CaptureRoadWatcher.h"
#include "gui/DisplayTransport.h"
#include "gui/GuiManager.h"
#include "gui/ScreenshotOverlay.h"
#include "storage/ScreenshotStore.h"
#include "util/Memory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace quorvex;
using namespace quorvex::gui;
using quorvex::bench::CaptureRoadWatcher;
using quorvex::bench::median;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double CaptureBudget = 2.0;
// A capture after a pause against a quick repeat.
constexpr double ColdBudget = 1.3;
// The whole-process road against flameshot's in the same run.
constexpr double FlameshotBudget = 0.25;
// Longer than the program's own idle time: whatever it does with freed memory then is done, as
// before a user's first capture after a while.
constexpr auto ColdPause = std::chrono::milliseconds(3500);
static_assert(ColdPause >= memory::ReleaseDelay + std::chrono::seconds(1));
// A quick repeat, as a Retake or a second try meets it.
constexpr auto WarmPause = std::chrono::milliseconds(300);
constexpr auto RoadTimeout = std::chrono::seconds(30);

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

// Resident memory as the kernel counts it, and the part of it marked lazily free: pages the
// kernel takes back at once when it needs them, without asking the process.
struct Resident {
    long bytes = 0;
    long lazyFree = 0;

    long held() const { return bytes - lazyFree; }
};

Resident residentOf(const QString& process)
{
    Resident resident;
    QFile rollup(process + QStringLiteral("/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly)) {
        return resident;
    }
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == "Rss:") {
            resident.bytes = fields[1].toLong() * 1024;
        } else if (fields.size() >= 2 && fields[0] == "LazyFree:") {
            resident.lazyFree = fields[1].toLong() * 1024;
        }
    }
    return resident;
}

Resident maxResident(const Resident& a, const Resident& b)
{
    return {std::max(a.bytes, b.bytes), std::max(a.lazyFree, b.lazyFree)};
}

// Page faults of a process so far, minor and major.
long pageFaults(const QString& process = QStringLiteral("/proc/self"))
{
    QFile stat(process + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The command name in parentheses may hold spaces; the fields after it do not.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 9 ? fields[7].toLong() + fields[9].toLong() : 0;
}

// Lets the event loop run for `pause`, timers and all, as an idle program's would.
void idle(std::chrono::milliseconds pause)
{
    const Clock::time_point until = Clock::now() + pause;
    while (Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Resident idleResident;
Resident afterCaptureResident;

// Untimed captures before the alternating ones.
constexpr int SettlingCaptures = 3;

// The cold half of each alternating pair, by benchmark name; the benchmark's own time is the warm
// half.
std::map<std::string, std::vector<double>> coldSeconds;

// One in-process capture, cancelled as soon as every overlay is painted and on the server: its
// time, or a negative one when it went wrong.
double timeOneCapture(GuiManager& manager, OverlayWatcher& watcher, long* faults)
{
    watcher.reset();
    // The server has finished tearing down the previous capture's windows: that work is not part
    // of this capture.
    screen_grab_test::sync();
    const long faultsBefore = pageFaults();
    const Clock::time_point start = Clock::now();
    const RegionCaptureResult result = manager.captureScreenshot();
    if (faults) {
        *faults += pageFaults() - faultsBefore;
    }
    if (result.valid) {
        return -1;
    }
    return std::chrono::duration<double>(watcher.shownAt - start).count();
}

// The process's first capture, after the start-up has settled.
void firstCaptureToOverlaysShown(benchmark::State& state)
{
    GuiManager manager;
    OverlayWatcher watcher;
    qApp->installEventFilter(&watcher);
    long faults = 0;
    for (auto _ : state) {
        const double seconds = timeOneCapture(manager, watcher, &faults);
        if (seconds < 0) {
            state.SkipWithError("the capture was not cancelled");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["page_faults"] = benchmark::Counter(double(faults));
    qApp->removeEventFilter(&watcher);
}

// Each iteration a cold capture, after a pause longer than the program's idle time, with the heap
// as the program leaves it, then a warm one, a quick repeat as a Retake meets it. The iteration's
// time is the warm capture's; the cold ones are kept in coldSeconds.
void captureToOverlaysShown(benchmark::State& state, const std::string& name)
{
    GuiManager manager;
    OverlayWatcher watcher;
    qApp->installEventFilter(&watcher);
    for (int i = 0; i < SettlingCaptures; ++i) {
        idle(WarmPause);
        if (timeOneCapture(manager, watcher, nullptr) < 0) {
            state.SkipWithError("the capture was not cancelled");
            qApp->removeEventFilter(&watcher);
            return;
        }
    }
    long coldFaults = 0;
    long warmFaults = 0;
    std::vector<double>& cold = coldSeconds[name];
    for (auto _ : state) {
        idle(ColdPause);
        // What stays once a capture is over, its windows are gone and the program has had the
        // time it gives itself to hand freed memory back.
        afterCaptureResident = maxResident(afterCaptureResident, residentOf("/proc/self"));
        const double coldCapture = timeOneCapture(manager, watcher, &coldFaults);
        idle(WarmPause);
        const double warmCapture = timeOneCapture(manager, watcher, &warmFaults);
        if (coldCapture < 0 || warmCapture < 0) {
            state.SkipWithError("the capture was not cancelled");
            break;
        }
        cold.push_back(coldCapture);
        state.SetIterationTime(warmCapture);
    }
    state.counters["cold_ms"] = benchmark::Counter(median(cold) * 1e3);
    state.counters["cold_faults"] =
        benchmark::Counter(double(coldFaults), benchmark::Counter::kAvgIterations);
    state.counters["warm_faults"] =
        benchmark::Counter(double(warmFaults), benchmark::Counter::kAvgIterations);
    qApp->removeEventFilter(&watcher);
}

// A running quorvex in a home of its own, as the user's tray holds it.
class RunningInstance {
public:
    bool start()
    {
        if (process.state() == QProcess::Running) {
            return true;
        }
        if (!home.isValid()) {
            return false;
        }
        environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString folder = home.filePath(QLatin1String(name));
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
            environment.insert(QLatin1String(name), folder);
        }
        environment.insert("HOME", home.path());
        environment.insert("DBUS_SESSION_BUS_ADDRESS",
                           "unix:path=" + home.filePath(QStringLiteral("no-session-bus")));
        environment.insert("NO_AT_BRIDGE", "1");
        // The program's own choices, not the benchmark's.
        for (const char* name : {"QT_LOGGING_RULES", "QT_QPA_PLATFORM", "QT_XCB_NO_MITSHM"}) {
            environment.remove(QLatin1String(name));
        }
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(binary(), {});
        return process.waitForStarted(30000);
    }

    bool running() const { return process.state() == QProcess::Running; }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }

    ~RunningInstance() { stop(); }

    // A second start that hands "capture" to this one; reaped by the next call or at the end.
    void handCaptureOver()
    {
        handover = std::make_unique<QProcess>();
        handover->setProcessEnvironment(environment);
        handover->setStandardOutputFile(QProcess::nullDevice());
        handover->setStandardErrorFile(QProcess::nullDevice());
        handover->start(binary(), {QStringLiteral("--capture")});
    }

    void reapHandover()
    {
        if (handover) {
            handover->waitForFinished(30000);
            handover.reset();
        }
    }

    QString proc() const { return QStringLiteral("/proc/%1").arg(process.processId()); }

    static QString binary()
    {
        const QString chosen = qEnvironmentVariable("QUORVEX_BENCH_BINARY");
        return chosen.isEmpty() ? QStringLiteral(QUORVEX_BUILT_BINARY) : chosen;
    }

private:
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess process;
    std::unique_ptr<QProcess> handover;
};

// flameshot's daemon on a session bus of its own, for `flameshot gui` to reach.
class Flameshot {
public:
    static bool installed() { return !QStandardPaths::findExecutable("flameshot").isEmpty(); }

    bool start()
    {
        if (daemon.state() == QProcess::Running) {
            return true;
        }
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
        if (!bus.waitForStarted(10000) || !bus.waitForReadyRead(10000)) {
            return false;
        }
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus.readLine().trimmed()));
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")));
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("QT_XCB_NO_MITSHM");
        environment.remove("QT_LOGGING_RULES");
        daemon.setProcessEnvironment(environment);
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.start(QStringLiteral("flameshot"), {});
        return daemon.waitForStarted(10000);
    }

    void capture()
    {
        gui = std::make_unique<QProcess>();
        gui->setProcessEnvironment(environment);
        gui->setStandardOutputFile(QProcess::nullDevice());
        gui->setStandardErrorFile(QProcess::nullDevice());
        gui->start(QStringLiteral("flameshot"), {QStringLiteral("gui")});
    }

    void reap()
    {
        if (gui) {
            gui->waitForFinished(30000);
            gui.reset();
        }
    }

    ~Flameshot()
    {
        reap();
        for (QProcess* process : {&daemon, &bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

private:
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess bus;
    QProcess daemon;
    std::unique_ptr<QProcess> gui;
};

QList<QRect> screenRects()
{
    QList<QRect> rects;
    for (const QScreen* screen : QGuiApplication::screens()) {
        rects.append(QtScreenshotManager::nativeGeometry(screen));
    }
    return rects;
}

RunningInstance& instance()
{
    static RunningInstance running;
    return running;
}

Resident instanceIdle;
Resident instanceAfterCapture;

enum class Trigger { Command, Hotkey, Flameshot };

// One program's capture roads as another X client sees them: the trigger, the overlays mapped and
// drawn, then Escape and the overlays gone.
class Road {
public:
    explicit Road(Trigger trigger) : trigger(trigger), watcher(screenRects()) {}

    bool ok() const { return watcher.ok() && keys.ok(); }
    bool quorvex() const { return trigger != Trigger::Flameshot; }

    // The program running and settled: quorvex's settings window shown, flameshot's daemon up.
    // A fresh quorvex is left idle for the pause, and its idle memory taken once.
    bool start()
    {
        if (!quorvex()) {
            return flameshot().start();
        }
        RunningInstance& running = instance();
        const bool fresh = !running.running();
        if (!running.start()) {
            return false;
        }
        const Clock::time_point deadline = Clock::now() + RoadTimeout;
        while (!watcher.topLevelMapped("Quorvex Settings") && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (fresh) {
            std::this_thread::sleep_for(ColdPause);
            if (instanceIdle.bytes == 0) {
                instanceIdle = residentOf(running.proc());
            }
        }
        return true;
    }

    // One capture after `pause`; page faults of the instance are added to `faults`.
    CaptureRoadWatcher::Road once(std::chrono::milliseconds pause, long* faults = nullptr)
    {
        std::this_thread::sleep_for(pause);
        const long faultsBefore = quorvex() ? pageFaults(instance().proc()) : 0;
        const CaptureRoadWatcher::Road road = watcher.watch([this] { fire(); }, RoadTimeout);
        if (road.ok) {
            watcher.typeKeys({keys.keycode(0xff1b /* Escape */)});
            watcher.waitOverlaysGone(RoadTimeout);
        }
        instance().reapHandover();
        flameshot().reap();
        if (faults && quorvex()) {
            *faults += pageFaults(instance().proc()) - faultsBefore;
        }
        return road;
    }

private:
    static Flameshot& flameshot()
    {
        static Flameshot running;
        return running;
    }

    void fire()
    {
        switch (trigger) {
        case Trigger::Command:
            instance().handCaptureOver();
            break;
        case Trigger::Hotkey:
            watcher.typeKeys({keys.keycode(0xffe3 /* Control_L */),
                              keys.keycode(0xffe9 /* Alt_L */), keys.keycode('s')});
            break;
        case Trigger::Flameshot:
            flameshot().capture();
            break;
        }
    }

    Trigger trigger;
    XTestClient keys;
    CaptureRoadWatcher watcher;
};

// Cold and warm alternating, as in captureToOverlaysShown: the iteration's time is the warm
// capture's, drawn; the cold ones are kept in coldSeconds.
void wholeProcessRoad(benchmark::State& state, Trigger trigger, const std::string& name)
{
    Road road(trigger);
    if (!road.ok()) {
        state.SkipWithError("the X server lacks DAMAGE or XTEST");
        return;
    }
    if (!road.start()) {
        state.SkipWithError("the program did not start");
        return;
    }
    for (int i = 0; i < SettlingCaptures; ++i) {
        if (!road.once(WarmPause).ok) {
            state.SkipWithError("no overlay was shown and drawn");
            return;
        }
    }
    std::vector<double>& cold = coldSeconds[name];
    double mapped = 0;
    long coldFaults = 0;
    long warmFaults = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(ColdPause);
        if (road.quorvex()) {
            // What the instance holds once a capture is over and it has had its idle time.
            instanceAfterCapture = maxResident(instanceAfterCapture, residentOf(instance().proc()));
        }
        const CaptureRoadWatcher::Road coldRoad =
            road.once(std::chrono::milliseconds(0), &coldFaults);
        const CaptureRoadWatcher::Road warmRoad = road.once(WarmPause, &warmFaults);
        if (!coldRoad.ok || !warmRoad.ok) {
            state.SkipWithError("no overlay was shown and drawn");
            return;
        }
        cold.push_back(coldRoad.painted);
        mapped += warmRoad.mapped;
        state.SetIterationTime(warmRoad.painted);
    }
    state.counters["cold_ms"] = benchmark::Counter(median(cold) * 1e3);
    state.counters["mapped_ms"] =
        benchmark::Counter(mapped * 1e3, benchmark::Counter::kAvgIterations);
    if (road.quorvex()) {
        // Each whole capture, Escape included.
        state.counters["cold_faults"] =
            benchmark::Counter(double(coldFaults), benchmark::Counter::kAvgIterations);
        state.counters["warm_faults"] =
            benchmark::Counter(double(warmFaults), benchmark::Counter::kAvgIterations);
    }
}

// A freshly started instance's first capture, once it has settled, as the first capture after
// logging in meets it; the instance is started anew for each.
void firstProcessCapture(benchmark::State& state, Trigger trigger)
{
    Road road(trigger);
    if (!road.ok()) {
        state.SkipWithError("the X server lacks DAMAGE or XTEST");
        return;
    }
    long faults = 0;
    for (auto _ : state) {
        instance().stop();
        if (!road.start()) {
            state.SkipWithError("the program did not start");
            return;
        }
        const CaptureRoadWatcher::Road first = road.once(WarmPause, &faults);
        if (!first.ok) {
            state.SkipWithError("no overlay was shown and drawn");
            return;
        }
        state.SetIterationTime(first.painted);
    }
    state.counters["page_faults"] =
        benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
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

void printResident(const char* what, const Resident& idle, const Resident& after)
{
    if (idle.bytes == 0 || after.bytes == 0) {
        return;
    }
    std::printf("  %s resident memory, as the kernel counts it / less what is lazily free:\n"
                "    idle before the first capture %.1f / %.1f MB; after a capture and the pause "
                "at most %.1f / %.1f MB\n",
                what, idle.bytes / 1e6, idle.held() / 1e6, after.bytes / 1e6, after.held() / 1e6);
}

// Warm and cold seconds of an alternating benchmark; zeros when it did not run.
struct ColdWarm {
    double cold = 0;
    double warm = 0;

    bool ran() const { return cold > 0 && warm > 0; }
};

ColdWarm coldWarm(const quorvex::bench::RatioReporter& report, const std::string& name)
{
    const auto it = coldSeconds.find(name);
    return {it == coldSeconds.end() ? 0.0 : median(it->second), report.seconds(name)};
}

// One road's captures after a pause against its quick repeats.
void printColdWarm(const char* what, const ColdWarm& times, bool* met)
{
    if (!times.ran()) {
        return;
    }
    const double ratio = times.cold / times.warm;
    std::printf("  %s: cold %.1f ms, warm %.1f ms = %.2fx\n", what, times.cold * 1e3,
                times.warm * 1e3, ratio);
    *met = *met && ratio <= ColdBudget;
}

void printFirst(const char* what, double first, const ColdWarm& times)
{
    if (first > 0 && times.ran()) {
        std::printf("  %s: first capture %.1f ms = %.2fx a cold one\n", what, first * 1e3,
                    first / times.cold);
    }
}

bool printRatios(const quorvex::bench::RatioReporter& report)
{
    const QRect desktop = QtScreenshotManager::virtualDesktop(QGuiApplication::screens());
    std::printf("\nDesktop %dx%d on %d screen(s):\n", desktop.width(), desktop.height(),
                int(QGuiApplication::screens().size()));
    const double grab = report.seconds("bare_grab");
    const ColdWarm capture = coldWarm(report, "capture_to_overlays_shown");
    const double kept = report.seconds("kept_frame_grab");
    const double plain = report.seconds("plain_png_write_3840x2160");
    const double store = report.seconds("store_save_3840x2160");
    bool met = true;
    if (grab > 0 && capture.warm > 0) {
        const double ratio = capture.warm / grab;
        std::printf("  bare grab %.2f ms; capture to overlays shown %.2f ms = %.2fx\n", grab * 1e3,
                    capture.warm * 1e3, ratio);
        met = ratio <= CaptureBudget;
    }
    if (grab > 0 && kept > 0) {
        std::printf("  grab into the kept frame %.2f ms = %.2fx the bare grab\n", kept * 1e3,
                    kept / grab);
    }
    printColdWarm("in-process capture to overlays shown", capture, &met);
    printFirst("in-process", report.seconds("first_capture_to_overlays_shown"), capture);
    printResident("in-process", idleResident, afterCaptureResident);
    const ColdWarm command = coldWarm(report, "process_command");
    const ColdWarm hotkey = coldWarm(report, "process_hotkey");
    const ColdWarm flameshot = coldWarm(report, "flameshot_command");
    printColdWarm("whole process, `quorvex --capture` to overlay drawn", command, &met);
    printColdWarm("whole process, hotkey to overlay drawn", hotkey, &met);
    printFirst("whole process, `quorvex --capture`", report.seconds("process_command_first"),
               command);
    printFirst("whole process, hotkey", report.seconds("process_hotkey_first"), hotkey);
    // flameshot's own pause does not matter to it: not held to the cold budget.
    bool ignored = true;
    printColdWarm("flameshot, `flameshot gui` to overlay drawn", flameshot, &ignored);
    if (command.ran() && flameshot.ran()) {
        for (const auto& [mode, ours, theirs] :
             {std::tuple{"cold", command.cold, flameshot.cold},
              std::tuple{"warm", command.warm, flameshot.warm}}) {
            std::printf("  %s `quorvex --capture` %.1f ms = %.2fx `flameshot gui` %.1f ms\n", mode,
                        ours * 1e3, ours / theirs, theirs * 1e3);
            met = met && ours / theirs <= FlameshotBudget;
        }
    }
    if (!Flameshot::installed()) {
        std::printf("  flameshot is not installed: no comparison with it\n");
    }
    printResident("running instance", instanceIdle, instanceAfterCapture);
    if (plain > 0 && store > 0) {
        std::printf("  plain PNG write %.2f ms; store save %.2f ms = %.2fx\n", plain * 1e3,
                    store * 1e3, store / plain);
    }
    std::printf("Budget (capture to overlays shown within %.0fx of the bare grab, a cold one "
                "within %.1fx of a warm one, the command road within %.2fx of flameshot's): %s\n",
                CaptureBudget, ColdBudget, FlameshotBudget, met ? "met" : "MISSED");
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
    const auto road = [](const char* name, auto function, auto... arguments) {
        return benchmark::RegisterBenchmark(name, function, arguments...)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    };
    // First: the process's first capture can only be had once.
    road("first_capture_to_overlays_shown", firstCaptureToOverlaysShown)->Iterations(1);
    benchmark::RegisterBenchmark("bare_grab", bareGrab)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("kept_frame_grab", keptFrameGrab)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    road("capture_to_overlays_shown", captureToOverlaysShown, "capture_to_overlays_shown")
        ->Iterations(8);
    road("process_command_first", firstProcessCapture, Trigger::Command)->Iterations(3);
    road("process_hotkey_first", firstProcessCapture, Trigger::Hotkey)->Iterations(3);
    road("process_command", wholeProcessRoad, Trigger::Command, "process_command")->Iterations(8);
    road("process_hotkey", wholeProcessRoad, Trigger::Hotkey, "process_hotkey")->Iterations(8);
    if (Flameshot::installed()) {
        road("flameshot_command", wholeProcessRoad, Trigger::Flameshot, "flameshot_command")
            ->Iterations(8);
    }
    benchmark::RegisterBenchmark("plain_png_write_3840x2160", plainPngWrite)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);
    benchmark::RegisterBenchmark("store_save_3840x2160", saveToStore)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2);

    // Before anything has been captured, once the start-up has settled.
    idle(ColdPause);
    idleResident = residentOf("/proc/self");
    quorvex::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    instance().stop();
    const bool met = printRatios(reporter);
    benchmark::Shutdown();
    return met ? 0 : 2;
}
