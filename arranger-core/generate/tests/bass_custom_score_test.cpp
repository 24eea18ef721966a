/*
 * Turns bass notes timed in seconds into tick events, repitches approach notes, and composes whole
 * lines for the compatibility styles. The first tests feed hand-built notes straight to
 * bass_events_from_line and repitch_approach_notes, so each number can be worked out by hand; the
 * last runs compose_bass_score from song to finished line. In short_chords the one-beat first
 * chord gives a long note something to be cut by, and the lack of sections shows the fallback
 * labels.
 */
#include <gtest/gtest.h>

#include "arranger/accompaniment/generate/bass_score.hpp"
#include "arranger/style/registry.hpp"

namespace arranger {
namespace {

// Two bars of 4/4 at 120 BPM and 960 ticks per quarter: C for one beat, then G; no sections.
sequencer::Song short_chords() {
    sequencer::Song song;
    song.length_ticks = 7680;
    sequencer::Chord c;
    c.id = "c";
    c.length_ticks = 960;
    (void)sequencer::set_chord_from_symbol(c, "C");
    sequencer::Chord g = c;
    g.id = "g";
    g.start_tick = 960;
    g.length_ticks = 6720;
    (void)sequencer::set_chord_from_symbol(g, "G");
    song.chords = {c, g};
    return song;
}

BassLineNote line_note(float start, float end, float level, bool accent) {
    BassLineNote n;
    n.position = BassNotePosition{1, 3, 31};
    n.start_seconds = start;
    n.end_seconds = end;
    n.level = level;
    n.accent = accent;
    return n;
}

constexpr std::uint8_t kFunk = 2;

TEST(BassEventsFromLine, GateShortensByFeelAtLowIntensityAndStopsAtTheChord) {
    const sequencer::Song song = short_chords();
    struct Case {
        const char* name;
        float intensity;
        float start;
        float end;
        std::uint64_t start_tick;
        std::uint64_t length;
    };
    // A second is 1920 ticks here. A start of 0.6 is tick 1152, and the 0.5 s up to 1.1 is 960
    // ticks, of which 76 % is 729.6, rounded to 730. In the third row the note would last 1920
    // ticks, but C ends at 960. A start past the song is pulled back to 7679, where one tick still
    // fits.
    const Case cases[] = {
        {"intensity 0 keeps 76 %", 0.0f, 0.6f, 1.1f, 1152, 730},
        {"intensity 1 keeps it whole", 1.0f, 0.6f, 1.1f, 1152, 960},
        {"cut at the chord end", 1.0f, 0.0f, 1.0f, 0, 960},
        {"an end before the start still sounds", 1.0f, 1.0f, 0.5f, 1920, 1},
        {"from the song end to its last tick", 1.0f, 9.0f, 10.0f, 7679, 1},
        {"a NaN start reads as tick 0", 1.0f, NAN, 0.25f, 0, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationOptions options;
        options.intensity = c.intensity;
        const BassLineNote note = line_note(c.start, c.end, 0.5f, true);
        const auto events = bass_events_from_line(song, kFunk, options, {&note, 1});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].start_tick, c.start_tick);
        EXPECT_EQ(events[0].length, c.length);
        EXPECT_EQ(events[0].pitch, 31);
        // With no section under the note, it gets the neutral class and no source label.
        EXPECT_EQ(events[0].attribute, sequencer::kNeutralSectionClass);
        EXPECT_EQ(events[0].source_label, std::nullopt);
    }
}

TEST(BassEventsFromLine, AccentsShapeVelocityAwayFromHalfIntensity) {
    const sequencer::Song song = short_chords();
    // At intensity 1 the base is 64; the accented note rises to 74 and the plain one drops to 59.
    // At intensity 0 the base is 64 x 0.4 = 25.6 and the order turns round, 22 accented against 28
    // plain. At 0.5 both stay at 64 x 0.824, rounded to 53.
    struct Case {
        float intensity;
        std::uint8_t accented;
        std::uint8_t plain;
    };
    // Level 0.5 is velocity 64; the intensity factor is 0.4 + 0.6 x sqrt(intensity).
    const Case cases[] = {{1.0f, 74, 59}, {0.5f, 53, 53}, {0.0f, 22, 28}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intensity);
        GenerationOptions options;
        options.intensity = c.intensity;
        const BassLineNote notes[] = {line_note(0, 0.25f, 0.5f, true),
                                      line_note(0.25f, 0.5f, 0.5f, false)};
        const auto events = bass_events_from_line(song, kFunk, options, notes);
        EXPECT_EQ(events[0].velocity, c.accented);
        EXPECT_EQ(events[1].velocity, c.plain);
        EXPECT_TRUE(events[0].required);
        EXPECT_EQ(events[0].chord_label, "c");
    }
}

TEST(RepitchApproachNotes, MovesToTheRootsNearestNeighbour) {
    struct Case {
        int before;
        std::uint64_t gap;
        int after;
    };
    // The root is 40, so an approach moves to 39 or 41, whichever is nearer: 45 goes to 41, and
    // 40, equally far from both, goes to 39. The gap is the silence between the approach's end and
    // the root's start; at 53 ticks the approach is left on 45.
    const Case cases[] = {{45, 2, 41}, {40, 2, 39}, {41, 52, 41}, {45, 53, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.before << " gap " << c.gap);
        BassEvent approach;
        approach.pitch = static_cast<std::uint8_t>(c.before);
        approach.role = NoteRole::Approach;
        approach.length = 100;
        BassEvent root;
        root.pitch = 40;
        root.start_tick = 100 + c.gap;
        std::vector<BassEvent> events{approach, root};
        repitch_approach_notes(events);
        EXPECT_EQ(events[0].pitch, c.after);
    }
}

// The custom road end to end: a compatibility style's line is deterministic, in range and placed.
TEST(ComposeBassScore, CustomStylesWriteTheirOwnLine) {
    sequencer::Song song = short_chords();
    song.sections.push_back({"a", "Verse", 0, 7680, 1.0f, 2});
    const std::size_t played[] = {0, 1};
    for (const style::StyleManifest& m : style::init_compatibility_style_manifests()) {
        SCOPED_TRACE(m.id.text());
        for (std::uint8_t density : {0, 1, 2}) {
            GenerationOptions options;
            options.bass_density = density;
            options.seed += 1;  // a variation pattern for the styles without a phrase recipe
            const auto line = compose_bass_score(song, played, m.engine, options, 200);
            ASSERT_TRUE(line.has_value()) << line.error().message;
            // An empty line would pass the note checks below without testing anything.
            ASSERT_FALSE(line->empty());
            EXPECT_EQ(compose_bass_score(song, played, m.engine, options, 200), line);
            for (const BassEvent& e : *line) {
                EXPECT_GE(e.length, 1u);
                EXPECT_GE(e.velocity, 1);
                EXPECT_LE(e.velocity, 127);
                EXPECT_LE(e.start_tick + e.length, song.length_ticks);
                EXPECT_EQ(e.source_label, "a");
            }
        }
    }
    // Hm7 does not parse, and one such chord is enough for the composer to return a BassLine error
    // and no line, although the first chord is good.
    sequencer::Song broken = song;
    broken.chords[1].symbol = "Hm7";
    const auto refused = compose_bass_score(broken, played, style::init_compatibility_style_manifests()[0].engine, {}, 200);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, GenerationErrorKind::BassLine);
}

}  // namespace
}  // namespace arranger
