// The catalog road from stroke layout to notes, checked by rules restated here from the hand
// model (not from the planner's code): at the planning ceiling every string keeps its minimum
// gate, a re-plucked string was released a gap before and struck no sooner than gate plus gap
// after its last attack, and the pick finishes, recovers and travels back between gestures.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "guitar_part_fixture.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;
using testing_fixtures::chart_song;
using testing_fixtures::plan_guitar_part;
using testing_fixtures::setup_of;

// ceil(ms x bpm x tpq / 60000) in exact integers; the ceilings of the built-in styles are whole.
std::uint64_t at_ceiling(std::uint64_t ms, float ceiling, std::uint64_t tpq) {
    const auto bpm = static_cast<std::uint64_t>(ceiling);
    EXPECT_EQ(static_cast<float>(bpm), ceiling);
    return (ms * bpm * tpq + 59999) / 60000;
}

std::uint64_t gap(std::uint8_t a, std::uint8_t b) { return a > b ? a - b : b - a; }

void check_hand_rules(const CapturedGuitarSource& source) {
    const GuitarSetup& setup = source.setups.front();
    const HandTiming& hand = setup.input.hand;
    const float ceiling = std::min(320.0f, setup.manifest.tempo.maximum_bpm);
    const std::uint64_t tpq = source.ticks_per_quarter;
    const std::uint64_t sweep = at_ceiling(hand.sweep_ms_per_string, ceiling, tpq);
    const std::uint64_t gate = at_ceiling(hand.minimum_gate_ms, ceiling, tpq);
    const std::uint64_t repluck = at_ceiling(10, ceiling, tpq);
    const std::uint64_t recovery = at_ceiling(hand.pick_recovery_ms, ceiling, tpq);
    const std::uint64_t ret = at_ceiling(hand.pick_return_ms_per_string, ceiling, tpq);

    ASSERT_FALSE(source.gestures.empty());
    std::map<std::uint8_t, const GuitarNote*> last_on_string;
    for (std::size_t g = 0; g < source.gestures.size(); ++g) {
        const GuitarGesture& gesture = source.gestures[g];
        ASSERT_FALSE(gesture.note_ids.empty());
        const auto& first = source.notes[gesture.note_ids.front()];
        const auto& last = source.notes[gesture.note_ids.back()];
        EXPECT_EQ(first.onset_tick, gesture.first_onset_tick);
        if (g > 0) {
            const GuitarGesture& before = source.gestures[g - 1];
            const auto& pf = source.notes[before.note_ids.front()];
            const auto& pl = source.notes[before.note_ids.back()];
            const std::uint64_t pick_back = before.first_onset_tick + sweep * gap(pl.string, pf.string) +
                                            recovery + ret * gap(first.string, pl.string);
            EXPECT_GE(gesture.first_onset_tick, pick_back) << "pick return before gesture " << g;
        }
        for (const auto id : gesture.note_ids) {
            const GuitarNote& note = source.notes[id];
            EXPECT_EQ(note.onset_tick, gesture.first_onset_tick + sweep * gap(note.string, first.string));
            EXPECT_GE(note.end_tick, note.onset_tick + gate) << "gate of note " << id;
            // Released before the chord changes, and never into a no-chord bar.
            EXPECT_LE(note.end_tick, source.voicings[note.voicing].end_tick) << "note " << id;
            for (const auto& rest : source.rest_ranges) {
                EXPECT_TRUE(note.end_tick <= rest.start_tick || note.onset_tick >= rest.end_tick);
            }
            EXPECT_GE(note.velocity, 1);
            EXPECT_LE(note.velocity, 127);
            if (const auto* earlier = last_on_string[note.string]) {
                EXPECT_GE(note.onset_tick, earlier->onset_tick + gate + repluck) << "re-pluck of " << id;
                EXPECT_LE(earlier->end_tick + repluck, note.onset_tick) << "release before " << id;
            }
            last_on_string[note.string] = &note;
        }
        EXPECT_EQ(last.onset_tick, gesture.last_onset_tick);
    }
    // Every chord is entered.
    for (std::uint64_t v = 0; v < source.voicings.size(); ++v) {
        EXPECT_TRUE(std::any_of(source.gestures.begin(), source.gestures.end(),
                                [&](const GuitarGesture& g) { return g.voicing == v; }))
            << "voicing " << v;
    }
}

TEST(GuitarPart, TenCatalogStylesInFourPlayingModesKeepEveryHandRule) {
    const BuiltinStyle styles[] = {BuiltinStyle::ModernPop, BuiltinStyle::ClassicRock,
                                   BuiltinStyle::HeavyMetal, BuiltinStyle::Funk,
                                   BuiltinStyle::Swing,     BuiltinStyle::Country,
                                   BuiltinStyle::Reggae,    BuiltinStyle::BossaNova,
                                   BuiltinStyle::Samba,     BuiltinStyle::Folk};
    const std::uint8_t modes[] = {kNoPlayingMode, 0, 6, 7};
    const auto song = chart_song(16, {"C", "Am", "F", "G7", "Dm7", "E", "N.C.", "Cmaj7"});
    for (const auto style : styles) {
        for (const auto mode : modes) {
            SCOPED_TRACE(testing::Message() << "style " << static_cast<int>(style) << " mode "
                                            << static_cast<int>(mode));
            auto setup = setup_of(style, mode, 0, 0.6f);
            setup.input.intensity = 1.0f;
            setup.input.extension_byte = 2;  // the +15 touch on down-strokes
            setup.input.seed = 0x5eed + static_cast<std::uint64_t>(style);
            const auto part = plan_guitar_part(song, setup);
            ASSERT_TRUE(part.has_value()) << part.error().message;
            EXPECT_EQ(part->voicings.size(), 14u);
            check_hand_rules(*part);
        }
    }
}

}  // namespace
}  // namespace arranger
