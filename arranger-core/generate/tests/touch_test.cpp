/*
 * Checks how a chosen playing hand reshapes bass and drum events in place, changing lengths,
 * velocities, techniques and articulations. The small song supplies the tempo, chord and section
 * bounds that the rules measure against. Bass rules run on a window of events with the drums and a
 * release lookup beside it, and the accompaniment pass takes its shift times from the admission's
 * placements. Drum rules work per piece, with an extra push around chord changes when the drums
 * are featured. A locked part comes back unchanged.
 */
#include "arranger/accompaniment/generate/touch.hpp"

#include <gtest/gtest.h>

#include "support/internal_error.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;

// One 4/4 bar of C then one of G (a change on beat 3 of bar 2 when `mid_bar`), one section,
// 120 BPM at 960 ticks per quarter.
sequencer::Song two_chords(bool mid_bar = false) {
    sequencer::Song song;
    song.length_ticks = 7680;
    song.sections.push_back({"s", "Verse", 0, 7680, 1.0f, 10});
    const std::uint64_t change = mid_bar ? 5760 : 3840;
    sequencer::Chord c;
    c.id = "a";
    c.length_ticks = change;
    (void)sequencer::set_chord_from_symbol(c, "C");
    sequencer::Chord g;
    g.id = "b";
    g.start_tick = change;
    g.length_ticks = 7680 - change;
    (void)sequencer::set_chord_from_symbol(g, "G");
    song.chords = {c, g};
    return song;
}

// The accent flag is stored as required, the field that makes the mute rule play a note louder
// instead of softer.
BassEvent note(std::uint64_t start, std::uint64_t length, std::uint8_t velocity = 80,
               bool accent = false) {
    BassEvent e;
    e.start_tick = start;
    e.length = length;
    e.pitch = 40;
    e.velocity = velocity;
    e.required = accent;
    return e;
}

DrumEvent hit(P piece, std::uint64_t tick, std::uint8_t velocity = 80) {
    DrumEvent d;
    d.piece = piece;
    d.tick = tick;
    d.velocity = velocity;
    return d;
}

const BassReleaseLookup kNoRelease;

TEST(ShiftTimeTicks, RoundsTheFretDistanceUpAtTheSongTempo) {
    const sequencer::Song song = two_chords();
    FretboardCandidate third{.fretted = true, .fret = 3};
    const FretboardCandidate seventh{.fretted = true, .fret = 7};
    // Four frets at 18 ms each are 72 ms, and 120 BPM at 960 ticks per quarter is 1.92 ticks per
    // ms, giving 138.24. Rounding up keeps the shift from being granted too little time. An
    // unfretted position at one end costs no shift at all.
    EXPECT_EQ(shift_time_ticks(song, 18, third, seventh), 139u);  // 138.24 up
    EXPECT_EQ(shift_time_ticks(song, 18, seventh, third), 139u);
    third.fretted = false;
    EXPECT_EQ(shift_time_ticks(song, 18, third, seventh), 0u);
    EXPECT_EQ(touch_window_ticks(song), 54u);
}

TEST(BassTouch, KickRuleRewardsNotesWithinTheWindow) {
    const sequencer::Song song = two_chords();
    const std::vector<DrumEvent> drums{hit(P::Kick, 1000), hit(P::Snare, 2055)};
    // The kick is at 1000 and the window is 54 ticks, so the notes at 1054 and 946 sit exactly on
    // its two edges and are rewarded. The snare at 2055 coincides with the second note and still
    // earns it nothing. Velocity is capped at 116 before 11 is added, so a note at 120 ends at
    // 127, the top of the MIDI range.
    std::vector<BassEvent> bass{note(1054, 500), note(1055 + 1000, 500), note(946, 500, 120)};
    apply_bass_touch_in_window(song, 0, bass, drums, kBassHandKick, kNoRelease);
    EXPECT_EQ(bass[0].velocity, 91);
    EXPECT_TRUE(bass[0].required);
    EXPECT_EQ(bass[0].length, 500u);
    EXPECT_EQ(bass[1].velocity, 68);  // 55 ticks past nothing: softer and shorter
    EXPECT_EQ(bass[1].length, 300u);
    EXPECT_FALSE(bass[1].required);
    EXPECT_EQ(bass[2].velocity, 127);  // min(120, 116) + 11
    // The window reaches the kick 55 ticks later only as far as 54.
    std::vector<BassEvent> late{note(1055, 500)};
    apply_bass_touch_in_window(song, 0, late, drums, kBassHandKick, kNoRelease);
    EXPECT_EQ(late[0].velocity, 68);
}

TEST(BassTouch, MuteRuleShortensToThreeFifthsAtMostFourTenthsOfABeat) {
    const sequencer::Song song = two_chords();
    std::vector<BassEvent> bass{note(0, 200), note(960, 1000, 80, true), note(3000, 1),
                                note(4000, 500)};
    bass[3].technique = BassTechnique::Pick;
    bass.push_back(note(5000, 500));
    bass.back().role = NoteRole::GhostNote;
    apply_bass_touch_in_window(song, 0, bass, {}, kBassHandMute, kNoRelease);
    // Three fifths of 200 is 120, under the cap of 384 (four tenths of 960). The 1000-tick note
    // would get 600 and is cut to 384. Three fifths of a single tick would round down to zero, so
    // one tick is kept as the minimum.
    EXPECT_EQ(bass[0].length, 120u);
    EXPECT_EQ(bass[0].velocity, 72);
    EXPECT_EQ(bass[0].technique, BassTechnique::PalmMute);
    EXPECT_EQ(bass[1].length, 384u);
    EXPECT_EQ(bass[1].velocity, 84);
    EXPECT_EQ(bass[2].length, 1u);
    EXPECT_EQ(bass[3].technique, BassTechnique::Pick);
    EXPECT_EQ(bass[4].length, 500u);  // ghost notes keep their touch
    // At 2 ticks per quarter, four tenths of a beat is less than one tick. That leaves no usable
    // length cap, so the rule throws.
    sequencer::Song coarse = song;
    coarse.ticks_per_quarter = 2;
    EXPECT_THROW(apply_bass_touch_in_window(coarse, 0, bass, {}, kBassHandMute, kNoRelease),
                 support::InternalError);
}

TEST(BassTouch, ConnectRuleJoinsWithinChordAndSection) {
    const sequencer::Song song = two_chords();
    struct Case {
        const char* name;
        std::uint64_t origin;
        std::uint64_t start;
        std::uint64_t next;
        std::uint64_t release;
        std::uint64_t length;
        BassTechnique technique;
        std::uint8_t velocity;
    };
    // A joined note gets the smaller of 97 % of the onset distance and the distance less the
    // release: 970 against 1000 - 200 = 800. An onset exactly at the chord end still joins, 840
    // ticks giving 814 after truncation, but 3900 is past it. With a window origin of 3000, local
    // onset 900 becomes the same 3900. Rest is measured from the end of the note, so onset 1000
    // leaves 900 ticks and joins, while 1100 leaves 1000, more than the 960 of a beat.
    const Case cases[] = {
        {"97 % of the distance", 0, 0, 1000, 0, 970, BassTechnique::Legato, 73},
        {"a slow shift ends it early, not legato", 0, 0, 1000, 200, 800, BassTechnique::Finger, 73},
        {"next onset in the next chord", 0, 3000, 3900, 0, 100, BassTechnique::Finger, 80},
        {"window origin moves the chord lookup", 3000, 0, 900, 0, 100, BassTechnique::Finger, 80},
        {"next onset at the chord end", 0, 3000, 3840, 0, 814, BassTechnique::Legato, 73},
        {"more than a beat of rest", 0, 0, 1100, 0, 100, BassTechnique::Finger, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BassEvent> bass{note(c.start, 100), note(c.next, 100)};
        const BassReleaseLookup release = [&](std::string_view, std::size_t i) {
            return i == 0 ? std::optional<std::uint64_t>(c.release) : std::nullopt;
        };
        apply_bass_touch_in_window(song, c.origin, bass, {}, kBassHandConnect, release);
        EXPECT_EQ(bass[0].length, c.length);
        EXPECT_EQ(bass[0].technique, c.technique);
        EXPECT_EQ(bass[0].velocity, c.velocity);
        EXPECT_EQ(bass.size(), 2u);
    }
}

TEST(BassTouch, AccompanimentPassUsesTheAdmissionShiftAndValidates) {
    const sequencer::Song song = two_chords();
    Accompaniment plan;
    plan.length_ticks = song.length_ticks;
    plan.bass = {note(0, 100), note(1000, 100)};
    plan.options.bass_hand = kBassHandConnect;
    BassAdmission admission;
    admission.limits.shift_ms_per_fret = 18;
    admission.solution.placements = {{0, 0, 0, {.fretted = true, .fret = 3}},
                                     {1, 1, 1000, {.fretted = true, .fret = 7}}};
    Accompaniment locked = plan;
    locked.options.locks[kBassPart] = true;
    const Accompaniment locked_before = locked;
    EXPECT_TRUE(apply_bass_touch_to_accompaniment(song, locked, &admission).has_value());
    EXPECT_EQ(locked, locked_before);
    ASSERT_TRUE(apply_bass_touch_to_accompaniment(song, plan, &admission).has_value());
    // The move from fret 3 to 7 needs 139 ticks, so the first note ends at 861, below the 970 that
    // a full join would allow. Being cut short by the shift, it also stays finger and not legato.
    EXPECT_EQ(plan.bass[0].length, 861u);  // 1000 - 139
    EXPECT_EQ(plan.bass[0].technique, BassTechnique::Finger);
    plan.length_ticks = 0;
    EXPECT_FALSE(apply_bass_touch_to_accompaniment(song, plan, nullptr).has_value());
}

TEST(DrumTouch, HandsReshapeByPiece) {
    const sequencer::Song song = two_chords();
    DrumEvent ghost = hit(P::Snare, 0, 60);
    ghost.articulation = kGhostArticulation;
    DrumEvent fill = hit(P::Snare, 960, 60);
    fill.fill = true;
    DrumEvent choke = hit(P::Crash, 1200, 0);
    choke.articulation = kChokeArticulation;
    // The order of this list is the column order of the velocity tables below. The fill snare and
    // the choke keep their values under the hands listed, so a fill is not reshaped as a backbeat
    // and a choke gains no sounding velocity.
    const std::vector<DrumEvent> kit{hit(P::Kick, 0),  hit(P::Snare, 960), ghost, fill,
                                     hit(P::ClosedHiHat, 0), hit(P::Ride, 0), hit(P::Crash, 0),
                                     hit(P::LowTom, 0), choke};
    struct Case {
        std::uint8_t hand;
        std::vector<std::uint8_t> velocities;
        std::uint8_t snare_articulation;
    };
    const Case cases[] = {
        {kDrumHandNatural, {80, 80, 60, 60, 80, 80, 80, 80, 0}, 0},
        {kDrumHandGhosts, {80, 85, 44, 60, 72, 80, 80, 80, 0}, 0},
        {kDrumHandBackbeat, {85, 95, 60, 60, 70, 70, 80, 80, 0}, kAccentArticulation},
        {kDrumHandStick, {73, 64, 60, 60, 67, 67, 67, 80, 0}, 4},
        {7, {73, 64, 60, 60, 67, 67, 67, 80, 0}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.hand));
        std::vector<DrumEvent> drums = kit;
        GenerationOptions options;
        options.drums_hand = c.hand;
        apply_drum_touch(song, options, drums);
        for (std::size_t i = 0; i < drums.size(); ++i) EXPECT_EQ(drums[i].velocity, c.velocities[i]) << i;
        EXPECT_EQ(drums[1].articulation, c.snare_articulation);
        EXPECT_EQ(drums[2].articulation, kGhostArticulation);
        EXPECT_EQ(drums[1].accent, c.hand == kDrumHandBackbeat);
        options.locks[kDrumsPart] = true;
        std::vector<DrumEvent> locked = kit;
        apply_drum_touch(song, options, locked);
        EXPECT_EQ(locked, kit);
    }
}

TEST(DrumTouch, FeaturedDrumsPushIntoAnOffDownbeatChordChange) {
    GenerationOptions options;
    options.drums_featured = true;
    // Change at 5760, beat 3 of bar 2: bar 3840, window 480, reach from 3360.
    const std::vector<DrumEvent> kit{hit(P::ClosedHiHat, 3000), hit(P::Kick, 5360),
                                     hit(P::ClosedHiHat, 5160), hit(P::Ride, 5160),
                                     hit(P::Snare, 5760),       hit(P::PedalHiHat, 5760),
                                     hit(P::Kick, 6240),        hit(P::Kick, 6241)};
    std::vector<DrumEvent> drums = kit;
    drums[3].accent = true;
    apply_drum_touch(two_chords(true), options, drums);
    // The window includes its last tick after the change, so the kick at 6240 gains 10 and the one
    // at 6241 does not. The hat at 3000 lies before the reach and keeps 80, while the hat at 5160
    // is inside and drops to 75. The pedal hat on the change gets an accent without extra
    // velocity.
    const std::vector<std::uint8_t> expected{80, 90, 75, 80, 86, 80, 90, 80};
    for (std::size_t i = 0; i < drums.size(); ++i) EXPECT_EQ(drums[i].velocity, expected[i]) << i;
    EXPECT_TRUE(drums[1].accent);
    EXPECT_TRUE(drums[5].accent);
    EXPECT_FALSE(drums[2].accent);

    std::vector<DrumEvent> downbeat = kit;
    apply_drum_touch(two_chords(false), options, downbeat);
    EXPECT_EQ(downbeat, kit);
    // Of the hits before 5760, the kick at 5360 is within 480 ticks; those at 5160 are too far
    // back, and those on the tick itself do not count. Tick 100 is smaller than the window, a spot
    // where unsigned subtraction could wrap.
    EXPECT_EQ(count_events_before(kit, 5760, 3840, 480), 1u);
    EXPECT_EQ(count_events_before(kit, 100, 3840, 480), 0u);
}

}  // namespace
}  // namespace arranger
