// What the benchmark programs share for their figures: the machine's load, the
// one summary line per figure that scripts/bench.sh gathers into its table,
//   BENCH|<benchmark>|<figure>|<reference>|<ratio>|<target>|<met or not met>
// and a Google Benchmark reporter that keeps the median of each benchmark's
// repetitions besides printing the usual console table.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

/// "load 3.12 1.90 0.85 on 15 cores": the system's load averages (1, 5 and 15
/// minutes) from /proc/loadavg, and the cores this process may use.
inline std::string machine_load() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    std::string text = "load unknown";
    if (in >> one >> five >> fifteen) {
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "load %.2f %.2f %.2f", one, five, fifteen);
        text = buffer;
    }
    return text + " on " + std::to_string(std::thread::hardware_concurrency()) + " cores";
}

/// A value with its unit, as the summary table shows it ("12.34 ms").
inline std::string with_unit(double value, std::string_view unit, int decimals = 2) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f %.*s", decimals, value,
                  static_cast<int>(unit.size()), unit.data());
    return buffer;
}

/// "1.08x".
inline std::string ratio_text(double ratio) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2fx", ratio);
    return buffer;
}

/// One figure as one summary line on stdout. `target` is empty for a figure
/// that is shown for comparison only (no target): its columns then say "-".
inline void print_row(std::string_view benchmark, std::string_view figure,
                      std::string_view reference, double ratio, std::string_view target, bool met) {
    const std::string verdict = target.empty() ? "-" : (met ? "met" : "not met");
    std::printf("BENCH|%.*s|%.*s|%.*s|%s|%.*s|%s\n", static_cast<int>(benchmark.size()),
                benchmark.data(), static_cast<int>(figure.size()), figure.data(),
                static_cast<int>(reference.size()), reference.data(), ratio_text(ratio).c_str(),
                static_cast<int>(target.empty() ? 1 : target.size()),
                target.empty() ? "-" : target.data(), verdict.c_str());
    std::fflush(stdout);
}

/// The median of the values (the mean of the middle two for an even count);
/// nullopt for none.
inline std::optional<double> median(std::vector<double> values) {
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

/// The console table as usual, and of every benchmark (by its name without
/// the repetition and aggregate suffixes, e.g. "encode/1048576") each
/// repetition's real time per iteration in seconds and its bytes per second.
/// A run that ended with an error is not kept.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    struct Samples {
        std::vector<double> seconds;
        std::vector<double> bytes_per_second;
    };

    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    // Repetitions come one by one (or only as aggregates, with
    // --benchmark_report_aggregates_only); Google Benchmark's own median is
    // kept when it comes, else the median is taken of the repetitions.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool repetition = run.run_type == Run::RT_Iteration;
            if (!repetition && run.aggregate_name != "median")
                continue;
            Samples& s =
                (repetition ? m_samples : m_medians)[run.run_name.function_name + name_args(run)];
            // For a median this is its per-iteration time too: the library
            // keeps the aggregate's time over its iterations count.
            s.seconds.push_back(
                run.real_accumulated_time /
                static_cast<double>(std::max<benchmark::IterationCount>(run.iterations, 1)));
            if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
                s.bytes_per_second.push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    /// Median seconds per iteration of the benchmark; nullopt when none ran.
    std::optional<double> median_seconds(const std::string& name) const {
        return pick(name, &Samples::seconds);
    }
    std::optional<double> median_bytes_per_second(const std::string& name) const {
        return pick(name, &Samples::bytes_per_second);
    }

  private:
    static std::string name_args(const Run& run) {
        return run.run_name.args.empty() ? std::string() : "/" + run.run_name.args;
    }
    std::optional<double> pick(const std::string& name,
                               std::vector<double> Samples::*values) const {
        if (auto it = m_medians.find(name); it != m_medians.end() && !(it->second.*values).empty())
            return (it->second.*values).front();
        if (auto it = m_samples.find(name); it != m_samples.end())
            return median(it->second.*values);
        return std::nullopt;
    }
    std::map<std::string, Samples> m_samples;
    std::map<std::string, Samples> m_medians;
};

/// argv with the flags a program's figures are meant to be taken with added
/// in front, so any given on the command line still win (the last one does).
inline std::vector<char*> with_default_flags(int argc, char** argv,
                                             std::vector<std::string>& storage) {
    std::vector<char*> out{argv[0]};
    for (std::string& flag : storage)
        out.push_back(flag.data());
    for (int i = 1; i < argc; ++i)
        out.push_back(argv[i]);
    return out;
}

} // namespace bench
