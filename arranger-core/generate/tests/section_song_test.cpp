/*
 * Checks how one section is cut out of a chart as a song of its own, and how the style manifest
 * for a section is found. Chords are clipped to the section's window and moved so that it starts
 * at tick 0; build_section_source_song is also checked for the meter and playback instructions in
 * force there. The two chart helpers supply chords, a meter change and a shot that cross section
 * borders, so a wrong cut shows in the ticks. The manifest test pins which error is reported for
 * bad settings.
 */
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "arranger/style/registry.hpp"
#include "plan_fixtures.hpp"

namespace arranger {
namespace {

using testing_support::rock_manifest;

// The last argument is a length, while section() below takes an end tick; mixing them up still
// compiles.
sequencer::Chord chord(std::string id, std::string symbol, std::uint64_t start, std::uint64_t length) {
    sequencer::Chord c;
    c.id = std::move(id);
    c.symbol = std::move(symbol);
    c.start_tick = start;
    c.length_ticks = length;
    return c;
}

// The id doubles as the name, and the last two values are the same for all sections, so a section
// cut from a chart can be compared whole with one built here.
sequencer::Section section(std::string id, std::uint64_t start, std::uint64_t end) {
    return sequencer::Section{id, id, start, end, 1.0f, 3};
}

// Two bars of 3/4, then two bars of 6/8 (2880 ticks each at 960 per quarter); a chord across the
// change and a shot on the comping part across it too.
sequencer::Song metered_chart() {
    // A bar of 6/8 has 6 * 480 = 2880 ticks, as many as a bar of 3/4, so the four bars make 11520
    // and the change falls at 5760. Chord c2 runs from 2880 to 8640, across that border.
    sequencer::Song song;
    song.name = "chart";
    song.schema = 3;
    song.time_signature = {3, 4};
    song.length_ticks = 11520;
    song.meter_points = {sequencer::MeterPoint{{3, 3}, 5760, 0, 6, 8}};
    // The shot starts 760 ticks before the border and ends 240 after it, so the two sections get
    // different pieces of it.
    song.playback_instructions = {sequencer::PlaybackInstruction{
        5000, 6000, sequencer::Shot{}, sequencer::PlaybackPart::Comping}};
    song.sections = {section("intro", 0, 5760), section("verse", 5760, 11520)};
    song.chords = {chord("c1", "C", 0, 2880), chord("c2", "F", 2880, 5760),
                   chord("c3", "G", 8640, 2880)};
    return song;
}

// Both chords cross a border of section b (3840 to 5760): c1 reaches into it up to 4800, and c2
// runs on to 7680, past its end. The last 1920 ticks belong to no section.
sequencer::Song plain_chart() {
    sequencer::Song song;
    song.length_ticks = 7680;
    song.sections = {section("a", 0, 3840), section("b", 3840, 5760)};
    song.chords = {chord("c1", "C", 0, 4800), chord("c2", "G", 4800, 2880)};
    return song;
}

// Spans are half open: a chord that only touches an edge of the window has no ticks inside it and
// is dropped.
TEST(ClipSourceSpanToWindow, DropsTouchingChordsAndClipsOverlappingOnes) {
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        std::uint64_t start, length;
        // Expected start and length, counted from the start of the window; nullopt means the chord
        // is dropped.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> clipped;
    };
    // The window is 960 to 1920. A chord at 480 lasting 960 ends at 1440, so 480 ticks remain from
    // 0. In the last case a wrapping sum would give an end of 999, which is before the chord's own
    // start; saturating keeps the 920 ticks from 1000 to 1920.
    const std::vector<Case> cases = {
        {"ends where the window starts", 0, 960, std::nullopt},
        {"starts where the window ends", 1920, 960, std::nullopt},
        {"starts before the window", 480, 960, std::pair{0ull, 480ull}},
        {"inside the window", 1200, 100, std::pair{240ull, 100ull}},
        {"runs past the window", 1800, 960, std::pair{840ull, 120ull}},
        {"covers the window", 0, 4000, std::pair{0ull, 960ull}},
        {"an end past the 64-bit range saturates", 1000, kLast, std::pair{40ull, 920ull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sequencer::Chord source = chord("c", "Am", c.start, c.length);
        const auto clipped = clip_source_span_to_window(960, 1920, source);
        ASSERT_EQ(clipped.has_value(), c.clipped.has_value());
        // Dropped chords end here, since there is no span to read.
        if (!clipped) continue;
        EXPECT_EQ(clipped->start_tick, c.clipped->first);
        EXPECT_EQ(clipped->length_ticks, c.clipped->second);
        EXPECT_EQ(clipped->id, "c");
        EXPECT_EQ(clipped->symbol, "Am");
    }
}

// Section b covers 3840 to 5760, so the new song has 1920 ticks. Of c1 the part from 3840 to 4800
// remains, and c2 is cut from 2880 ticks to the 960 before the section's end.
TEST(BuildSlowSectionSong, CutsTheSectionAndItsChordsToTheSectionEnd) {
    const sequencer::Song chart = plain_chart();
    ASSERT_TRUE(sequencer::validate_song(chart).has_value());
    const auto song = build_slow_section_song(chart, "b");
    ASSERT_TRUE(song.has_value()) << song.error().message;
    EXPECT_EQ(song->length_ticks, 1920u);
    ASSERT_EQ(song->sections.size(), 1u);
    // The section moves to tick 0 along with its chords and keeps its id, name and other values.
    EXPECT_EQ(song->sections[0], section("b", 0, 1920));
    ASSERT_EQ(song->chords.size(), 2u);
    EXPECT_EQ(song->chords[0].id, "c1");
    EXPECT_EQ(song->chords[0].start_tick, 0u);
    EXPECT_EQ(song->chords[0].length_ticks, 960u);
    EXPECT_EQ(song->chords[1].start_tick, 960u);
    EXPECT_EQ(song->chords[1].length_ticks, 960u);
    EXPECT_EQ(song->tempo_bpm, chart.tempo_bpm);
    EXPECT_EQ(song->schema, chart.schema);
}

TEST(BuildSlowSectionSong, RefusesAMissingSectionAndAnInvalidChart) {
    const auto missing = build_slow_section_song(plain_chart(), "bridge");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, GenerationErrorKind::InvalidSongModel);
    EXPECT_EQ(missing.error().message,
              "invalid song model: section band settings refer to a missing source");

    sequencer::Song invalid = plain_chart();
    // Section a exists, so the refusal can only come from the tempo. The expected error is the
    // validator's own, converted, which shows it is passed on without new wording.
    invalid.tempo_bpm = 0.0f;
    const auto refused = build_slow_section_song(invalid, "a");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), generation_error_from_song(sequencer::validate_song(invalid).error()));
}

TEST(BuildSectionSourceSong, KeepsTheMeterItOpensInAfterAMeterChange) {
    const sequencer::Song chart = metered_chart();
    ASSERT_TRUE(sequencer::validate_song(chart).has_value()) << sequencer::validate_song(chart).error().message;
    const auto verse = build_section_source_song(chart, "verse");
    ASSERT_TRUE(verse.has_value()) << verse.error().message;
    // The chart itself states 3/4; 6/8 comes from the meter point at the verse's first tick and
    // becomes the opening signature of the new song.
    EXPECT_EQ(verse->time_signature, (sequencer::TimeSignature{6, 8}));
    EXPECT_EQ(verse->length_ticks, 5760u);
    // 6/8 grouped 3+3 from the first tick: the grouping is the one thing left to state.
    ASSERT_EQ(verse->meter_points.size(), 1u);
    EXPECT_EQ(verse->meter_points[0], (sequencer::MeterPoint{{3, 3}, 0, 0, 6, 8}));
    // The shot began before the verse, so its piece inside the verse may not strike again.
    ASSERT_EQ(verse->playback_instructions.size(), 1u);
    // The piece from 5760 to 6000 turns into 0 to 240. Leaving it a Shot would sound a second
    // attack at the verse's start.
    EXPECT_EQ(verse->playback_instructions[0],
              (sequencer::PlaybackInstruction{0, 240, sequencer::SuppressAttacks{},
                                              sequencer::PlaybackPart::Comping}));
    EXPECT_EQ(verse->schema, 3u);
    ASSERT_EQ(verse->chords.size(), 2u);
    // c2 keeps the 2880 of its 5760 ticks that lie in the verse, and c3 moves from 8640 to 2880.
    EXPECT_EQ(verse->chords[0].start_tick, 0u);
    EXPECT_EQ(verse->chords[0].length_ticks, 2880u);
    EXPECT_EQ(verse->chords[1].start_tick, 2880u);

    const auto intro = build_section_source_song(chart, "intro");
    ASSERT_TRUE(intro.has_value()) << intro.error().message;
    EXPECT_EQ(intro->time_signature, (sequencer::TimeSignature{3, 4}));
    // The change at 5760 falls on the intro's end, which is outside it, so no meter point is
    // carried over.
    EXPECT_TRUE(intro->meter_points.empty());
    ASSERT_EQ(intro->playback_instructions.size(), 1u);
    // The shot starts inside the intro, so its start stays and only its end is cut, from 6000 to
    // 5760.
    EXPECT_EQ(intro->playback_instructions[0].start_tick, 5000u);
    EXPECT_EQ(intro->playback_instructions[0].end_tick, 5760u);
}

TEST(BuildSectionSourceSong, LeavesAPlainSectionAtItsOwnSchema) {
    const auto song = build_section_source_song(plain_chart(), "a");
    ASSERT_TRUE(song.has_value()) << song.error().message;
    // Without meter points or instructions the song stays at schema 2, unlike the verse above,
    // which has both and reports 3.
    EXPECT_EQ(song->schema, 2u);
    EXPECT_TRUE(song->meter_points.empty());
    EXPECT_TRUE(song->playback_instructions.empty());
    EXPECT_EQ(song->time_signature, (sequencer::TimeSignature{4, 4}));
}

TEST(ResolveSectionStyleManifest, ChecksIdThenManifestThenIdentity) {
    const style::StyleManifest& rock = rock_manifest();
    // With no captured manifest the one registered under the id is used, and it must equal the
    // fixture's.
    const auto registry_rock = resolve_section_style_manifest({rock.id.text(), std::nullopt, {}});
    ASSERT_TRUE(registry_rock.has_value());
    EXPECT_EQ(*registry_rock, rock);

    style::StyleManifest broken = rock;
    // A minimum of 500 BPM makes the manifest fail validation while its id stays that of rock, so
    // the third case cannot fail on identity.
    broken.tempo.minimum_bpm = 500.0f;
    struct Case {
        const char* name;
        SectionBandSettings settings;
        GenerationError error;
    };
    // The first case has two faults, a malformed id and a manifest of another style, and must
    // report the id. In the last one the id and the manifest are each valid and only their
    // mismatch is left to report.
    const std::vector<Case> cases = {
        {"an invalid style id before a foreign manifest", {"Rock!", rock, {}},
         generation_error_from(style::validate_style_id("Rock!").error())},
        {"an unknown style", {"no-such-style", std::nullopt, {}},
         generation_error_from(style::StyleRegistryError::unknown_style_id("no-such-style"))},
        {"an invalid captured manifest", {rock.id.text(), broken, {}},
         generation_error_from(style::validate_style_manifest(broken).error())},
        {"a valid manifest of another style", {"pop-rock", rock, {}},
         invalid_generation_options("section style identity must match its captured manifest")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = resolve_section_style_manifest(c.settings);
        ASSERT_FALSE(resolved.has_value());
        EXPECT_EQ(resolved.error(), c.error);
    }
}

}  // namespace
}  // namespace arranger
