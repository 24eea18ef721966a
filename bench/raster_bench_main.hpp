// The main of the renderer and editor benchmarks: it exits 1 when any run could not measure
// (SkipWithError: no X display, an editor that did not attach, a SIMD level this processor
// lacks), where the library's own main prints "ERROR OCCURRED" and exits 0. The console shows the
// runs; --benchmark_out still writes its file.
//
//   RASTER_BENCH_MAIN()   // at the end of the benchmark's source, in place of benchmark_main
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

class ErrorCountingReporter final : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, as the library's own console does by default.
    ErrorCountingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) errors += run.error_occurred ? 1 : 0;
        ConsoleReporter::ReportRuns(runs);
    }
    int errors = 0;
};

inline int run_benchmarks_failing_on_errors(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ErrorCountingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.errors > 0) std::fprintf(stderr, "%d benchmark run(s) could not measure\n", reporter.errors);
    return reporter.errors > 0 ? 1 : 0;
}

#define RASTER_BENCH_MAIN() \
    int main(int argc, char** argv) { return run_benchmarks_failing_on_errors(argc, argv); }
