// The take export's render loop over the default takes of a 32-bar chart (the opening 4-bar
// chart eight times) at 48 kHz: each role alone, the guitar dry and through "Crystal Studio
// Clean", and 300 s of one take written to a float WAV file. Beside them, FluidSynth playing the
// same notes from FluidR3_GM (no reverb or chorus), in rows that say what they compare:
// - BM_BandAsPlayedVsDryFluidSynth: the band as the player sounds it (the guitar through its rig,
//   the keys on the modal piano) against FluidSynth's dry programs. Not like for like: it tells
//   what a band costs, not which synthesizer is faster.
// - BM_SoundFontPartsVsFluidSynth: bass, drums and the dry guitar, both sides playing SoundFont
//   voices: the like-for-like comparison.
// - BM_GuitarRig: the rig's own cost, the guitar with its rig less the dry guitar.
// - BM_KeysPiano: the modal piano's keys part.
//
// Counters: band_audio_s_per_cpu_s (goal for the band as played: >= 30), ours_over_fluid_speed,
// rig_audio_s_per_cpu_s, piano_audio_s_per_cpu_s, wav_seconds (goal <= 10 for 300 s of take).
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "companion_programs/program_ref.hpp"
#include "player/stream/output_level_state.hpp"
#include "player/stream/part_instrument.hpp"
#include "player/stream/performance_render.hpp"
#include "player/stream/take_render.hpp"
#include "player/testing/default_takes.hpp"
#include "support/float_wav.hpp"
#include "support/output_file.hpp"

namespace {

using player::session::PartRole;
using namespace player::stream;
using player::PlaybackTransport;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kBars = 32;
constexpr const char* kGmSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

player::session::Sound sound_for(PartRole role, bool rig) {
    player::session::Sound sound;
    if (rig && role == PartRole::Guitar) sound.patch = companion_programs::FactoryProgram{"Crystal Studio Clean"};
    return sound;
}

PartInstrument instrument(PartRole role, bool rig) {
    auto built = build_part_synthesizer(role, kRate, sound_for(role, rig));
    if (!built) std::abort();
    return *std::move(built);
}

std::uint64_t take_frames(const player::parts::PreparedScore& score) {
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(kRate) * static_cast<double>(score.length_ticks) *
                                                   60.0 / (score.ticks_per_quarter * static_cast<double>(score.tempo_bpm))));
}

struct StageTimes {
    double render = 0;  // score, instrument and rig
    double ramp = 0;    // output level
    double total = 0;   // the whole loop
};

// The take export's loop: sub-blocks of at most 512 frames, the last ending at frame E, the
// transport at the context's own cursor, then the output level ramp at the export gain. The
// thread's CPU clock is a system call of about a microsecond, a few percent of a sub-block: the
// stages are timed per sub-block only when asked, and the whole loop (the figure compared with
// FluidSynth, which is timed the same way) once.
template <typename Sink>
StageTimes export_take(PartInstrument& part, const player::parts::PreparedScore& score, std::uint64_t frames, Sink&& sink,
                       bool time_stages) {
    RenderCursor render;
    InsertEventList events;
    OutputLevelState level;
    set_output_level(level, 1.0f);
    float gain = 1.0f;
    float left[512], right[512];
    StageTimes times;
    const double start = thread_cpu_seconds();
    for (std::uint64_t done = 0; done < frames;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(512, frames - done));
        clear_insert_events(events);
        const PlaybackTransport transport{cursor_position_beats(render), static_cast<double>(score.tempo_bpm), true};
        const double t0 = time_stages ? thread_cpu_seconds() : 0.0;
        render_performance_block(render, part, score, 1, transport, {left, n}, {right, n}, &events);
        const double t1 = time_stages ? thread_cpu_seconds() : 0.0;
        apply_output_level_ramp(level, {left, n}, {right, n}, gain, kRate);
        if (time_stages) {
            times.render += t1 - t0;
            times.ramp += thread_cpu_seconds() - t1;
        }
        sink(std::span<const float>(left, n), std::span<const float>(right, n));
        done += n;
    }
    times.total = thread_cpu_seconds() - start;
    return times;
}

void BM_TakeExport(benchmark::State& state) {
    const auto role = static_cast<PartRole>(state.range(0));
    const bool rig = state.range(1) != 0;
    const auto score = player::testing::default_take(role, kBars);
    const std::uint64_t frames = take_frames(score);
    StageTimes total;
    for (auto _ : state) {
        PartInstrument whole = instrument(role, rig);
        total.total += export_take(whole, score, frames, [](auto, auto) {}, false).total;
        PartInstrument staged = instrument(role, rig);
        const auto t = export_take(staged, score, frames, [](auto, auto) {}, true);
        total.render += t.render;
        total.ramp += t.ramp;
    }
    const double audio = static_cast<double>(state.iterations()) * static_cast<double>(frames) / kRate;
    state.counters["audio_s_per_cpu_s"] = audio / total.total;
    state.counters["render_audio_s_per_cpu_s"] = audio / total.render;
    state.counters["ramp_audio_s_per_cpu_s"] = audio / total.ramp;
    state.SetLabel(std::string(player::session::part_role_name(role)) + (rig ? " + Crystal Studio Clean" : ""));
}
BENCHMARK(BM_TakeExport)
    ->ArgsProduct({{0, 1, 2, 3}, {0}})
    ->Args({3, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// FluidSynth playing the same notes: one synthesizer per part, events split at their samples.
double fluid_take_cpu(PartRole role, const player::parts::PreparedScore& score, std::uint64_t frames) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    // Our voice counts: the kit's six synthesizers of 16, the guitar's 48, the bass's 12, the piano's 24.
    const int polyphony = role == PartRole::Drums    ? static_cast<int>(6 * kKitPolyphony)
                          : role == PartRole::Guitar ? static_cast<int>(kGuitarPolyphony)
                          : role == PartRole::Bass   ? static_cast<int>(kBassPolyphony)
                                                     : static_cast<int>(kPianoVoices);
    fluid_settings_setint(settings, "synth.polyphony", polyphony);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, kGmSoundFont, 1);
    const int program = role == PartRole::Keys ? 0 : role == PartRole::Bass ? 33 : role == PartRole::Guitar ? 27 : 0;
    for (int c = 0; c < 16; ++c) {
        if (c != 9) fluid_synth_program_change(synth, c, program);
    }
    // The guitar's string lifts: our lift variants are FluidR3's fret noise (program 120).
    for (std::uint8_t lane = 0; lane < 6 && role == PartRole::Guitar; ++lane) {
        fluid_synth_program_change(synth, lift_channel(lane), 120);
    }
    const double spt = kRate * 60.0 / (static_cast<double>(score.tempo_bpm) * score.ticks_per_quarter);
    const auto channel = [&](const player::parts::ScoreNote& n) {
        return role == PartRole::Drums ? 9 : role == PartRole::Guitar ? n.lane : 0;
    };
    float left[512], right[512];
    std::size_t next = 0;
    const double t0 = thread_cpu_seconds();
    for (std::uint64_t done = 0; done < frames;) {
        const std::uint64_t block_end = std::min<std::uint64_t>(done + 512, frames);
        while (done < block_end) {
            while (next < score.events.size() && tick_to_sample(static_cast<double>(score.events[next].tick), spt) <= done) {
                const auto& e = score.events[next++];
                if (e.kind == player::parts::ScoreEventKind::NoteOn) {
                    const auto& n = score.notes[e.note];
                    fluid_synth_noteon(synth, channel(n), n.key, n.velocity);
                } else if (e.kind == player::parts::ScoreEventKind::NoteOff) {
                    const auto& n = score.notes[e.note];
                    fluid_synth_noteoff(synth, channel(n), n.key);
                    // As our guitar does: a lifted string sounds its lift as it stops.
                    if (role == PartRole::Guitar && n.lift == 1 && lift_channel(n.lane) <= 15) {
                        fluid_synth_noteon(synth, lift_channel(n.lane), n.key, lift_velocity(n.velocity));
                    }
                }
            }
            std::uint64_t end = block_end;
            if (next < score.events.size()) end = std::min(end, tick_to_sample(static_cast<double>(score.events[next].tick), spt));
            if (end <= done) end = done + 1;
            const int n = static_cast<int>(end - done);
            fluid_synth_write_float(synth, n, left, 0, 1, right, 0, 1);
            done = end;
        }
    }
    const double cpu = thread_cpu_seconds() - t0;
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return cpu;
}

bool has_gm_soundfont(benchmark::State& state) {
    if (std::filesystem::exists(kGmSoundFont)) return true;
    state.SkipWithError("FluidR3_GM is not installed");
    return false;
}

// Our export and FluidSynth's over the same takes, with or without the guitar's rig; figures per
// role and over all of them.
struct Comparison {
    std::array<double, 4> ours{}, fluid{}, audio{};
    double ours_total = 0, fluid_total = 0, audio_total = 0;

    void run(std::span<const PartRole> roles, bool rig) {
        for (PartRole role : roles) {
            const auto score = player::testing::default_take(role, kBars);
            const std::uint64_t frames = take_frames(score);
            PartInstrument part = instrument(role, rig);
            const double ours_cpu = export_take(part, score, frames, [](auto, auto) {}, false).total;
            const double fluid_cpu = fluid_take_cpu(role, score, frames);
            const auto r = static_cast<std::size_t>(role);
            const double seconds = static_cast<double>(frames) / kRate;
            ours[r] += ours_cpu;
            fluid[r] += fluid_cpu;
            audio[r] += seconds;
            ours_total += ours_cpu;
            fluid_total += fluid_cpu;
            audio_total += seconds;
        }
    }

    void report(benchmark::State& state, std::span<const PartRole> roles) const {
        for (PartRole role : roles) {
            const auto r = static_cast<std::size_t>(role);
            const std::string name(player::session::part_role_name(role));
            state.counters[name + "_x"] = audio[r] / ours[r];
            state.counters["fluid_" + name + "_x"] = audio[r] / fluid[r];
        }
        state.counters["ours_over_fluid_speed"] = fluid_total / ours_total;
    }
};

void BM_BandAsPlayedVsDryFluidSynth(benchmark::State& state) {
    if (!has_gm_soundfont(state)) return;
    constexpr std::array<PartRole, 4> kRoles = {PartRole::Keys, PartRole::Bass, PartRole::Drums, PartRole::Guitar};
    Comparison c;
    for (auto _ : state) c.run(kRoles, true);
    c.report(state, kRoles);
    // The band plays its four parts together: one second of band is four seconds rendered.
    state.counters["band_audio_s_per_cpu_s"] = c.audio_total / 4.0 / c.ours_total;
    state.counters["fluid_band_audio_s_per_cpu_s"] = c.audio_total / 4.0 / c.fluid_total;
}
BENCHMARK(BM_BandAsPlayedVsDryFluidSynth)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SoundFontPartsVsFluidSynth(benchmark::State& state) {
    if (!has_gm_soundfont(state)) return;
    constexpr std::array<PartRole, 3> kRoles = {PartRole::Bass, PartRole::Drums, PartRole::Guitar};
    Comparison c;
    for (auto _ : state) c.run(kRoles, false);
    c.report(state, kRoles);
}
BENCHMARK(BM_SoundFontPartsVsFluidSynth)->Unit(benchmark::kMillisecond)->Iterations(2);

// The guitar take with its rig and without, taking turns; the rig's share is the difference.
void BM_GuitarRig(benchmark::State& state) {
    const auto score = player::testing::default_take(PartRole::Guitar, kBars);
    const std::uint64_t frames = take_frames(score);
    double dry = 0, with_rig = 0;
    for (auto _ : state) {
        PartInstrument plain = instrument(PartRole::Guitar, false);
        dry += export_take(plain, score, frames, [](auto, auto) {}, false).total;
        PartInstrument rigged = instrument(PartRole::Guitar, true);
        with_rig += export_take(rigged, score, frames, [](auto, auto) {}, false).total;
    }
    const double audio = static_cast<double>(state.iterations()) * static_cast<double>(frames) / kRate;
    if (!(with_rig > dry)) {
        state.SkipWithError("the rig took no measurable time beside the dry guitar");
        return;
    }
    state.counters["rig_audio_s_per_cpu_s"] = audio / (with_rig - dry);
    state.counters["guitar_with_rig_audio_s_per_cpu_s"] = audio / with_rig;
    state.counters["rig_share"] = (with_rig - dry) / with_rig;
    state.SetLabel("Crystal Studio Clean");
}
BENCHMARK(BM_GuitarRig)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_KeysPiano(benchmark::State& state) {
    const auto score = player::testing::default_take(PartRole::Keys, kBars);
    const std::uint64_t frames = take_frames(score);
    double cpu = 0;
    for (auto _ : state) {
        PartInstrument part = instrument(PartRole::Keys, false);
        cpu += export_take(part, score, frames, [](auto, auto) {}, false).total;
    }
    const double audio = static_cast<double>(state.iterations()) * static_cast<double>(frames) / kRate;
    state.counters["piano_audio_s_per_cpu_s"] = audio / cpu;
}
BENCHMARK(BM_KeysPiano)->Unit(benchmark::kMillisecond)->Iterations(3);

// 300 s of the guitar take through its rig, rendered and written to a float WAV file through a
// temporary sibling, timed from the first block to the committed file.
void BM_TakeToFloatWav(benchmark::State& state) {
    // 300 s of the 112 BPM chart: 140 bars.
    const auto score = player::testing::default_take(PartRole::Guitar, 140);
    const auto path = std::filesystem::temp_directory_path() / ("tessaly-take-bench-" + std::to_string(getpid()) + ".wav");
    double wall = 0;
    for (auto _ : state) {
        timespec a{}, b{};
        clock_gettime(CLOCK_MONOTONIC, &a);
        auto pending = support::write_via_temp_file(path, true);
        if (!pending) std::abort();
        {
            support::FdByteSink sink(pending->fd());
            auto wav = support::create_float_wav(sink, kRate);
            const auto written = render_take(score, kRate, sound_for(PartRole::Guitar, true), 1.0f, nullptr,
                                             [&](std::span<const float> l, std::span<const float> r)
                                                 -> std::expected<void, std::string> {
                                                 if (auto ok = support::write_float_wav_block(*wav, l, r); !ok) {
                                                     return std::unexpected(ok.error().message);
                                                 }
                                                 return {};
                                             });
            if (!written || !support::finish_float_wav(std::move(*wav))) std::abort();
        }
        if (!support::commit_output(std::move(*pending))) std::abort();
        clock_gettime(CLOCK_MONOTONIC, &b);
        wall += static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
        std::filesystem::remove(path);
    }
    state.counters["wav_seconds"] = wall / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TakeToFloatWav)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
