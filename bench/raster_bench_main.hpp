// The main of the renderer and editor benchmarks: it exits 1 when any run could not measure
// (SkipWithError: no X display, an editor that did not attach, a SIMD level this processor
// lacks), where the library's own main prints "ERROR OCCURRED" and exits 0. --benchmark_format
// (console, json) and --benchmark_out work as with the library's main.
//
//   RASTER_BENCH_MAIN()   // at the end of the benchmark's source, in place of benchmark_main
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

template <class Reporter>
class ErrorCountingReporter final : public Reporter {
public:
    using Reporter::Reporter;
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
        for (const auto& run : runs) *errors += run.error_occurred ? 1 : 0;
        Reporter::ReportRuns(runs);
    }
    int* errors = nullptr;
};

inline int run_benchmarks_failing_on_errors(int argc, char** argv) {
    std::string_view format = "console";
    for (int i = 1; i < argc; ++i)
        if (std::string_view arg = argv[i]; arg.starts_with("--benchmark_format=")) format = arg.substr(19);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int errors = 0;
    std::unique_ptr<benchmark::BenchmarkReporter> reporter;
    const auto counting = [&]<class R>(std::unique_ptr<ErrorCountingReporter<R>> r) {
        r->errors = &errors;
        reporter = std::move(r);
    };
    if (format == "json") {
        counting(std::make_unique<ErrorCountingReporter<benchmark::JSONReporter>>());
    } else {
        // Colour only on a terminal, as the library's own console does by default.
        counting(std::make_unique<ErrorCountingReporter<benchmark::ConsoleReporter>>(
            isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults : benchmark::ConsoleReporter::OO_Tabular));
    }
    benchmark::RunSpecifiedBenchmarks(reporter.get());
    benchmark::Shutdown();
    if (errors > 0) std::fprintf(stderr, "%d benchmark run(s) could not measure\n", errors);
    return errors > 0 ? 1 : 0;
}

#define RASTER_BENCH_MAIN() \
    int main(int argc, char** argv) { return run_benchmarks_failing_on_errors(argc, argv); }
