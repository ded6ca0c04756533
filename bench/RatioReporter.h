#pragma once
// Benchmarks report as ratios against a baseline measured in the same run. A case names its baseline with
// baseline(state, "BM_Name/arg"); after the usual console output, one line per case gives its ratio: its
// throughput over the baseline's when both count bytes, otherwise its time over the baseline's.
// With repetitions the medians are compared.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

namespace quavella::bench {

inline void baseline(benchmark::State& state, const std::string& name) { state.SetLabel("vs " + name); }

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that logs stay plain.
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Result& r = results_[run.run_name.str()];
            if (r.fromMedian && !median) continue;  // the median wins over single repetitions
            r.fromMedian = median;
            r.time = run.GetAdjustedRealTime();
            auto bytes = run.counters.find("bytes_per_second");
            r.bytesPerSecond = bytes == run.counters.end() ? 0 : double(bytes->second);
            if (run.report_label.rfind("vs ", 0) == 0) r.baseline = run.report_label.substr(3);
            if (!r.baseline.empty() && !r.listed) {
                r.listed = true;
                order_.push_back(run.run_name.str());
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (order_.empty()) return;
        std::printf("\n%-32s %-24s %-16s %8s\n", "case", "baseline", "ratio of", "ratio");
        for (const auto& name : order_) {
            const Result& c = results_[name];
            auto b = results_.find(c.baseline);
            if (b == results_.end()) {
                std::printf("%-32s %-24s %-16s %8s\n", name.c_str(), c.baseline.c_str(), "", "missing");
                continue;
            }
            const bool throughput = c.bytesPerSecond > 0 && b->second.bytesPerSecond > 0;
            const double ratio = throughput ? c.bytesPerSecond / b->second.bytesPerSecond : c.time / b->second.time;
            std::printf("%-32s %-24s %-16s %8.3f\n", name.c_str(), c.baseline.c_str(),
                        throughput ? "bytes per second" : "time", ratio);
        }
    }

private:
    struct Result {
        double time = 0;
        double bytesPerSecond = 0;
        std::string baseline;
        bool fromMedian = false;
        bool listed = false;
    };
    std::map<std::string, Result> results_;
    std::vector<std::string> order_;
};

// main() for a benchmark program that reports ratios.
inline int runWithRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace quavella::bench
