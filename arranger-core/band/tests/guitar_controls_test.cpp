// Comping controls in the band's performed guitar: catalog sources captured per section, then
// Hold, Shot, SuppressAttacks and Silence shape the performed part, which must admit, verify
// again from its sources and pass the plan's validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/spans.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using namespace band_fixtures;
using style::BuiltinStyle;

sequencer::PlaybackInstruction comping(std::uint64_t start, std::uint64_t end, sequencer::PlaybackKind kind) {
    return {start, end, kind, sequencer::PlaybackPart::Comping};
}

// Sixteen bars (A B A B) with a Hold and its continuation, a Shot, suppressed attacks and a
// silence.
struct Controlled16 {
    sequencer::Song chart;
    sequencer::Performance performance;
};
Controlled16 controlled_16() {
    Controlled16 out;
    out.chart = band_chart({{"A", {"G", "D", "Em", "C"}}, {"B", {"C", "G", "Am", "F"}}}, 100.0f);
    out.chart.playback_instructions = {
        comping(0, kBar, sequencer::Hold{true}),
        comping(kBar, 2 * kBar, sequencer::Hold{false}),
        comping(3 * kBar, 4 * kBar, sequencer::Silence{}),
        comping(4 * kBar, 4 * kBar + kBar / 2, sequencer::Shot{}),
        comping(6 * kBar, 7 * kBar, sequencer::SuppressAttacks{}),
    };
    out.performance = perform(out.chart, {"A", "B", "A", "B"});
    return out;
}

// ceil(ms x bpm x tpq / 60000) in long double, independent of the planner's own conversion.
std::uint64_t ticks_at(long double ms, long double bpm, std::uint64_t tpq) {
    return static_cast<std::uint64_t>(std::ceil(ms * bpm * tpq / 60000.0L));
}

// Pick return between consecutive gestures and every note's minimum gate at the planning
// ceiling, checked straight from the notes.
void expect_hand_limits(const CapturedGuitarSource& source) {
    const long double bpm = planning_ceiling_bpm(source);
    std::map<std::uint64_t, const GuitarNote*> notes;
    for (const GuitarNote& n : source.notes) notes[n.note_id] = &n;
    for (std::size_t g = 0; g < source.gestures.size(); ++g) {
        const GuitarGesture& gesture = source.gestures[g];
        const HandTiming& hand = source.setups[source.voicings[gesture.voicing].setup].input.hand;
        for (const auto id : gesture.note_ids) {
            const GuitarNote& n = *notes.at(id);
            EXPECT_GE(n.end_tick, n.onset_tick + ticks_at(hand.minimum_gate_ms, bpm, source.ticks_per_quarter))
                << "note " << id;
        }
        if (g + 1 == source.gestures.size()) continue;
        const GuitarNote& last = *notes.at(gesture.note_ids.back());
        const GuitarNote& next = *notes.at(source.gestures[g + 1].note_ids.front());
        const long double ms = hand.pick_recovery_ms +
                               std::abs(int(last.string) - int(next.string)) * hand.pick_return_ms_per_string;
        EXPECT_GE(next.onset_tick, last.onset_tick + ticks_at(ms, bpm, source.ticks_per_quarter)) << "gesture " << g;
    }
}

TEST(BandGuitarControls, SixteenBarsOfCatalogSourcesTakeEveryCompingControl) {
    const Controlled16 c = controlled_16();
    const SectionBandSettings settings = band_settings(BuiltinStyle::ModernPop);
    auto captured = capture_band_guitar_sources(c.chart, c.performance, settings, {}, true, nullptr);
    ASSERT_TRUE(captured.has_value()) << captured.error();

    const auto composed = compose_controlled_entries(c.performance.song, captured->plans, c.performance.ranges, 1, false);
    ASSERT_TRUE(composed.has_value()) << composed.error().message;
    EXPECT_TRUE(admit_guitar_controls(*composed).has_value());
    EXPECT_TRUE(verify_stored_physical_witness(*composed).has_value());
    expect_hand_limits(*composed);
    // One strike at the Hold and one at the Shot; nothing is struck inside the suppressed bar or
    // the silence.
    const std::vector<InstructionSpan> pieces = comping_spans(composed->instructions);
    for (const GuitarGesture& g : composed->gestures) {
        const auto span = find_span_at_tick(pieces, g.first_onset_tick);
        if (!span) continue;
        EXPECT_EQ(span->start_tick, g.first_onset_tick);
        EXPECT_TRUE(span->kind == kSpanHoldStrike || span->kind == kSpanShot);
    }
    const auto held = std::ranges::find_if(composed->gestures, [](const GuitarGesture& g) {
        return g.first_onset_tick == 0;
    });
    ASSERT_NE(held, composed->gestures.end());
    // Rings through the chord change at bar 1 until the hand must leave for bar 2.
    const std::uint64_t held_end = composed->notes[held->note_ids.front()].end_tick;
    EXPECT_GT(held_end, kBar + kBar / 2);
    EXPECT_LE(held_end, 2 * kBar);

    // Bass and drums come from the compatibility road, which takes no playback instructions.
    sequencer::Performance unmarked = c.performance;
    unmarked.song.playback_instructions.clear();
    auto plan = finish_band_guitar(c.performance, settings, {}, true, *captured, nullptr,
                                   base_plan(unmarked, settings));
    ASSERT_TRUE(plan.has_value()) << plan.error();
    ASSERT_TRUE(plan->guitar_capture.has_value());
    EXPECT_EQ(plan->guitar_capture->revision, kGuitarCaptureControlled);
    EXPECT_FALSE(plan->guitar_capture->control_entries);
    EXPECT_EQ(plan->guitar_capture->performed, *composed);
    EXPECT_TRUE(validate_accompaniment(*plan).has_value());
    EXPECT_TRUE(verify_guitar_performance_sources(*plan->guitar_capture, c.performance.song).has_value());
}

}  // namespace
}  // namespace arranger
