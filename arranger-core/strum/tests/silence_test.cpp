/*
 * Checks how a song made only of N.C. chords becomes a guitar source that holds rests and no
 * notes, and how such a source is recognised again afterwards. Songs pass through
 * validate_harmonic_silence, and the resulting source feeds the predicates on single sources and
 * on maps of captures. Further tests start from a source with notes and compare its meter and
 * clock with captured ones, or check searches in ordered lists against a plain count. Most tables
 * change one thing in a fresh copy of a good value, so a failing row names the rule that broke.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admission_fixture.hpp"
#include "arranger/services.hpp"
#include "arranger/strum/silence.hpp"
#include "sequencer/song.hpp"

namespace arranger {
namespace {

using namespace testing_fixtures;

// One chord per bar with the given symbols, every one of the unrecognised kind.
sequencer::Song no_chord_song(const std::vector<std::string>& symbols) {
    // Each symbol gets one bar of 3840 ticks, so the chords follow each other without gaps and
    // cover the whole song. Tests that need a gap or an early end make it themselves.
    sequencer::Song song = bars_song(symbols.size());
    song.tempo_bpm = 90.0f;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        song.chords[i].symbol = symbols[i];
        // The kind is the same for every symbol, so the text alone decides whether a chord counts
        // as an explicit N.C.
        song.chords[i].kind = harmony::ChordKind::Unrecognised;
    }
    return song;
}

TEST(HarmonicSilence, BuildsTheSilentAdmittedSource) {
    // Letter case and surrounding blanks do not matter, and the no-break space and the tab count
    // as blanks. The escape takes exactly four hex digits, so the N after it stays part of the
    // symbol.
    const auto song = no_chord_song({"N.C.", " n.c. ", "\u00a0N.c.\t"});
    const auto source = validate_harmonic_silence(song, 2, 1);
    ASSERT_TRUE(source.has_value()) << source.error().message;
    EXPECT_TRUE(source->setups.empty() && source->notes.empty() && source->gestures.empty() &&
                source->voicings.empty() && source->instructions.empty());
    // Each chord keeps its own rest range. Neighbouring rests are not merged into one range from 0
    // to 11520.
    EXPECT_EQ(source->rest_ranges,
              (std::vector<RestControlRange>{{0, 3840, kRestNoChord},
                                             {3840, 7680, kRestNoChord},
                                             {7680, 11520, kRestNoChord}}));
    EXPECT_EQ(source->length_ticks, 11520u);
    EXPECT_EQ(source->schema, 1u);
    // The revision passed in as 2 must arrive in the source and again in its witness, which is
    // checked below.
    EXPECT_EQ(source->policy_revision, 2u);
    EXPECT_EQ(source->tempo_bpm, 90.0f);
    // Cyclic but without gestures: no pick interval; converted at its own tempo.
    EXPECT_EQ(source->witness.min_pick_interval, std::nullopt);
    EXPECT_EQ(source->witness.planning_ceiling_bpm, 90.0f);
    EXPECT_EQ(source->witness.cyclic, 1);
    EXPECT_EQ(source->witness.policy_revision, 2u);
    // The built source must satisfy both the silence predicate and the check of stored witnesses,
    // so a change to the builder has to keep in step with these two readers.
    EXPECT_TRUE(is_harmonic_silence_source(*source));
    EXPECT_TRUE(verify_stored_physical_witness(*source).has_value());
}

TEST(HarmonicSilence, RefusesWhatIsNotOneExplicitNoChordRun) {
    // Builds the expected error from the bare text. The factory adds the "guitar performance: "
    // prefix, which is spelled out in full once below, so a change of prefix cannot go unnoticed.
    auto text_error = [](const char* text) { return GuitarPlanError::performance(text); };
    const auto contiguity =
        text_error("harmonic silence requires contiguous explicit N.C. coverage");
    auto gap = no_chord_song({"N.C.", "N.C."});
    // The start moves one tick later and the length shrinks by one, so the chord still ends at
    // 7680. The hole between the chords is then the only fault of this song.
    gap.chords[1].start_tick += 1;
    gap.chords[1].length_ticks -= 1;
    auto short_run = no_chord_song({"N.C.", "N.C."});
    // The run has no hole but ends at 7679 of 7680 ticks. That gives the message about covering
    // the complete source, not the one about contiguity.
    short_run.chords[1].length_ticks -= 1;
    auto recognised = no_chord_song({"N.C.", "N.C."});
    recognised.chords[1].symbol = "C";
    recognised.chords[1].kind = harmony::ChordKind::Major;
    auto invalid = no_chord_song({"N.C."});
    // The expected text is taken from validate_song itself, so the table does not repeat the
    // wording of the song model.
    invalid.tempo_bpm = 400.0f;
    auto long_symbol = no_chord_song({"N.C."});
    // This symbol is no N.C. either, yet the expected error is the one about text size. The size
    // check must therefore come before the check for N.C. coverage.
    long_symbol.chords[0].symbol = std::string(1025, 'x');
    struct Case {
        const char* name;
        sequencer::Song song;
        GuitarPlanError expected;
    };
    // "NC" and "N.C.7" show that the trimmed symbol must match as a whole: the points are needed,
    // and a matching beginning is not enough.
    const Case cases[] = {
        {"points missing", no_chord_song({"N.C.", "NC"}), contiguity},
        {"an extra character", no_chord_song({"N.C.7"}), contiguity},
        {"a real chord kind", recognised, contiguity},
        {"one-tick gap", gap, contiguity},
        {"ends a tick early", short_run, text_error("harmonic silence must cover the complete source")},
        {"invalid song", invalid,
         GuitarPlanError::song_model(sequencer::validate_song(invalid).error().message)},
        {"symbol too long", long_symbol,
         GuitarPlanError::bounded_preparation("source identity/chord text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = validate_harmonic_silence(c.song, 1, 0);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected) << result.error().message;
    }
    EXPECT_EQ(validate_harmonic_silence(gap, 1, 0).error().message,
              "guitar performance: harmonic silence requires contiguous explicit N.C. coverage");
    // A policy revision the admission does not know is refused there.
    EXPECT_EQ(validate_harmonic_silence(no_chord_song({"N.C."}), 3, 0).error(),
              text_error("unsupported guitar schema/policy revision"));
}

TEST(HarmonicSilence, SilenceSourcePredicate) {
    // Two bars give the rests 0 to 3840 and 3840 to 7680 that the rows below change.
    const auto silent = *validate_harmonic_silence(no_chord_song({"N.C.", "N.C."}), 1, 0);
    // The change is a plain function pointer, so the lambdas in the table must not capture
    // anything.
    struct Case {
        const char* name;
        void (*mutate)(CapturedGuitarSource&);
        bool silent;
    };
    // The rests must all be of the N.C. kind, start at tick 0, join without gaps and end at the
    // source length. Without any rest, length 0 counts as covered and length 1 does not. One setup
    // or voicing is enough to make the source no longer silent.
    const Case cases[] = {
        {"as built", [](CapturedGuitarSource&) {}, true},
        {"a rest of another kind", [](CapturedGuitarSource& s) { s.rest_ranges[1].kind = kRestSilence; }, false},
        {"a gap", [](CapturedGuitarSource& s) { s.rest_ranges[1].start_tick += 1; }, false},
        {"short of the length", [](CapturedGuitarSource& s) { s.length_ticks += 1; }, false},
        {"not from tick 0", [](CapturedGuitarSource& s) { s.rest_ranges.erase(s.rest_ranges.begin()); }, false},
        {"a setup", [](CapturedGuitarSource& s) { s.setups.push_back(quarter_ms_setup()); }, false},
        {"a voicing", [](CapturedGuitarSource& s) { s.voicings.push_back(e_major("c0", 0, 10)); }, false},
        {"no rests, length 0", [](CapturedGuitarSource& s) { s.rest_ranges.clear(); s.length_ticks = 0; }, true},
        {"no rests, length 1", [](CapturedGuitarSource& s) { s.rest_ranges.clear(); s.length_ticks = 1; }, false},
    };
    for (const auto& c : cases) {
        CapturedGuitarSource source = silent;
        c.mutate(source);
        EXPECT_EQ(is_harmonic_silence_source(source), c.silent) << c.name;
        // The second predicate must give the same answer as the first in each of these rows.
        EXPECT_EQ(is_plain_uncontrolled_note(source), c.silent) << c.name;
    }
}

TEST(HarmonicSilence, MapPredicates) {
    const auto silent = *validate_harmonic_silence(no_chord_song({"N.C."}), 1, 0);
    const CapturedGuitarSource played = small_source();
    // Differs from the played source only in the kind of its first setup, so the pulse predicates
    // below can react to nothing else.
    CapturedGuitarSource pulsed = played;
    pulsed.setups[0].kind = kSetupTriplet;

    // An empty map passes, and so does an entry without a value; a single entry with notes makes
    // the whole map fail.
    EXPECT_TRUE(all_entries_plain(OptionalCaptureMap{}));
    EXPECT_TRUE(all_entries_plain(OptionalCaptureMap{{"a", silent}, {"b", std::nullopt}}));
    EXPECT_FALSE(all_entries_plain(OptionalCaptureMap{{"a", silent}, {"b", played}}));
    EXPECT_TRUE(all_entries_plain(BoundarySourceMap{{"a", {silent, 0, 10}}, {"b", {}}}));
    EXPECT_FALSE(all_boundary_sources_plain(BoundarySourceMap{{"a", {played, 0, 10}}}));

    // Here one matching entry is enough, and entries without a value are skipped. The played
    // source has a setup but no chart pulse, so having a setup is not sufficient.
    EXPECT_FALSE(any_setup_has_chart_pulse(OptionalCaptureMap{{"a", played}, {"b", std::nullopt}}));
    EXPECT_TRUE(any_setup_has_chart_pulse(OptionalCaptureMap{{"a", played}, {"b", pulsed}}));
    EXPECT_TRUE(any_entry_has_active_snapshot(BoundarySourceMap{{"a", {pulsed, 0, 10}}}));
    EXPECT_FALSE(any_entry_has_active_snapshot(BoundarySourceMap{{"a", {silent, 0, 10}}, {"b", {}}}));
}

TEST(HarmonicSilence, MeterAndClockDifferences) {
    CapturedGuitarSource source = small_source();
    source.schema = 3;
    source.setups[0].kind = kSetupTriplet;
    source.meter_points = {{{}, 3840, 0, 3, 4}};
    const std::vector<sequencer::MeterPoint> same = source.meter_points;
    const std::vector<sequencer::MeterPoint> other = {{{}, 3840, 0, 6, 8}};
    // No list at all means there is nothing to compare, so no difference is reported. An empty
    // list is a real value and does differ from a source with one meter point, as the last check
    // of this group shows.
    EXPECT_FALSE(meter_points_differ(std::nullopt, source));
    EXPECT_FALSE(meter_points_differ(std::span<const sequencer::MeterPoint>(same), source));
    EXPECT_TRUE(meter_points_differ(std::span<const sequencer::MeterPoint>(other), source));
    EXPECT_TRUE(meter_points_differ(std::span<const sequencer::MeterPoint>(), source));

    GuitarCapture capture;
    capture.performed = source;
    EXPECT_FALSE(source_text_differs(std::nullopt, capture));
    EXPECT_FALSE(source_text_differs(ChartMeterCapture{same, {}, 1}, capture));
    EXPECT_TRUE(source_text_differs(ChartMeterCapture{other, {}, 1}, capture));

    // Agrees with the source in meter points, revision, pulse and the 4/4 meter, so each row below
    // introduces a single difference.
    const CapturedSourceClock clock{same, 1, sequencer::Pulse::Triplet, 0, 7680, 4, 4};
    struct Case {
        const char* name;
        void (*mutate)(CapturedSourceClock&, CapturedGuitarSource&);
        bool differs;
    };
    // Meter, meter points, pulse and revision are all compared, and the pulse row on the source
    // side shows that either side can cause a difference. The start and end of the clock are not
    // compared, so moving them to 100 and 200 changes nothing.
    const Case cases[] = {
        {"the same", [](CapturedSourceClock&, CapturedGuitarSource&) {}, false},
        {"numerator", [](CapturedSourceClock& c, CapturedGuitarSource&) { c.numerator = 3; }, true},
        {"denominator", [](CapturedSourceClock& c, CapturedGuitarSource&) { c.denominator = 8; }, true},
        {"meter points", [](CapturedSourceClock& c, CapturedGuitarSource&) { c.meter_points.clear(); }, true},
        {"pulse", [](CapturedSourceClock& c, CapturedGuitarSource&) { c.pulse = sequencer::Pulse::EvenEighths; }, true},
        {"no pulse", [](CapturedSourceClock& c, CapturedGuitarSource&) { c.pulse.reset(); }, true},
        {"revision", [](CapturedSourceClock& c, CapturedGuitarSource&) { c.chart_meter_revision = 2; }, true},
        {"a setup without pulse",
         [](CapturedSourceClock&, CapturedGuitarSource& s) { s.setups[0].kind = kSetupNoPulse; }, true},
        {"source span only", [](CapturedSourceClock& c, CapturedGuitarSource&) { c.start = 100; c.end = 200; }, false},
    };
    for (const auto& c : cases) {
        // Both sides are copied for each row, because a row may change the clock or the source.
        CapturedSourceClock k = clock;
        CapturedGuitarSource s = source;
        c.mutate(k, s);
        EXPECT_EQ(capture_entry_differs(s, k), c.differs) << c.name;
        // The pointer form must agree with the reference form. A null pointer, checked after the
        // loop, reports no difference.
        EXPECT_EQ(capture_entry_differs(&s, k), c.differs) << c.name;
    }
    EXPECT_FALSE(capture_entry_differs(nullptr, CapturedSourceClock{}));
}

TEST(HarmonicSilence, OrderedSearchesCountLeadingElements) {
    // Onsets 0, 100, 100, 200: each search is checked against a plain count.
    std::vector<GuitarNote> notes(4);
    const std::uint64_t onsets[] = {0, 100, 100, 200};
    std::vector<GuitarGesture> gestures(4);
    std::vector<const GuitarNote*> note_refs;
    std::vector<const GuitarGesture*> gesture_refs;
    for (std::size_t i = 0; i < 4; ++i) {
        notes[i].onset_tick = onsets[i];
        gestures[i].first_onset_tick = onsets[i] + i % 3;  // 0, 101, 102, 200: strictly rising
        // The pointers stay valid because both vectors get their full size before the loop and do
        // not grow afterwards.
        note_refs.push_back(&notes[i]);
        gesture_refs.push_back(&gestures[i]);
    }
    // The keys lie on an onset, between two onsets and past the last one. At 201 all four elements
    // come before the key, so the searches must return the list size.
    for (const std::uint64_t key : {0ull, 1ull, 100ull, 101ull, 102ull, 150ull, 200ull, 201ull}) {
        SCOPED_TRACE(key);
        GuitarNote key_note;
        key_note.onset_tick = key;
        GuitarVoicing span;
        span.start_tick = key;
        // The end lies 50 ticks after the key, so the search from the span end uses a different
        // bound from the search from its start. Key 150 gives end 200, and the gesture at 200 is
        // not before it, so the answer is 3.
        span.end_tick = key + 50;
        // In a sorted list the index found by a search equals the number of elements before it.
        // Counting them one by one gives the expected value without relying on the order.
        auto count = [](auto&& list, auto test) {
            std::size_t n = 0;
            for (const auto& x : list) n += test(x) ? 1 : 0;
            return n;
        };
        // The two equal onsets separate the two note searches: for key 100 this one stops before
        // both and gives 1, while first_note_after passes both and gives 3.
        EXPECT_EQ(first_note_at_or_after(note_refs, key_note),
                  count(notes, [&](const GuitarNote& n) { return n.onset_tick < key; }));
        EXPECT_EQ(first_note_after(note_refs, key_note),
                  count(notes, [&](const GuitarNote& n) { return n.onset_tick <= key; }));
        // The gestures start at 0, 101, 102 and 200, so key 101 gives 1 and key 102 gives 2. A
        // gesture that starts exactly at the key is not counted as before it.
        EXPECT_EQ(first_gesture_at_or_after(gestures, key),
                  count(gestures, [&](const GuitarGesture& g) { return g.first_onset_tick < key; }));
        EXPECT_EQ(first_gesture_from_span_start(gesture_refs, span),
                  count(gestures, [&](const GuitarGesture& g) { return g.first_onset_tick < key; }));
        EXPECT_EQ(first_gesture_from_span_end(gesture_refs, span),
                  count(gestures, [&](const GuitarGesture& g) { return g.first_onset_tick < key + 50; }));
    }
}

}  // namespace
}  // namespace arranger
