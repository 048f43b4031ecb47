// Saving a 3840x2160 screenshot as PNG: the screenshot encoder against the image library's default
// PNG writer (its default compression level and adaptive filters) on the same image in the same
// run, for a busy desktop and for a photo. Prints time and file size as ratios; needs no display.
//
//   BUILD/bench/bench_encode --benchmark_repetitions=5
//
// The ratios are of the medians over the repetitions. The encoder uses every core: on a loaded
// machine it gains less.

#include "../tests/support/SampleImages.h"
#include "BenchReport.h"
#include "storage/ImageEncoder.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace quorvex;

namespace {

// Pass limits for printRatios: the encoder may take at most 0.15 of the default writer's time and
// produce at most 1.15 times its file size.
constexpr double TimeBudget = 0.15;
constexpr double SizeBudget = 1.15;
const QSize FrameSize(3840, 2160);

struct Sample {
    const char* name;
    QImage image;
};

// Last byte count per benchmark name, filled while the benchmarks run and read by printRatios
// afterwards; a name never recorded reads as zero there.
std::map<std::string, qsizetype>& sizes()
{
    static std::map<std::string, qsizetype> all;
    return all;
}

void imageLibraryPng(benchmark::State& state, const Sample* sample, std::string name)
{
    qsizetype size = 0;
    for (auto _ : state) {
        // Every iteration encodes into a fresh buffer, so the recorded size is that of one
        // complete file.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "PNG").write(sample->image)) {
            // Returning without recording a size leaves this sample reported as not measured.
            state.SkipWithError("write failed");
            return;
        }
        size = bytes.size();
    }
    sizes()[name] = size;
    state.counters["bytes"] = double(size);
}

void screenshotEncoder(benchmark::State& state, const Sample* sample, std::string name)
{
    qsizetype size = 0;
    for (auto _ : state) {
        const auto bytes = image_encoder::encodePng(sample->image);
        if (!bytes) {
            state.SkipWithError("encode failed");
            return;
        }
        size = bytes->size();
    }
    sizes()[name] = size;
    state.counters["bytes"] = double(size);
}

bool printRatios(const quorvex::bench::RatioReporter& report, const std::vector<Sample>& samples)
{
    std::printf("\nScreenshot encoder against the default PNG writer, %dx%d:\n", FrameSize.width(),
                FrameSize.height());
    bool met = true;
    for (const Sample& sample : samples) {
        const std::string base = std::string("default_png_") + sample.name;
        const std::string fast = std::string("encoder_png_") + sample.name;
        const double baseTime = report.seconds(base);
        const double fastTime = report.seconds(fast);
        const double baseSize = double(sizes()[base]);
        const double fastSize = double(sizes()[fast]);
        // A benchmark that failed or was filtered out has no time or a zero size, so the sample
        // fails the budget instead of being divided by zero.
        if (baseTime <= 0 || fastTime <= 0 || baseSize <= 0) {
            std::printf("  %-8s not measured\n", sample.name);
            met = false;
            continue;
        }
        // E.g. default 800 ms and 10 MB against encoder 100 ms and 11 MB gives time 0.125x and
        // size 1.1x, within both budgets.
        const double timeRatio = fastTime / baseTime;
        const double sizeRatio = fastSize / baseSize;
        std::printf("  %-8s default %8.1f ms %6.2f MB; encoder %7.1f ms %6.2f MB; time %.3fx, "
                    "size %.3fx\n",
                    sample.name, baseTime * 1e3, baseSize / 1e6, fastTime * 1e3, fastSize / 1e6,
                    timeRatio, sizeRatio);
        met = met && timeRatio <= TimeBudget && sizeRatio <= SizeBudget;
    }
    std::printf("Budget (time within %.2fx and size within %.2fx of the default writer): %s\n",
                TimeBudget, SizeBudget, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen lets it run without a display; a platform the caller set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::vector<Sample> samples = {
        {"desktop", sample_images::busyDesktop(FrameSize)},
        {"photo", sample_images::photoLike(FrameSize)},
    };
    // Registration keeps pointers into samples, which stays unchanged until the benchmarks have
    // run.
    for (const Sample& sample : samples) {
        const std::string base = std::string("default_png_") + sample.name;
        const std::string fast = std::string("encoder_png_") + sample.name;
        benchmark::RegisterBenchmark(base.c_str(), imageLibraryPng, &sample, base)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(fast.c_str(), screenshotEncoder, &sample, fast)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    quorvex::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = printRatios(reporter, samples);
    benchmark::Shutdown();
    // Exit code 2 marks a missed budget, distinct from success.
    return met ? 0 : 2;
}
