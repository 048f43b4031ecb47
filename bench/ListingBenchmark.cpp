// What a hostile listing costs: pages of 16 MiB of tiny label entries, each read as a whole
// document and kept (how listings were read before they were bounded as a whole) against the
// bounded listing, which refuses the first such page while reading it; and filling a setup
// dialog's searchable combo with 10,000 entries item by item against the one-insertion fill.
// Offscreen, no network: the pages are made in memory.
//
//   BUILD/bench/bench_listing --benchmark_repetitions=5
//
// Prints the peak memory each way and the fill times as ratios to the item-by-item baseline.

#include "BenchReport.h"
#include "gui/adapters/EditableCombo.h"
#include "providers/Listing.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace quorvex;

namespace {

constexpr int Pages = 4;
constexpr std::size_t PageBytes = std::size_t(16) * 1024 * 1024 - 1024;
constexpr int FillEntries = 10000;

const std::string& hostilePage()
{
    static const std::string page = [] {
        std::string text = "[";
        for (int i = 0; text.size() < PageBytes; ++i) {
            text += (i == 0 ? R"({"name":"a"})" : R"(,{"name":"a"})");
        }
        return text + "]";
    }();
    return page;
}

long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(name.size()).trimmed().split(' ').constFirst().toLong();
        }
    }
    return -1;
}

// Growth of the peak resident size over the present one while `read` runs, in MiB; and the
// resident size left over after it, in MiB.
std::pair<double, double> peakAround(const std::function<void()>& read)
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1) {
        return {-1, -1};
    }
    clearRefs.close();
    const long before = statusKb("VmRSS");
    read();
    return {double(statusKb("VmHWM") - before) / 1024, double(statusKb("VmRSS") - before) / 1024};
}

// How every page was read before: the whole document, every name kept.
void wholePages()
{
    std::vector<std::string> names;
    for (int p = 0; p < Pages; ++p) {
        const nlohmann::json doc = nlohmann::json::parse(hostilePage());
        for (const auto& element : doc) {
            names.push_back(element.at("name").get<std::string>());
        }
    }
    benchmark::DoNotOptimize(names.size());
}

void boundedPages()
{
    Listing listing;
    for (int p = 0; p < Pages; ++p) {
        const auto doc = listing.parsePage(hostilePage(), 1, {"name"});
        if (!doc) {
            break;
        }
        for (const auto& element : *doc) {
            if (!listing.add(element.at("name").get<std::string>(), {})) {
                break;
            }
        }
    }
    benchmark::DoNotOptimize(listing.size());
}

const std::vector<std::pair<std::string, std::string>>& fillItems()
{
    static const auto items = [] {
        std::vector<std::pair<std::string, std::string>> made;
        for (int i = 0; i < FillEntries; ++i) {
            const std::string name =
                "owner-" + std::to_string(i % 97) + "/repository-" + std::to_string(i);
            made.emplace_back(name, name);
        }
        return made;
    }();
    return items;
}

void fill(benchmark::State& state, bool oneInsertion)
{
    QComboBox combo;
    gui::makeSearchableCombo(&combo);
    combo.show();
    for ([[maybe_unused]] auto _ : state) {
        combo.clear();
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        if (oneInsertion) {
            gui::fillCombo(&combo, fillItems());
        } else {
            for (const auto& [id, text] : fillItems()) {
                combo.addItem(QString::fromStdString(text), QString::fromStdString(id));
            }
        }
        gui::clearSearchableSelection(&combo);
        // What the GUI thread owes the views before it answers the user again.
        QApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    (void)hostilePage();
    // Bounded first: memory the whole reading frees stays with the process, and would be reused.
    const auto [boundedPeak, boundedLeft] = peakAround(boundedPages);
    const auto [wholePeak, wholeLeft] = peakAround(wholePages);

    benchmark::RegisterBenchmark("fill_item_by_item", fill, false)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("fill_one_insertion", fill, true)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%d pages of %.0f MiB of tiny entries:\n", Pages,
                double(hostilePage().size()) / (1024 * 1024));
    std::printf("  read whole and kept: peak +%.0f MiB, left after +%.0f MiB\n", wholePeak,
                wholeLeft);
    std::printf("  bounded listing:     peak +%.0f MiB, left after +%.0f MiB (%.3fx)\n",
                boundedPeak, boundedLeft, wholePeak > 0 ? boundedPeak / wholePeak : 0.0);
    const double byItem = reporter.seconds("fill_item_by_item");
    const double oneInsertion = reporter.seconds("fill_one_insertion");
    if (byItem > 0 && oneInsertion > 0) {
        std::printf("Filling a searchable combo with %d entries: item by item %.1f ms, in one "
                    "insertion %.1f ms (%.3fx)\n",
                    FillEntries, byItem * 1e3, oneInsertion * 1e3, oneInsertion / byItem);
    }
    benchmark::Shutdown();
    return 0;
}
