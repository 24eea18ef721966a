// Charts, performances and band settings the band guitar tests build the way the player does:
// one bar per chord at 960 ticks per quarter, the player's guitar configuration, a plan from
// the compatibility road with the guitar left to the band.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/no_chord.hpp"
#include "arranger/style/registry.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"

namespace arranger::band_fixtures {

// Builds the inputs for the guitar tests and runs them through the two guitar steps. A chart comes
// from a list of sections and chord symbols, a performance from the chart plus a play order, and
// settings from a built-in style. The last helper captures the guitar per section, generates the
// other parts without it, and hands both to the finishing step. Charts, performances and settings
// are returned by value, so a test can alter its own copy.
inline constexpr std::uint64_t kBar = 3840;

struct SectionSpec {
    std::string id;
    std::vector<std::string> chords;
};

// One tick cursor runs through all sections, so chords and sections lie end to end without gaps.
// With two four-bar sections the first covers 0 to 15360 and the second 15360 to 30720. Chord ids
// count across the whole chart, so the second section opens with chord-5.
inline sequencer::Song band_chart(const std::vector<SectionSpec>& sections, float tempo) {
    sequencer::Song song;
    song.name = "chart";
    song.schema = 3;
    song.tempo_bpm = tempo;
    std::uint64_t tick = 0;
    for (const auto& spec : sections) {
        const std::uint64_t start = tick;
        for (const auto& symbol : spec.chords) {
            sequencer::Chord chord;
            chord.id = "chord-" + std::to_string(song.chords.size() + 1);
            // A no-chord symbol skips the symbol parser and is marked Unrecognised by hand, yet
            // still fills a whole bar.
            if (style::is_no_chord_symbol(symbol)) {
                chord.symbol = symbol;
                chord.kind = harmony::ChordKind::Unrecognised;
            } else {
                EXPECT_TRUE(sequencer::set_chord_from_symbol(chord, symbol).has_value()) << symbol;
            }
            chord.start_tick = tick;
            chord.length_ticks = kBar;
            song.chords.push_back(chord);
            tick += kBar;
        }
        song.sections.push_back({spec.id, spec.id, start, tick});
    }
    song.length_ticks = tick;
    return song;
}

// The chart grid's default chart, one section.
inline sequencer::Song default_chart(float tempo) {
    return band_chart({{"section-a", {"G", "D/F#", "Em7", "Cadd9"}}}, tempo);
}

// The order may repeat a section id; the step ids stay distinct because they come from the
// position, as in step-1 and step-3 for the two A steps of A, B, A.
inline sequencer::Performance perform(const sequencer::Song& chart, const std::vector<std::string>& order) {
    sequencer::PerformanceSequence sequence;
    for (std::size_t i = 0; i < order.size(); ++i) {
        sequence.steps.push_back({"step-" + std::to_string(i + 1), order[i], 1});
    }
    auto performance = sequencer::compile_performance(chart, sequence);
    EXPECT_TRUE(performance.has_value()) << performance.error().message;
    return std::move(*performance);
}

// The manifest table is indexed by the enum's numeric value, so its order has to match the enum.
inline const style::StyleManifest& manifest_of(style::BuiltinStyle style) {
    return style::init_builtin_style_manifests()[static_cast<std::size_t>(style)];
}

// The player's guitar: standard tuning, frets 0..12, span 4, its hand timing, a looped part.
inline StrumPlannerInput player_input() {
    StrumPlannerInput input;
    input.seed = 0x5eed;
    input.hand = {60, 6, 45, 3, 18, 8, 8};
    input.looped = 1;
    return input;
}

// The style id is read back from the manifest just stored, which keeps the two in agreement.
// Revision 2 is the default; tests pass 1 to get the strum plan.
inline SectionBandSettings band_settings(style::BuiltinStyle style, std::uint32_t revision = 2) {
    SectionBandSettings settings;
    settings.manifest = manifest_of(style);
    settings.style_id = std::string(settings.manifest->id.text());
    settings.options.seed = 0x544F5256454E4401ull;
    settings.options.guitar = GuitarConfiguration{player_input(), revision, 0};
    return settings;
}

// Bass and drums from the compatibility road over the performed song, without the guitar.
inline Accompaniment base_plan(const sequencer::Performance& performance, const SectionBandSettings& settings) {
    // Works on a copy, because the caller's settings must keep their guitar for the finishing
    // step.
    GenerationOptions options = settings.options;
    options.guitar.reset();
    auto plan = generate_accompaniment_for_style(performance.song, *settings.manifest, options, nullptr);
    EXPECT_TRUE(plan.has_value()) << plan.error().message;
    return std::move(*plan);
}

// Keeps the capture beside the plan, so the plan's error can be examined without losing what was
// captured.
struct Finished {
    CapturedGuitarSources captured;
    std::expected<Accompaniment, std::string> plan;
};

// A failed capture is reported as a test failure and also returned as the plan's error, so callers
// need to check only the plan. The capture is moved out after the finishing step has read it. The
// base plan uses the default settings alone, even when sections have their own.
inline Finished finish(const sequencer::Song& chart, const sequencer::Performance& performance,
                       const SectionBandSettings& defaults, const SectionSettingsMap& sections = {},
                       const Accompaniment* previous = nullptr) {
    auto captured = capture_band_guitar_sources(chart, performance, defaults, sections, false, previous);
    EXPECT_TRUE(captured.has_value()) << captured.error();
    if (!captured) return {{}, std::unexpected(captured.error())};
    auto plan = finish_band_guitar(performance, defaults, sections, false, *captured, previous,
                                   base_plan(performance, defaults));
    return {std::move(*captured), std::move(plan)};
}

}  // namespace arranger::band_fixtures
