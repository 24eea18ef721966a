// Peak memory of one benchmark run: the growth of this process's resident high-water mark,
// read from /proc/self/status after the mark is reset.
//
//   const long start = bench_support::begin_peak_measure();
//   run();
//   state.counters["peak_MiB"] = bench_support::peak_growth_mib(start);
#pragma once

#include <malloc.h>

#include <fstream>
#include <string>

namespace bench_support {

// Resident-set figures of this process in KiB.
inline long status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    }
    return 0;
}

// Resets the high-water mark so the next reading covers only what follows.
inline long begin_peak_measure() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS");
}

inline double peak_growth_mib(long rss_at_start) {
    return static_cast<double>(status_kib("VmHWM") - rss_at_start) / 1024.0;
}

}  // namespace bench_support
