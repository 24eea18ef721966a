// SoundFont banks: decoding the packed Guitar bank (time and peak heap against its decoded size),
// SHA-256 throughput, and our synthesizer against FluidSynth on the same bank bytes and notes at
// 48 kHz: a 48-voice guitar render, and the dense guitar, bass and drum passages (events on the
// synthesizer's 16-frame blocks), both synthesizers alternating in one run.
//
// Goals: decoding <= 1 s with peak memory <= 2.5x the decoded size; SHA-256 >= 300 MB/s; each
// passage >= 1.5x FluidSynth's throughput (median of 5 rounds, ours_over_fluid); the 48-voice
// guitar render >= 100x real time on one core (audio_s_per_cpu_s).
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <type_traits>
#include <vector>

#include "player/library/packed.hpp"
#include "support/sha256.hpp"
#include "synth/soundfont_synth.hpp"
#include "synth/testing/soundfont_passage.hpp"

// Heap accounting for the peak-memory figure: live bytes and their high-water mark. The global
// operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
    if (p == nullptr) return;
    std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
}
void note_free(void* p) {
    if (p != nullptr) g_live.fetch_sub(malloc_usable_size(p));
}
}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    note_free(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using player::library::compiled_packed_bank;
using player::library::packed_bank_spec;
constexpr std::size_t kGuitar = 2;
constexpr int kRate = 48000;
constexpr std::size_t kVoices = 48;
constexpr std::size_t kChunk = 256;
constexpr std::size_t kRenderFrames = kRate / 2;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_DecodeGuitarBank(benchmark::State& state) {
    const auto& spec = packed_bank_spec(kGuitar);
    auto packed = compiled_packed_bank(kGuitar);
    double worst_ratio = 0;
    for (auto _ : state) {
        g_peak.store(g_live.load());
        const std::size_t base = g_live.load();
        auto bank = player::library::check_packed_bank(spec, packed);
        if (!bank) state.SkipWithError(bank.error().message.c_str());
        benchmark::DoNotOptimize(bank);
        worst_ratio = std::max(worst_ratio, static_cast<double>(g_peak.load() - base) / spec.decoded_size);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * spec.decoded_size);
    state.counters["decoded_MB"] = spec.decoded_size / 1e6;
    state.counters["peak_over_decoded"] = worst_ratio;
}
BENCHMARK(BM_DecodeGuitarBank)->Unit(benchmark::kMillisecond);

void BM_Sha256(benchmark::State& state) {
    std::vector<std::uint8_t> data(32u << 20);
    std::mt19937_64 rng(7);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (auto _ : state) benchmark::DoNotOptimize(support::sha256_hex(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

// FluidSynth reads its banks from files: each rebuilt SoundFont goes into one folder of this
// run's own, removed with everything in it when the program ends, so runs leave nothing behind.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaly-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Writes the bytes to a file of that name in the folder and returns its path.
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string path = (path_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path path_;
};

const ScratchFolder& scratch() {
    static const ScratchFolder folder;
    return folder;
}

// The notes: pick variants 0..2 on the six string channels, keys rising through the guitar's
// range, as many as make 48 voices on our synthesizer.
struct Note {
    int channel, program, key;
};

struct RenderSetup {
    player::library::SharedBank bank;
    std::string soundfont_path;  // the rebuilt Guitar SoundFont for FluidSynth
    std::vector<Note> notes;
};

const RenderSetup& setup() {
    static const RenderSetup s = [] {
        RenderSetup r;
        auto bank = player::library::get_packed_bank(kGuitar);
        if (!bank) std::abort();
        r.bank = *bank;
        const auto& spec = packed_bank_spec(kGuitar);
        auto sf = player::library::read_packed_soundfont(compiled_packed_bank(kGuitar), spec.packed_digest,
                                                         spec.decoded_size, spec.soundfont_digest);
        if (!sf) std::abort();
        r.soundfont_path = scratch().write("guitar.sf2", *sf);
        auto probe = synth::new_soundfont_synth(r.bank, {kRate, 16, 256, false});
        for (int i = 0; probe->active_voice_count() < kVoices && i < 200; ++i) {
            Note n{i % 6, i % 3, 40 + (i * 7) % 45};
            probe->program_change(n.channel, n.program);
            probe->note_on(n.channel, n.key, 90);
            r.notes.push_back(n);
        }
        return r;
    }();
    return s;
}

// Both synthesizers behind one face, so each benchmark plays them the same way.
struct Ours {
    synth::SoundFontSynth synth;
    Ours(const player::library::SharedBank& bank, std::uint32_t polyphony)
        : synth(*synth::new_soundfont_synth(bank, {kRate, 16, polyphony, false})) {}
    void reset() { synth.note_off_all(true); }
    void note_on(int channel, int program, int key, int velocity) {
        synth.program_change(channel, program);
        synth.note_on(channel, key, velocity);
    }
    void note_off(int channel, int key) { synth.note_off(channel, key); }
    std::size_t voices() const { return synth.active_voice_count(); }
    void render(float* l, float* r, std::size_t n) { synth.render({l, n}, {r, n}); }
};

struct Fluid {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    Fluid(const std::string& soundfont_path, std::uint32_t polyphony) {
        fluid_settings_setnum(settings, "synth.sample-rate", kRate);
        fluid_settings_setint(settings, "synth.polyphony", static_cast<int>(polyphony));
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_settings_setint(settings, "synth.cpu-cores", 1);
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);  // it warns that channel 9 has no kit
        synth = new_fluid_synth(settings);
        fluid_synth_sfload(synth, soundfont_path.c_str(), 1);
    }
    ~Fluid() {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    Fluid(const Fluid&) = delete;
    Fluid& operator=(const Fluid&) = delete;
    void reset() { fluid_synth_all_sounds_off(synth, -1); }
    void note_on(int channel, int program, int key, int velocity) {
        fluid_synth_program_change(synth, channel, program);
        fluid_synth_noteon(synth, channel, key, velocity);
    }
    void note_off(int channel, int key) { fluid_synth_noteoff(synth, channel, key); }
    std::size_t voices() const { return static_cast<std::size_t>(fluid_synth_get_active_voice_count(synth)); }
    void render(float* l, float* r, std::size_t n) {
        fluid_synth_write_float(synth, static_cast<int>(n), l, 0, 1, r, 0, 1);
    }
};

// Renders half a second of the 48 notes; returns the CPU seconds spent rendering.
template <typename Synth>
double render_take(Synth& s, const std::vector<Note>& notes, std::size_t& voices) {
    std::vector<float> l(kChunk), r(kChunk);
    s.reset();
    for (const auto& n : notes) s.note_on(n.channel, n.program, n.key, 90);
    double t0 = thread_cpu_seconds();
    for (std::size_t done = 0; done < kRenderFrames; done += kChunk) {
        s.render(l.data(), r.data(), kChunk);
        if (done == 0) voices = s.voices();  // after the first chunk, when cut voices are gone
    }
    benchmark::DoNotOptimize(l.data());
    return thread_cpu_seconds() - t0;
}

template <typename Synth>
void BM_GuitarRender48Voices(benchmark::State& state) {
    const auto& s = setup();
    auto synth = [&] {
        if constexpr (std::is_same_v<Synth, Ours>) return Ours(s.bank, kVoices);
        else return Fluid(s.soundfont_path, kVoices);
    }();
    std::size_t voices = 0;
    double cpu = 0;
    for (auto _ : state) cpu += render_take(synth, s.notes, voices);
    double audio = static_cast<double>(state.iterations()) * kRenderFrames / kRate;
    state.counters["voices"] = static_cast<double>(voices);
    state.counters["audio_s_per_cpu_s"] = audio / cpu;
}
BENCHMARK_TEMPLATE(BM_GuitarRender48Voices, Ours)->Name("BM_GuitarRender48Voices/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GuitarRender48Voices, Fluid)->Name("BM_GuitarRender48Voices/fluidsynth")->Unit(benchmark::kMillisecond);

// Both on the same notes, alternating, so the ratio is not skewed by machine load drifting.
void BM_GuitarRender48VoicesRatio(benchmark::State& state) {
    const auto& s = setup();
    Ours ours(s.bank, kVoices);
    Fluid fluid(s.soundfont_path, kVoices);
    double ours_cpu = 0, fluid_cpu = 0;
    std::size_t ours_voices = 0, fluid_voices = 0;
    for (auto _ : state) {
        ours_cpu += render_take(ours, s.notes, ours_voices);
        fluid_cpu += render_take(fluid, s.notes, fluid_voices);
    }
    double audio = static_cast<double>(state.iterations()) * kRenderFrames / kRate;
    state.counters["ours_audio_s_per_cpu_s"] = audio / ours_cpu;
    state.counters["fluid_audio_s_per_cpu_s"] = audio / fluid_cpu;
    state.counters["ours_over_fluid_speed"] = fluid_cpu / ours_cpu;
    state.counters["ours_voices"] = static_cast<double>(ours_voices);
    state.counters["fluid_voices"] = static_cast<double>(fluid_voices);
}
BENCHMARK(BM_GuitarRender48VoicesRatio)->Unit(benchmark::kMillisecond);

// The dense passages, each on the built-in bank and polyphony the player gives its part.
constexpr std::size_t kBankOf[] = {2, 0, 1};  // guitar, bass, drums -> packed bank index
constexpr std::size_t kBlock = 16;           // the synthesizer's block: events fall on it
constexpr std::size_t kMaxChunk = 256;

struct PassageSetup {
    synth::testing::Passage passage;
    player::library::SharedBank bank;
    std::string soundfont_path;
};

const PassageSetup& passage_setup(std::size_t part) {
    static const std::vector<PassageSetup> all = [] {
        std::vector<PassageSetup> v;
        const synth::testing::Passage passages[] = {synth::testing::guitar_passage(kBlock),
                                                   synth::testing::bass_passage(kBlock),
                                                   synth::testing::drum_passage(kBlock)};
        for (std::size_t i = 0; i < 3; ++i) {
            PassageSetup p{passages[i], {}, {}};
            auto bank = player::library::get_packed_bank(kBankOf[i]);
            if (!bank) std::abort();
            p.bank = *bank;
            const auto& spec = packed_bank_spec(kBankOf[i]);
            auto sf = player::library::read_packed_soundfont(compiled_packed_bank(kBankOf[i]), spec.packed_digest,
                                                             spec.decoded_size, spec.soundfont_digest);
            if (!sf) std::abort();
            p.soundfont_path = scratch().write(std::string(p.passage.bank) + ".sf2", *sf);
            v.push_back(std::move(p));
        }
        return v;
    }();
    return all[part];
}

// Plays the whole passage as the player does: events at their frames, rendering in chunks of at
// most 256 frames between them. Returns the CPU seconds spent (events included).
template <typename Synth>
double play_passage(Synth& s, const synth::testing::Passage& p, std::size_t& peak_voices) {
    std::vector<float> l(kMaxChunk), r(kMaxChunk);
    s.reset();
    std::size_t next = 0;
    double t0 = thread_cpu_seconds();
    for (std::size_t pos = 0; pos < p.frames;) {
        for (; next < p.events.size() && p.events[next].frame <= pos; ++next) {
            const auto& e = p.events[next];
            if (e.velocity == 0) s.note_off(e.channel, e.key);
            else s.note_on(e.channel, e.program, e.key, e.velocity);
        }
        std::size_t until = next < p.events.size() ? p.events[next].frame : p.frames;
        std::size_t n = std::min({kMaxChunk, until - pos, p.frames - pos});
        s.render(l.data(), r.data(), n);
        pos += n;
        peak_voices = std::max(peak_voices, s.voices());
    }
    benchmark::DoNotOptimize(l.data());
    return thread_cpu_seconds() - t0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Five rounds; in each, both synthesizers play the passage, taking turns at going first, so a
// change in the machine's load reaches both. The ratio is the median of the rounds' ratios.
void BM_PassageAgainstFluidSynth(benchmark::State& state) {
    const auto& setup = passage_setup(static_cast<std::size_t>(state.range(0)));
    Ours ours(setup.bank, setup.passage.polyphony);
    Fluid fluid(setup.soundfont_path, setup.passage.polyphony);
    std::vector<double> ours_speed, fluid_speed, ratio;
    std::size_t ours_voices = 0, fluid_voices = 0;
    const double audio = static_cast<double>(setup.passage.frames) / kRate;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (ratio.size() % 2 == 0) {
            a = play_passage(ours, setup.passage, ours_voices);
            b = play_passage(fluid, setup.passage, fluid_voices);
        } else {
            b = play_passage(fluid, setup.passage, fluid_voices);
            a = play_passage(ours, setup.passage, ours_voices);
        }
        ours_speed.push_back(audio / a);
        fluid_speed.push_back(audio / b);
        ratio.push_back(b / a);
    }
    state.SetLabel(setup.passage.bank);
    state.counters["ours_audio_s_per_cpu_s"] = median(ours_speed);
    state.counters["fluid_audio_s_per_cpu_s"] = median(fluid_speed);
    state.counters["ours_over_fluid"] = median(ratio);
    state.counters["ours_peak_voices"] = static_cast<double>(ours_voices);
    state.counters["fluid_peak_voices"] = static_cast<double>(fluid_voices);
}
BENCHMARK(BM_PassageAgainstFluidSynth)->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
