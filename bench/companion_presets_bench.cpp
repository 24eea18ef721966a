// Companion presets: parsing the largest preset document the walk reads, and listing a folder
// full of presets.
// Goals: a 512 KiB document parsed in <= 5 ms; 4096 files of 4 KiB listed in <= 1.5 s with a
// warm cache. Each run reports its goal as a counter (goal_ms) beside the measured time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "companion_programs/preset_document.hpp"
#include "companion_programs/preset_folder.hpp"

namespace {

using namespace companion_programs;

// Many modules of many controls, the shape a large real document has, up to `size` bytes.
std::string large_document(std::size_t size) {
    // The text is built in three parts, this head, as many modules as fit and the tail, so `size`
    // has to hold at least the head and the tail; a smaller one would have the final resize cut
    // the JSON short.
    std::string text = R"({"schemaVersion":1,"name":"Large","author":"bench","chain":["gate","comp","amp"],"modules":{)";
    const std::string tail = R"(},"master":{"level_db":-1.5,"limiter":true,"guard":{"mode":"truePeak","ceilingDb":-1}}})";
    for (int module = 0;; ++module) {
        std::string entry = (module ? "," : "") + ("\"module" + std::to_string(module) + "\":{\"enabled\":true,\"controls\":{");
        // The values climb from -12.500000 to -3.990000 over the 24 controls, so the parser reads
        // signed decimals of six places.
        for (int control = 0; control < 24; ++control)
            entry += (control ? "," : "") + ("\"control_" + std::to_string(control) + "\":" +
                                             std::to_string(-12.5 + 0.37 * control));
        entry += "}}";
        // The tail is counted before a module is added, so the closing braces still fit. This
        // break is the loop's one way out.
        if (text.size() + entry.size() + tail.size() > size) break;
        text += entry;
    }
    text += tail;
    // Pads to exactly `size` with spaces, which JSON allows after the document, so the byte rate
    // rests on a known length.
    text.resize(size, ' ');
    return text;
}

void BM_ParseLargestPresetDocument(benchmark::State& state) {
    const std::string text = large_document(524'288);
    // Checked once before the timed loop: a document that is turned down early would otherwise
    // pass for a very quick parse.
    if (!parse_preset_document(text)) {
        state.SkipWithError("the bench document does not parse");
        return;
    }
    for (auto _ : state) {
        auto document = parse_preset_document(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["goal_ms"] = 5;
}
BENCHMARK(BM_ParseLargestPresetDocument)->Unit(benchmark::kMillisecond);

void BM_ListFolderOf4096Presets(benchmark::State& state) {
    std::string pattern = (std::filesystem::temp_directory_path() / "companion-bench-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's in place, so `pattern` is a path that
    // exists from here on.
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root = pattern;
    const auto folder = root / "Morvek Software" / "Pelmora" / "presets";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 4096; ++i) {
        char name[32];
        // Names run from rig0000 to rig4095; with the suffix that is 21 characters and the
        // terminator, inside the 32 of the buffer.
        std::snprintf(name, sizeof name, "rig%04d.pmpreset.json", i);
        std::string text = R"({"schemaVersion":1,"name":")" + std::string(name) +
                           R"(","modules":{"amp":{"enabled":true,"controls":{"gain":4}}},"master":{"level_db":0,"limiter":true}})";
        text.resize(4096, ' ');
        // The unnamed stream closes at the end of the statement, so the file is written out before
        // the listing starts.
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    ::setenv("PELMORA_DATA_HOME", root.c_str(), 1);
    std::atomic<bool> cancel{false};
    std::size_t listed = list_companion_programs(CompanionProduct::Pelmora, cancel).size();  // warms the cache
    for (auto _ : state) {
        auto entries = list_companion_programs(CompanionProduct::Pelmora, cancel);
        listed = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    // The listing must hold 48 entries besides the 4096 files, 4144 in all; a shorter list would
    // make the time look better than it is.
    if (listed != 48 + 4096) state.SkipWithError("not every preset was listed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4096 * 4096));
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 4096), benchmark::Counter::kIsRate);
    state.counters["goal_ms"] = 1500;
    std::filesystem::remove_all(root);
}
// Wall time is used because waiting for file reads costs no CPU time and would drop out of the
// result.
BENCHMARK(BM_ListFolderOf4096Presets)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
