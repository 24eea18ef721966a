// Hand-built sources for the witness pass and the notes: a setup whose planning ceiling is
// 250 BPM, so at 960 ticks per quarter one millisecond is exactly four ticks (sweep 32, gate 240,
// re-pluck gap 40, pick recovery 240, pick return 16 ticks per string with the default hand).
#pragma once

#include <vector>

#include "arranger/strum/physical.hpp"
#include "strum_fixtures.hpp"

namespace arranger::testing_fixtures {

inline constexpr fret::StringFret kMute = fret::StringFret::muted();
inline constexpr fret::StringFret kOpen = fret::StringFret::open();
inline constexpr fret::StringFret fretted(std::uint8_t f) { return fret::StringFret::fretted(f); }

inline GuitarVoicing voicing_of(const std::string& label, std::uint64_t start, std::uint64_t end,
                                fret::SixStrings frets) {
    constexpr std::array<std::uint8_t, 6> open{40, 45, 50, 55, 59, 64};
    GuitarVoicing v;
    v.label = label;
    v.chord_symbol = label;
    v.start_tick = start;
    v.end_tick = end;
    v.frets = frets;
    for (std::size_t s = 0; s < 6; ++s) {
        if (frets[s].sounds()) v.pitches[s] = static_cast<std::uint8_t>(open[s] + frets[s].offset());
    }
    return v;
}

// Open E major (all six strings) and open A major (five strings).
inline GuitarVoicing e_major(const std::string& label, std::uint64_t start, std::uint64_t end) {
    return voicing_of(label, start, end, {kOpen, fretted(2), fretted(2), fretted(1), kOpen, kOpen});
}
inline GuitarVoicing a_major(const std::string& label, std::uint64_t start, std::uint64_t end) {
    return voicing_of(label, start, end, {kMute, kOpen, fretted(2), fretted(2), fretted(2), kOpen});
}

inline GuitarSetup quarter_ms_setup(style::BuiltinStyle style = style::BuiltinStyle::ModernPop,
                                    std::uint8_t mode = kNoPlayingMode) {
    GuitarSetup setup = setup_of(style, mode, 0);
    setup.manifest.tempo.maximum_bpm = 250.0f;
    return setup;
}

inline CapturedGuitarSource witness_source(GuitarSetup setup, std::vector<GuitarVoicing> voicings,
                                           std::uint64_t length) {
    CapturedGuitarSource source;
    source.setups = {std::move(setup)};
    source.voicings = std::move(voicings);
    source.length_ticks = length;
    source.ticks_per_quarter = 960;
    return source;
}

struct StrokeSpec {
    std::uint64_t tick = 0;
    std::uint8_t kind = 0;
    std::uint8_t direction = 0;
    std::uint8_t accent = 0;
    std::uint8_t required = 0;
    std::uint8_t position = 0;
    std::uint8_t late_flag = 0;
};

inline CatalogStroke stroke_at(const StrokeSpec& s) {
    CatalogStroke stroke;
    stroke.tick = s.tick;
    stroke.kind = s.kind;
    stroke.position = s.position;
    stroke.direction = s.direction;
    stroke.accent = s.accent;
    stroke.required = s.required;
    stroke.late_flag = s.late_flag;
    return stroke;
}

inline CatalogStroke entry_at(std::uint64_t tick) {
    return stroke_at({.tick = tick, .accent = 1, .required = 1});
}

inline sequencer::PlaybackInstruction comping(std::uint64_t start, std::uint64_t end,
                                              sequencer::PlaybackKind kind) {
    return {start, end, kind, sequencer::PlaybackPart::Comping};
}

// The strings of each gesture, in striking order.
inline std::vector<std::vector<std::uint8_t>> struck(const PhysicalPass& pass) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& g : pass.gestures) {
        out.emplace_back();
        for (const auto& e : g.strings) out.back().push_back(e.string);
    }
    return out;
}

}  // namespace arranger::testing_fixtures
