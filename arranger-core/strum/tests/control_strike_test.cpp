// The control strike and the gesture transplant, on the small admitted source of the admission
// tests (E major [0, 3840), A major [3840, 7680)).
#include <gtest/gtest.h>

#include <vector>

#include "admission_fixture.hpp"
#include "arranger/strum/planner/controls.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;

// The setup of the source at a 120 BPM ceiling with the given gate and sweep.
CapturedGuitarSource at_ceiling_120(std::uint16_t gate_ms, std::uint16_t sweep_ms) {
    // Just the first setup's tempo ceiling, gate and sweep change; the voicings and gestures stay
    // those of the unwitnessed small source, so a difference between two windows comes from these
    // numbers alone.
    CapturedGuitarSource source = unwitnessed_small_source();
    source.setups[0].manifest.tempo.maximum_bpm = 120.0f;
    source.setups[0].input.hand.minimum_gate_ms = gate_ms;
    source.setups[0].input.hand.sweep_ms_per_string = sweep_ms;
    return source;
}

// In the first case the hand needs 39 + 5 * 10 = 89 ticks, less than the 960-tick beat, so the
// window closes at 4800. In the second it needs 960 + 5 * 10 = 1010 and the window stretches to
// 4850. Rounding the first sum once at the end would give 87 instead of 89, so the case also pins
// the rounding of each term.
TEST(ControlStrike, WindowIsOneBeatOrTheHandsEntryTimeWhenLonger) {
    struct Case {
        std::uint16_t gate_ms;
        std::uint16_t sweep_ms;
        StrikeWindow expected;
    };
    // 120 BPM at 960 per quarter: 1.92 ticks a millisecond, each term rounded up on its own
    // (20 ms -> 39, 5 ms -> 10, 500 ms -> 960).
    const std::vector<Case> cases{
        {20, 5, {960, 89, 3840 + 960}},
        {500, 5, {960, 1010, 3840 + 1010}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gate_ms);
        // Tick 4000 lies inside the A voicing, yet both expected ends count from that voicing's
        // start at 3840.
        const auto window = control_strike_window(at_ceiling_120(c.gate_ms, c.sweep_ms), 1, 4000);
        ASSERT_TRUE(window.has_value()) << window.error().message;
        EXPECT_EQ(*window, c.expected);
    }
}

TEST(ControlStrike, RefusesAnAttackOutsideItsFingeringAndAMissingVoicing) {
    const CapturedGuitarSource source = small_source();
    struct Case {
        std::uint64_t voicing;
        std::uint64_t tick;
        const char* message;
    };
    // A fingering covers its start tick but not its end: 3840 is already too late for voicing 0,
    // and 3839 is one tick too early for voicing 1. The last case uses a tick that voicing 1 would
    // accept, so the index past the two voicings is what gets refused.
    const std::vector<Case> cases{
        {0, 3840, "guitar bounded preparation: captured control attack outside its fingering"},
        {1, 3839, "guitar bounded preparation: captured control attack outside its fingering"},
        {2, 3840, "guitar bounded preparation: captured control voicing index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        const auto strike = plan_control_strike(source, c.voicing, c.tick);
        ASSERT_FALSE(strike.has_value());
        EXPECT_EQ(strike.error().kind, GuitarPlanErrorKind::BoundedPreparation);
        EXPECT_EQ(strike.error().message, c.message);
    }
}

// The request names tick 5000, but the strike is placed at 3840, where the voicing begins.
TEST(ControlStrike, StrikesEveryFrettedStringAtTheVoicingStartAndReleasesBeforeTheNextBeat) {
    const CapturedGuitarSource source = small_source();
    const auto strike = plan_control_strike(source, 1, 5000);
    ASSERT_TRUE(strike.has_value()) << strike.error().message;
    EXPECT_EQ(strike->gesture.first_onset_tick, 3840u);
    EXPECT_EQ(strike->gesture.note_ids.size(), 5u);  // A major mutes the low E
    ASSERT_EQ(strike->notes.size(), 5u);
    for (const GuitarNote& note : strike->notes) {
        EXPECT_NE(note.string, 0);
        EXPECT_GE(note.onset_tick, 3840u);
        EXPECT_LE(note.end_tick, 3840u + 960u);
        EXPECT_GT(note.end_tick, note.onset_tick);
    }
}

TEST(ControlStrike, TakesTheDirectionOfTheVoicingsFirstCapturedGestureElseDown) {
    struct Case {
        bool keep_gesture;
        std::uint8_t first_direction;
        std::uint8_t expected;
    };
    // With no captured gesture left on the voicing, the first direction is unused and the strike
    // falls back to 0, down.
    for (const Case c : {Case{false, 1, 0}, Case{true, 1, 1}, Case{true, 0, 0}}) {
        SCOPED_TRACE(c.keep_gesture);
        CapturedGuitarSource source = unwitnessed_small_source();
        // Removing the last gesture and keeping the first twelve notes takes away the A voicing's
        // captured stroke together with its notes.
        source.gestures.pop_back();
        source.notes.resize(12);
        // This gesture starts at 4800, well after the strike tick 3840, so its direction must be
        // found through its voicing and not through a matching onset.
        if (c.keep_gesture) add_gesture(source, 1, c.first_direction, {1, 2, 3, 4, 5}, 4800, 7680);
        const auto strike = plan_control_strike(source, 1, 3840);
        ASSERT_TRUE(strike.has_value()) << strike.error().message;
        EXPECT_EQ(strike->gesture.direction, c.expected);
        for (const GuitarNote& note : strike->notes) EXPECT_EQ(note.direction, c.expected);
    }
}

TEST(GestureTransplant, KeepsTheInternalTimingAndTakesTheTargetVoicingsIdentity) {
    CapturedGuitarSource source = small_source();
    source.voicings[1].provenance = "chorus";
    // The map holds pointers into source.notes, so that vector must not be resized while the map
    // is in use.
    NotesById notes;
    for (const GuitarNote& n : source.notes) notes[n.note_id] = &n;
    const GuitarGesture& captured = source.gestures[1];  // up stroke at 1800, released at 3000
    // Moving the stroke from 1800 to 5000 shifts every tick by 3200: the release at 3000 lands on
    // 6200 and the 32-tick spacing between strings is unchanged.
    const ControlStrike moved = transplant_gesture(captured, notes, 1, 5000, source);
    EXPECT_EQ(moved.gesture.voicing, 1u);
    EXPECT_EQ(moved.gesture.first_onset_tick, 5000u);
    EXPECT_EQ(moved.gesture.last_onset_tick, 5000u + 5 * 32);
    EXPECT_EQ(moved.gesture.note_ids, captured.note_ids);
    // All six notes survive although A major mutes the low E: strings are carried over from the
    // captured gesture, not refitted to the target fingering.
    ASSERT_EQ(moved.notes.size(), 6u);
    for (std::size_t k = 0; k < moved.notes.size(); ++k) {
        const GuitarNote& before = *notes.at(captured.note_ids[k]);
        EXPECT_EQ(moved.notes[k].onset_tick, 5000 + 32 * k);
        EXPECT_EQ(moved.notes[k].end_tick, 3000u - 1800u + 5000u);
        EXPECT_EQ(moved.notes[k].string, before.string);
        EXPECT_EQ(moved.notes[k].ordinal, before.ordinal);
        EXPECT_EQ(moved.notes[k].label, source.voicings[1].label);
        EXPECT_EQ(moved.notes[k].provenance, std::optional<std::string>("chorus"));
        EXPECT_EQ(moved.notes[k].voicing, 1u);
    }
    // A gesture whose note id is absent from the map is an internal error and throws, rather than
    // coming back as a plan error or a shorter stroke.
    notes.erase(captured.note_ids[2]);
    EXPECT_THROW(transplant_gesture(captured, notes, 1, 5000, source), support::InternalError);
}

}  // namespace
}  // namespace arranger
