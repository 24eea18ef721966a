// The file actions end to end, from the dialog's answer to the committed file: WAV export of the
// default chart's 32-bar guitar take (its default sound, and through "Crystal Studio Clean"), the
// memory a 10-minute export adds over a 1-minute one, the float WAV writer alone, and MIDI export.
//
// Counters and goals: audio_s_per_cpu_s ≥ 30 (one core), rss_growth_kib ≤ 1024 over the
// 10-minute take, writer_mb_per_s ≥ 400, midi_ms ≤ 50.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "player/testing/default_takes.hpp"
#include "player_kit/file/take_export.hpp"
#include "support/float_wav.hpp"
#include "support/output_file.hpp"

namespace {

namespace fs = std::filesystem;
using player::session::PartRole;
using namespace player_kit;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long max_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Answers every save dialog with one path.
struct FixedDialogs final : FileDialogs {
    fs::path path;
    explicit FixedDialogs(fs::path p) : path(std::move(p)) {}
    FileDialogResult open_file(std::string_view, const FileDialogFilter&, std::stop_token) override { return path; }
    FileDialogResult save_file(std::string_view, const FileDialogFilter&, std::string_view, std::stop_token) override {
        return path;
    }
    FileDialogResult pick_folder(std::string_view, std::stop_token) override { return path; }
};

fs::path bench_path(const char* name) {
    return fs::temp_directory_path() / ("tessaly-export-bench-" + std::to_string(getpid()) + "-" + name);
}

TakeExportRequest export_request(FileAction action, std::uint32_t bars, bool rig) {
    TakeExportRequest request;
    request.action = action;
    request.identity = ProductIdentity{"Tessaly", "TS-01", 0};
    request.document = player::session::new_document_from_preset(request.preset);
    if (rig) request.document.takes[0].sound.patch = companion_programs::FactoryProgram{"Crystal Studio Clean"};
    request.take = std::make_shared<const player::parts::PreparedScore>(player::testing::default_take(PartRole::Guitar, bars));
    return request;
}

void run_export(TakeExportRequest request, const fs::path& path) {
    FixedDialogs dialogs(path);
    auto done = take_export(std::move(request), dialogs);
    if (!done || done->tag != ExportOutcomeTag::Written) std::abort();
}

double take_seconds(const TakeExportRequest& request) {
    const auto& score = *request.take;
    return static_cast<double>(score.length_ticks) * 60.0 / (score.ticks_per_quarter * static_cast<double>(score.tempo_bpm));
}

// Seconds of take per second of the export thread's CPU, dialog answer to committed file.
void BM_WavExport32Bars(benchmark::State& state) {
    const bool rig = state.range(0) != 0;
    const fs::path path = bench_path("take.wav");
    double cpu = 0, audio = 0;
    for (auto _ : state) {
        auto request = export_request(FileAction::ExportWav, 32, rig);
        audio += take_seconds(request);
        const double start = thread_cpu_seconds();
        run_export(std::move(request), path);
        cpu += thread_cpu_seconds() - start;
    }
    fs::remove(path);
    state.counters["audio_s_per_cpu_s"] = audio / cpu;
}
BENCHMARK(BM_WavExport32Bars)->Arg(0)->Arg(1)->ArgName("rig")->Unit(benchmark::kMillisecond)->Iterations(3);

// An export of any length runs in constant memory: the peak resident size after a 10-minute take
// against the peak after a 1-minute one (same sound, same code paths already touched).
void BM_WavExportMemory10Minutes(benchmark::State& state) {
    const fs::path path = bench_path("long.wav");
    long growth = 0;
    for (auto _ : state) {
        run_export(export_request(FileAction::ExportWav, 28, true), path);   // one minute at 112 BPM
        const long after_short = max_rss_kib();
        run_export(export_request(FileAction::ExportWav, 280, true), path);  // ten minutes
        growth = max_rss_kib() - after_short;
    }
    fs::remove(path);
    state.counters["rss_growth_kib"] = static_cast<double>(growth);
}
BENCHMARK(BM_WavExportMemory10Minutes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The writer alone over the 8 KiB file buffer: 512-frame blocks of a ramp, 60 s of stereo.
void BM_FloatWavWriter(benchmark::State& state) {
    const fs::path path = bench_path("writer.wav");
    std::vector<float> left(512), right(512);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(i) / 512.0f;
        right[i] = -left[i];
    }
    constexpr std::size_t kBlocks = 48000 * 60 / 512;
    double wall = 0, bytes = 0;
    for (auto _ : state) {
        auto pending = support::write_via_temp_file(path, true);
        if (!pending) std::abort();
        const double start = wall_seconds();
        {
            support::FdByteSink sink(pending->fd());
            auto wav = support::create_float_wav(sink, 48000);
            for (std::size_t b = 0; b < kBlocks; ++b)
                if (!support::write_float_wav_block(*wav, left, right)) std::abort();
            if (!support::finish_float_wav(std::move(*wav))) std::abort();
        }
        wall += wall_seconds() - start;
        bytes += 68.0 + 8.0 * 512.0 * kBlocks;
    }
    fs::remove(path);
    state.counters["writer_mb_per_s"] = bytes / wall / 1e6;
}
BENCHMARK(BM_FloatWavWriter)->Unit(benchmark::kMillisecond)->Iterations(5);

// MIDI export of the 32-bar take, dialog answer to committed file.
void BM_MidiExport32Bars(benchmark::State& state) {
    const fs::path path = bench_path("take.mid");
    double wall = 0;
    for (auto _ : state) {
        auto request = export_request(FileAction::ExportMidi, 32, false);
        const double start = wall_seconds();
        run_export(std::move(request), path);
        wall += wall_seconds() - start;
    }
    fs::remove(path);
    state.counters["midi_ms"] = wall / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_MidiExport32Bars)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
