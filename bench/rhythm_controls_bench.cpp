// Played rhythm controls at the solvers' limits: 1,024 bars of 4/4 with 16,384 bass notes, 4,096
// drum strokes and 1,024 Bass and Drums instructions. Goal: admission plus verification (the
// whole apply, which validates the performed plan and so admits its capture again) under 1 s.
// The split: the fretboard solve, the limb plan with its verification, the admission without
// physical limits, and the re-admission of the stored capture.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "arranger/accompaniment/playability/drum_plan.hpp"
#include "arranger/accompaniment/playability/fretboard.hpp"
#include "arranger/accompaniment/rhythm_controls/capture_verification.hpp"
#include "arranger/accompaniment/rhythm_controls/played_controls.hpp"
#include "arranger/records.hpp"
#include "arranger/services.hpp"
#include "arranger/style/registry.hpp"

namespace {

using arranger::Accompaniment;
using sequencer::PlaybackPart;

// The song and the plan are both built from these sizes, so a change here moves them together. The
// spans in long_song() and the drum ticks in long_plan() are literal ticks within a bar, though,
// and fit only a 3840-tick bar with 16 bass notes.
constexpr std::uint64_t kBars = 1024;
constexpr std::uint64_t kBarTicks = 3840;
constexpr std::uint64_t kBassPerBar = 16;  // 16,384 notes
// Must divide kBars evenly: 1024 / 16 gives 64 sections, the last ending exactly at the song's
// length. With a remainder the last section would run past it.
constexpr std::uint64_t kSectionBars = 16;

// Looks the style up on the first call and keeps its own copy of the manifest, so the returned
// reference stays valid for the rest of the program. A failed lookup throws instead of leaving an
// empty manifest to be measured.
const arranger::style::StyleManifest& rock() {
    static const arranger::style::StyleManifest manifest = [] {
        const auto id = arranger::style::builtin_style_id(arranger::style::BuiltinStyle::ClassicRock);
        auto found = arranger::style::lookup_style_manifest(arranger::style::init_style_registry(),
                                                            *arranger::style::new_style_id(id));
        if (!found) throw std::runtime_error(found.error().message);
        return **found;
    }();
    return manifest;
}

// Integer division gives bars 0 to 15 "section-0" and bar 16 "section-1". The song's sections and
// the plan's events both take their names from here, which keeps the references between them
// matching.
std::string section_of(std::uint64_t bar) { return fmt::format("section-{}", bar / kSectionBars); }

// A chord per bar (C F G C), a section per 16 bars; even bars carry a bass instruction, odd
// bars a drum instruction.
sequencer::Song long_song() {
    sequencer::Song song;
    song.name = "rhythm controls";
    song.schema = 3;
    song.length_ticks = kBars * kBarTicks;
    // Keep in the same order as kRoots in long_plan(): both are indexed by bar % 4, so the bass
    // root of each bar is the root of its chord.
    constexpr const char* kSymbols[] = {"C", "F", "G", "C"};
    for (std::uint64_t bar = 0; bar < kBars; ++bar) {
        const std::uint64_t start = bar * kBarTicks;
        sequencer::Chord chord;
        chord.id = fmt::format("chord-{}", bar);
        chord.start_tick = start;
        chord.length_ticks = kBarTicks;
        if (!sequencer::set_chord_from_symbol(chord, kSymbols[bar % 4])) throw std::logic_error("chord");
        song.chords.push_back(std::move(chord));
        if (bar % kSectionBars == 0) {
            song.sections.push_back({section_of(bar), "S", start, start + kSectionBars * kBarTicks, 1.0f, 10});
        }
        // Takes ticks within the bar and adds the bar's start. The switch below calls it exactly
        // once per bar, which makes 1,024 instructions, half for each part.
        const auto mark = [&](std::uint64_t from, std::uint64_t to, sequencer::PlaybackKind kind,
                              PlaybackPart part) {
            song.playback_instructions.push_back({start + from, start + to, kind, part});
        };
        // Every span drops as many ordinary events as it adds, so the solvers see exactly
        // 16,384 notes and 4,096 strokes: a strike replaces the one note or stroke under it,
        // and a stop starts a tick after the last onset of its bar and only cuts it short.
        switch (bar % 8) {
            // Bass notes start every 240 ticks, so 960 to 1200 covers note 4 of the bar exactly
            // and no neighbour.
            case 0: mark(960, 1200, sequencer::Shot{}, PlaybackPart::Bass); break;
            case 2: mark(1920, 2160, sequencer::Hold{true}, PlaybackPart::Bass); break;
            // The last bass onset is 15 * 240 = 3600. Starting at 3600 instead of 3601 would take
            // in that onset and change the note count.
            case 4: mark(3601, 3840, sequencer::Silence{}, PlaybackPart::Bass); break;
            case 6: mark(3601, 3840, sequencer::SuppressAttacks{}, PlaybackPart::Bass); break;
            // Strokes fall at 0, 960, 1920 and 2880, so this span holds only the one at 1920.
            case 1: case 5: mark(1920, 2400, sequencer::Shot{}, PlaybackPart::Drums); break;
            // Bars 3 and 7 of each eight. The last stroke starts at 2880 and lasts 120 ticks, so a
            // stop at 2881 falls inside it.
            default: mark(2881, 3840, sequencer::Silence{}, PlaybackPart::Drums); break;
        }
    }
    return song;
}

// Builds the plan before any instruction is applied: an unbroken bass line and a plain kick and
// snare beat over the same bars, chord ids and section ids as long_song().
Accompaniment long_plan() {
    Accompaniment plan;
    plan.style_id = rock().id.text();
    plan.manifest = rock();
    plan.timbre = rock().timbre;
    plan.length_ticks = kBars * kBarTicks;
    constexpr std::uint8_t kRoots[] = {36, 41, 43, 36};
    constexpr arranger::NoteRole kRoles[] = {arranger::NoteRole::Root, arranger::NoteRole::Fifth,
                                             arranger::NoteRole::Octave, arranger::NoteRole::Root};
    // Semitones above the root, index for index with kRoles: a fifth is 7 and an octave 12.
    // Changing one array alone would label notes with the wrong role.
    constexpr std::uint8_t kOffsets[] = {0, 7, 12, 0};
    for (std::uint64_t bar = 0; bar < kBars; ++bar) {
        const std::uint64_t start = bar * kBarTicks;
        for (std::uint64_t n = 0; n < kBassPerBar; ++n) {
            arranger::BassEvent note;
            note.chord_label = fmt::format("chord-{}", bar);
            note.source_label = section_of(bar);
            // Notes touch end to end. In bar 1, note 2 starts at 3840 + 2 * 240 = 4320 with pitch
            // 41 + 12 = 53.
            note.start_tick = start + n * (kBarTicks / kBassPerBar);
            note.length = kBarTicks / kBassPerBar;
            note.pitch = static_cast<std::uint8_t>(kRoots[bar % 4] + kOffsets[n % 4]);
            note.role = kRoles[n % 4];
            note.velocity = 90;
            plan.bass.push_back(std::move(note));
        }
        // The ull suffix on every tick, 0 included, gives all four pairs one type; the braced list
        // would not compile with mixed types.
        for (const auto& [tick, piece] : {std::pair{0ull, sequencer::DrumPiece::Kick},
                                          std::pair{960ull, sequencer::DrumPiece::Snare},
                                          std::pair{1920ull, sequencer::DrumPiece::Kick},
                                          std::pair{2880ull, sequencer::DrumPiece::Snare}}) {
            arranger::DrumEvent stroke;
            stroke.chord_id = fmt::format("chord-{}", bar);
            stroke.section_id = section_of(bar);
            stroke.tick = start + tick;
            stroke.length = 120;
            stroke.piece = piece;
            stroke.velocity = 100;
            plan.drums.push_back(stroke);
        }
    }
    return plan;
}

// The limb plan's declared work is quadratic in the required strokes: 4,096 of them need more
// than the default 4,000,000 steps, so the kit gets the largest budget its bounds admit, and a
// kick and snare groove (no hi-hats, whose two-hand choice doubles the clauses) to stay inside it.
arranger::DrumKitBounds large_kit() {
    auto bounds = arranger::default_drum_kit_bounds();
    bounds.work_budget = arranger::kMaxDrumWorkBudget;
    return bounds;
}

// Returns a new value on each call, so a benchmark can drop parts of its copy without touching the
// others. Setting both the hand limits and the drum kit is what brings the two physical solvers
// into the full apply.
arranger::RhythmControlLimits physical_limits() {
    arranger::RhythmControlLimits limits;
    // At 120 beats per minute a 960-tick beat lasts 500 ms, so the 240-tick bass notes come 125 ms
    // apart.
    limits.tempo_ceiling_bpm = 120.0f;
    limits.preparation_ms = 32;
    arranger::HandLimits hand;
    hand.picking = arranger::PickingTechnique::AlternatePick;
    limits.hand_limits = hand;
    limits.drum_kit = large_kit();
    return limits;
}

// The shared input and its result. The song and plan are initialised before the constructor body
// runs, which then applies the controls once to get the performed plan that the solver and capture
// benchmarks start from.
struct Fixture {
    sequencer::Song song = long_song();
    Accompaniment plan = long_plan();
    Accompaniment performed;
    Fixture() {
        auto applied = arranger::apply_played_bass_controls(plan, song, physical_limits());
        if (!applied) throw std::runtime_error(applied.error().message);
        performed = std::move(*applied);
    }
};

// Built on first use and kept, since the library may call a benchmark function several times while
// it settles on an iteration count. Benchmarks call it before their timed loop, so the setup is
// not measured, and const keeps one from altering another's input.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// Takes the events of one iteration and scales them by the iteration count, because a rate counter
// divides the total by the elapsed time. For the whole plan that is 16,384 + 4,096 = 20,480 events
// per iteration.
void count_events(benchmark::State& state, std::size_t events) {
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

void BM_ApplyPlayedControls(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        auto performed = arranger::apply_played_bass_controls(f.plan, f.song, physical_limits());
        if (!performed) state.SkipWithError(performed.error().message.c_str());
        benchmark::DoNotOptimize(performed);
    }
    count_events(state, f.plan.bass.size() + f.plan.drums.size());
    // Counted on the performed plan, not the input, so the row shows whether the instructions
    // really kept the note and stroke totals.
    state.counters["bass"] = static_cast<double>(f.performed.bass.size());
    state.counters["drums"] = static_cast<double>(f.performed.drums.size());
    state.counters["instructions"] = static_cast<double>(f.song.playback_instructions.size());
}
BENCHMARK(BM_ApplyPlayedControls)->Unit(benchmark::kMillisecond);

void BM_FretboardSolve(benchmark::State& state) {
    const Fixture& f = fixture();
    // Copies the hand out of the temporary limits; a reference into them would dangle after this
    // statement.
    arranger::HandLimits hand = *physical_limits().hand_limits;
    for (auto _ : state) {
        // A fresh copy each time, so that whatever the solver writes to its notes cannot feed the
        // next iteration. The copy is part of the measured time.
        auto notes = f.performed.bass;
        // The tempo and the 32 repeat the values in physical_limits() by hand; change them
        // together, or this stops measuring the solve under the same limits as the full apply.
        auto solved = arranger::solve_fretboard_with_phrase_release(hand, f.song, notes, 120.0f, 32, 50);
        if (!solved) state.SkipWithError(solved.error().message.c_str());
        benchmark::DoNotOptimize(solved);
    }
    count_events(state, f.performed.bass.size());
}
BENCHMARK(BM_FretboardSolve)->Unit(benchmark::kMillisecond);

// Times planning and verification together, both on the performed strokes and with the same bounds
// and tempo, since the verifier is checking the plan just made.
void BM_LimbPlanAndVerify(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto bounds = large_kit();
    for (auto _ : state) {
        auto plan = arranger::plan_drum_kit_limbs(bounds, f.song, f.performed.drums, 120.0f);
        if (!plan) state.SkipWithError(plan.error().message.c_str());
        auto verified = arranger::verify_drum_kit_plan(bounds, f.song, f.performed.drums, 120.0f, *plan);
        if (!verified) state.SkipWithError(verified.error().message.c_str());
        // The steps the plan used, for comparison with the budget in large_kit(). Each iteration
        // overwrites it, so the last one is reported.
        state.counters["work"] = static_cast<double>(plan->work_used);
        benchmark::DoNotOptimize(plan);
    }
    count_events(state, f.performed.drums.size());
}
BENCHMARK(BM_LimbPlanAndVerify)->Unit(benchmark::kMillisecond);

void BM_AdmissionWithoutPhysicalLimits(benchmark::State& state) {
    const Fixture& f = fixture();
    // Uses the unperformed plan, the same input as BM_ApplyPlayedControls, so the two times can be
    // compared.
    const arranger::PlayedRhythmInput input{f.song, f.plan.bass, f.plan.drums};
    auto limits = physical_limits();
    // Only the two physical limits go; the tempo ceiling and preparation time still apply.
    limits.hand_limits.reset();
    limits.drum_kit.reset();
    for (auto _ : state) {
        auto admitted = arranger::admit_played_bass_controls(input, limits);
        if (!admitted) state.SkipWithError(admitted.error().message.c_str());
        benchmark::DoNotOptimize(admitted);
    }
    count_events(state, f.plan.bass.size() + f.plan.drums.size());
}
BENCHMARK(BM_AdmissionWithoutPhysicalLimits)->Unit(benchmark::kMillisecond);

void BM_CaptureReadmission(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        // Checks the capture stored by the fixture's apply against the very plan that carries it,
        // so this relies on the apply having filled rhythm_capture.
        auto verified = arranger::verify_captured_rhythm(*f.performed.rhythm_capture, f.performed);
        if (!verified) state.SkipWithError(verified.error().message.c_str());
        benchmark::DoNotOptimize(verified);
    }
    count_events(state, f.performed.bass.size() + f.performed.drums.size());
}
BENCHMARK(BM_CaptureReadmission)->Unit(benchmark::kMillisecond);

}  // namespace
