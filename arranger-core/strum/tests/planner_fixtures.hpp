// Charts, the player's guitar configuration and an independent hand checker for the planner
// entries. The checker restates the admission rules from the hand model, in exact integers, and
// never calls the planner or its admission.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "arranger/guitar_records.hpp"
#include "arranger/strum/planner.hpp"
#include "arranger/style/no_chord.hpp"
#include "witness_fixtures.hpp"

namespace arranger::testing_fixtures {

inline constexpr std::array<const char*, 4> kDefaultChords{"C", "G", "Am", "F"};

// One bar per chord of `symbols` in `numerator`/`denominator`, chords parsed from their text
// (N.C. kept as an unrecognised chord).
inline sequencer::Song symbol_song(const std::vector<std::string>& symbols, float tempo,
                                   std::uint8_t numerator = 4, std::uint8_t denominator = 4) {
    sequencer::Song song = bars_song(symbols.size(), numerator, denominator);
    song.tempo_bpm = tempo;
    song.sections.push_back({});
    song.sections.back().id = "A";
    song.sections.back().label = "A";
    song.sections.back().start_tick = 0;
    song.sections.back().end_tick = song.length_ticks;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if (style::is_no_chord_symbol(symbols[i])) {
            song.chords[i].symbol = symbols[i];
            song.chords[i].kind = harmony::ChordKind::Unrecognised;
            continue;
        }
        EXPECT_TRUE(sequencer::set_chord_from_symbol(song.chords[i], symbols[i]).has_value()) << symbols[i];
    }
    return song;
}

// The default chart repeated `times` (four bars each).
inline sequencer::Song default_chart(std::size_t times, float tempo) {
    std::vector<std::string> symbols;
    for (std::size_t t = 0; t < times; ++t) symbols.insert(symbols.end(), kDefaultChords.begin(), kDefaultChords.end());
    return symbol_song(symbols, tempo);
}

// The guitar configuration the player builds: standard tuning, frets 0..12, span 4, three
// strings, its hand timing, a looped part.
inline StrumPlannerInput player_input(std::uint8_t playing_mode = kNoPlayingMode,
                                      std::uint8_t touch = 0) {
    StrumPlannerInput input;
    input.seed = 0x5eed;
    input.open_strings = {40, 45, 50, 55, 59, 64};
    input.capo = 0;
    input.neck_low_fret = 0;
    input.neck_high_fret = 12;
    input.span_frets = 4;
    input.min_sounding_strings = 3;
    input.hand = {60, 6, 45, 3, 18, 8, 8};
    input.looped = 1;
    input.extension_byte = touch;
    input.playing_mode = playing_mode;
    return input;
}

// ceil(ms x bpm x tpq / 60000) for a whole-number ceiling.
inline std::uint64_t exact_ticks(std::uint64_t ms, float bpm, std::uint64_t tpq) {
    const auto whole = static_cast<std::uint64_t>(bpm);
    EXPECT_EQ(static_cast<float>(whole), bpm) << "ceiling is not whole";
    return (ms * whole * tpq + 59999) / 60000;
}

inline std::uint64_t string_gap(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

// The hand rules at `ceiling`: every note holds the minimum gate, the pick crosses strings no
// faster than the sweep, a string never sounds twice at once, and the pick has recovered and
// travelled back between consecutive gestures (around the loop when the part is cyclic).
inline void expect_playable(const CapturedGuitarSource& source, float ceiling) {
    const HandTiming& hand = source.setups.front().input.hand;
    const std::uint64_t tpq = source.ticks_per_quarter;
    const auto ticks = [&](std::uint64_t ms) { return exact_ticks(ms, ceiling, tpq); };
    std::map<std::uint64_t, const GuitarNote*> by_id;
    for (const auto& note : source.notes) by_id[note.note_id] = &note;
    std::array<std::vector<const GuitarNote*>, 6> strings;
    for (const auto& note : source.notes) {
        EXPECT_GE(note.end_tick, note.onset_tick + ticks(hand.minimum_gate_ms)) << "gate at " << note.onset_tick;
        strings[note.string].push_back(&note);
    }
    for (auto& list : strings) {
        std::sort(list.begin(), list.end(), [](auto a, auto b) { return a->onset_tick < b->onset_tick; });
        for (std::size_t i = 1; i < list.size(); ++i) {
            EXPECT_GE(list[i]->onset_tick, list[i - 1]->end_tick) << "overlap at " << list[i]->onset_tick;
        }
    }
    const GuitarNote* previous_last = nullptr;
    const auto pick_back = [&](const GuitarNote& last, const GuitarNote& first, std::uint64_t onset) {
        const std::uint64_t need =
            ticks(hand.pick_recovery_ms + hand.pick_return_ms_per_string * string_gap(last.string, first.string));
        EXPECT_GE(onset, last.onset_tick + need) << "pick return before " << first.onset_tick;
    };
    for (const auto& gesture : source.gestures) {
        ASSERT_FALSE(gesture.note_ids.empty());
        for (std::size_t i = 1; i < gesture.note_ids.size(); ++i) {
            const GuitarNote& a = *by_id.at(gesture.note_ids[i - 1]);
            const GuitarNote& b = *by_id.at(gesture.note_ids[i]);
            EXPECT_GE(b.onset_tick, a.onset_tick + ticks(hand.sweep_ms_per_string * string_gap(a.string, b.string)))
                << "sweep at " << b.onset_tick;
        }
        const GuitarNote& first = *by_id.at(gesture.note_ids.front());
        if (previous_last) pick_back(*previous_last, first, first.onset_tick);
        previous_last = by_id.at(gesture.note_ids.back());
    }
    if (source.witness.cyclic == 1 && !source.gestures.empty()) {
        const GuitarNote& first = *by_id.at(source.gestures.front().note_ids.front());
        pick_back(*previous_last, first, first.onset_tick + source.length_ticks);
    }
}

}  // namespace arranger::testing_fixtures
