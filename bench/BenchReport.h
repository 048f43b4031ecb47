#pragma once

// Shared by the benchmarks, which print their figures as ratios to a baseline measured in the
// same run: the usual console table, and each benchmark's time per iteration kept by name. Run
// with --benchmark_repetitions=N and the median of the N runs is kept, so that one run disturbed
// by a loaded machine does not decide the ratio.

#include "Median.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace quorvex::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With manual timing the accumulated real time is the manual one.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.iterations > 0) {
                samples[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                              double(run.iterations));
            }
        }
    }

    // Seconds per iteration of the benchmark registered as `name`, the median over its
    // repetitions; 0 when it did not run or failed.
    double seconds(const std::string& name) const
    {
        const auto it = samples.find(name);
        return it == samples.end() ? 0.0 : median(it->second);
    }

    bool has(const std::string& name) const { return seconds(name) > 0; }

private:
    std::map<std::string, std::vector<double>> samples;
};

} // namespace quorvex::bench
