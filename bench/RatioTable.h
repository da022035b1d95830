#pragma once
// Ratio tables for the benchmarks: a console reporter that keeps each benchmark's median real
// time by name, and a table of those times against baselines measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // A baseline: benchmark name (without the suffix) and the label printed for it.
    using Baseline = std::pair<std::string, std::string>;

    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of the repetitions (the machine may be busy with other work), or the only run.
        for (const Run& r : runs)
            if (!r.error_occurred && (r.aggregate_name.empty() || r.aggregate_name == "median"))
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Milliseconds of a benchmark, 0 when it did not run.
    double time(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }
    // One table for the benchmarks named name + suffix: time and ratio to every baseline. Nothing
    // when a baseline did not run.
    void printRatios(const std::string& title, const std::string& suffix, const std::vector<Baseline>& baselines,
                     const std::vector<std::string>& names) const {
        std::vector<double> base;
        std::string line = "\n" + title + "  (";
        for (const Baseline& b : baselines) {
            const double t = time(b.first + suffix);
            if (t <= 0) return;
            base.push_back(t);
            char ms[32];
            std::snprintf(ms, sizeof ms, "%.3f ms", t);
            line += (base.size() > 1 ? ", " : "") + b.second + " " + ms;
        }
        std::printf("%s)\n%-22s %10s", line.c_str(), "operation", "ms");
        for (const Baseline& b : baselines) std::printf(" %10s", ("x " + b.second).c_str());
        std::printf("\n");
        for (const std::string& n : names) {
            const double t = time(n + suffix);
            if (t <= 0) continue;
            std::printf("%-22s %10.3f", n.c_str(), t);
            for (double b : base) std::printf(" %10.2f", t / b);
            std::printf("\n");
        }
    }

  private:
    std::map<std::string, double> times_;
};
