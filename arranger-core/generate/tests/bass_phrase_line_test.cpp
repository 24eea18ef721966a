/*
 * Checks how chords become timed bass notes with a string and fret. A song's sections and played
 * chords are grouped into segments, segments are composed into one line ordered by onset, and a
 * single chord is cut into grid steps that yield the notes. The walking correction is tested
 * apart, as a pass that edits a finished note list in place. Expected counts and lengths follow
 * from 120 BPM with no swing, so a changed grid rule shows up as a wrong number.
 */
#include "arranger/bassline/line_section.hpp"

#include <gtest/gtest.h>

namespace arranger {
namespace {

// The shape supplies the rest of the profile, tuning included. Zero swing keeps the steps even, so
// one lasts 60 / tempo / steps seconds: 0.25 s at 120 BPM with two steps a beat, 0.125 s with
// four.
BassLineConfiguration configuration(std::uint8_t shape, std::uint8_t steps, float tempo = 120) {
    BassLineConfiguration c = style::bass_feel_profile(shape);
    c.tempo_bpm = tempo;
    c.steps_per_beat = steps;
    c.swing = 0;
    return c;
}

BassLineChord chord(std::string symbol, float start, float end) {
    return BassLineChord{"c", std::move(symbol), start, end};
}

TEST(ComposeLineSection, CountsNotesFromTempoSubdivisionAndResolution) {
    struct Case {
        const char* name;
        float end;
        std::uint64_t resolution;
        std::size_t notes;
    };
    // A step is 0.25 s here, so 2.0 s gives 8 notes and a resolution of 4 cuts those to 4. 2.1 s
    // is 8.4 steps, hence 9. The empty chord's 0.01 s is 0.04 of a step, which still rounds up to
    // one note.
    const Case cases[] = {
        {"2 s at 120 BPM, two steps a beat", 2.0f, 256, 8},
        {"capped by the resolution", 2.0f, 4, 4},
        {"8.4 steps round up", 2.1f, 256, 9},
        {"an empty chord still spans 0.01 s", 0.0f, 256, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BassLineConfiguration config = configuration(1, 2);
        config.resolution = c.resolution;
        const auto notes = compose_line_section(chord("C", 0.0f, c.end), config, "A", 3);
        ASSERT_TRUE(notes.has_value()) << notes.error().message;
        ASSERT_EQ(notes->size(), c.notes);
        for (const BassLineNote& n : *notes) {
            EXPECT_LT(n.start_seconds, n.end_seconds);
            EXPECT_LE(n.end_seconds, std::max(c.end, 0.01f));
            EXPECT_EQ(n.section_label, "A");
            EXPECT_EQ(n.section_kind, 3);
        }
    }
}

TEST(ComposeLineSection, FunkFigureAlternatesStrongAndGhostCells) {
    const auto notes = compose_line_section(chord("E", 0.0f, 2.0f), configuration(2, 4), {}, 10);
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 16u);
    const float strong[] = {0.88f, 0.82f, 0.76f, 0.78f};
    for (std::size_t i = 0; i < notes->size(); ++i) {
        SCOPED_TRACE(i);
        const BassLineNote& n = (*notes)[i];
        const float span = n.end_seconds - n.start_seconds;
        if (i % 2 == 0) {
            EXPECT_EQ(n.level, strong[(i / 2) % 4]);
            // Dividing by the 0.125 s step gives the share of the cell that sounds. Cells 0, 4, 8
            // and 12 hold for 0.48 of it, or 0.06 s; cells 2, 6, 10 and 14 for 0.45.
            EXPECT_NEAR(span / 0.125f, i % 4 == 0 ? 0.48f : (i % 8 == 2 || i % 8 == 6 ? 0.45f : 0.48f), 1e-4);
        } else {
            EXPECT_GE(n.level, 0.28f);
            EXPECT_LE(n.level, 0.38f);
            EXPECT_NEAR(span / 0.125f, 0.35f, 1e-4);
            EXPECT_EQ(n.technique, BassTechnique::Ghost);
            EXPECT_EQ(n.tags, std::vector<std::uint8_t>{kRepeatedNoteTag});
            EXPECT_EQ(n.position, (*notes)[i - 1].position);
        }
    }
    // Root (E), then the octave above it on the pop.
    EXPECT_EQ((*notes)[0].position->pitch, 28);
    EXPECT_EQ((*notes)[2].position->pitch, 40);
    EXPECT_EQ((*notes)[2].role, NoteRole::Octave);
}

TEST(BassNotePosition, PrefersTheOpenStringWhenAllowed) {
    BassLineConfiguration five = configuration(4, 1);
    ASSERT_EQ(five.tuning.strings.size(), 5u);
    // The first argument is the pitch class, 28 % 12 = 4. Pitch 28 lies open on string 2 and at
    // fret 5 of string 1, whose open pitch is therefore 23; open_strings decides between the two.
    const auto open = bass_note_position(4, five, 28);
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->string, 2);
    EXPECT_EQ(open->fret, 0);
    five.open_strings = false;
    const auto fretted = bass_note_position(4, five, 28);
    ASSERT_TRUE(fretted.has_value());
    EXPECT_EQ(fretted->string, 1);
    EXPECT_EQ(fretted->fret, 5);
    five.tuning.strings.clear();
    EXPECT_FALSE(bass_note_position(4, five, 28).has_value());
}

TEST(ComposeBassLines, StopsOnTheFirstBadChordAndReportsAnEmptyLine) {
    const BassLineConfiguration config = configuration(5, 2);
    std::vector<BassLineSegment> input{{"Verse", {chord("C", 0, 2), chord("Hm7", 2, 4)}, 0, 4, 0, {}}};
    const auto bad = compose_bass_lines(input, config);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), bass_line_error_from(harmony::parse_chord_symbol("Hm7").error()));

    input[0].chords.pop_back();
    // G overlaps C from 1 s to 2 s, so the notes of the two chords must be merged by onset and not
    // just appended. G also ends last, which puts the end of the line at 3 s.
    input[0].unsectioned_chords.push_back(chord("G", 1, 3));
    const auto line = compose_bass_lines(input, config).value();
    EXPECT_EQ(line.end_seconds, 3.0f);
    EXPECT_TRUE(std::is_sorted(line.notes.begin(), line.notes.end(),
                               [](const auto& a, const auto& b) { return a.start_seconds < b.start_seconds; }));
    EXPECT_EQ(line.notes.back().section_kind, kUnsectionedKind);
    EXPECT_EQ(line.notes.back().section_label, std::nullopt);
    EXPECT_TRUE(line.messages.empty());
    const auto empty = compose_bass_lines({}, config).value();
    EXPECT_EQ(empty.messages, std::vector<std::string>{"bass line contains no events"});
    BassLineChord broken = chord("C", 0, 2);
    // NaN compares false with every number, so a plain test such as end < start would let it pass;
    // it has to be refused as invalid timing.
    broken.end_seconds = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(compose_line_section(broken, config, {}, 0).error().kind,
              BassLineErrorKind::InvalidTiming);
}

TEST(BuildBassLineSegments, GroupsPlayedChordsBySectionHalfOpen) {
    sequencer::Song song;
    song.length_ticks = 7680;
    song.sections = {{"a", "Verse", 0, 3840, 1.0f, 3}, {"b", "Chorus", 3840, 7680, 1.0f, 10}};
    for (std::uint64_t start : {0u, 3840u, 1920u}) {
        sequencer::Chord c;
        c.id = "c" + std::to_string(start);
        c.symbol = "C";
        c.start_tick = start;
        c.length_ticks = 1920;
        song.chords.push_back(c);
    }
    // Indices into song.chords, whose starts are 0, 3840 and 1920 in that order. The played order
    // survives grouping: Verse receives c1920 first and c0 second, although c0 sounds earlier.
    const std::size_t played[] = {2, 1, 0};
    const std::vector<BassLineSegment> input = build_bass_line_segments(song, played);
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(input[0].section_label, "Verse");
    EXPECT_EQ(input[0].section_kind, 2);  // role 3 folds onto 2
    EXPECT_EQ(input[0].chords[0].chord_id, "c1920");
    EXPECT_EQ(input[0].chords[1].start_seconds, 0.0f);
    // Tick 3840 ends Verse and starts Chorus. A section's end is exclusive, so the chord there
    // belongs to Chorus; at 1920 ticks a second it starts at 2 s.
    EXPECT_EQ(input[1].chords[0].start_seconds, 2.0f);
    EXPECT_EQ(input[1].section_kind, 9);
    EXPECT_TRUE(input[1].unsectioned_chords.empty());

    // A chord in no section rides on the last segment; with no section at all, on a bare one.
    song.sections.pop_back();
    const auto partial = build_bass_line_segments(song, played);
    ASSERT_EQ(partial.size(), 1u);
    ASSERT_EQ(partial[0].unsectioned_chords.size(), 1u);
    EXPECT_EQ(partial[0].unsectioned_chords[0].chord_id, "c3840");
    song.sections.clear();
    const auto bare = build_bass_line_segments(song, played);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_TRUE(bare[0].chords.empty());
    EXPECT_EQ(bare[0].unsectioned_chords.size(), 3u);
}

BassLineNote line_note(int pitch, NoteRole role, float start, float end,
                       const BassLineConfiguration& config) {
    BassLineNote n;
    n.position = bass_note_position(static_cast<std::uint8_t>(pitch % 12), config, pitch);
    n.role = role;
    n.start_seconds = start;
    n.end_seconds = end;
    return n;
}

TEST(CorrectWalkingApproaches, ResolvesBySemitoneTowardsTheNoteBefore) {
    const BassLineConfiguration walking = configuration(kWalkingJazzShape, 1);
    struct Case {
        const char* name;
        std::vector<BassLineNote> notes;
        std::size_t approach;
        int expected;
    };
    // The root is 36, so the candidates are 35 and 37. Coming from 43, 37 is nearer (6 semitones
    // against 8); with no note before, 35 is taken. In the third case the root starts 0.62 s after
    // the approach does, against 0.5 s in the corrected ones, and 45 stays. The fourth keeps the
    // 0.5 s spacing, so the role of the following note alone blocks the change.
    const std::vector<Case> cases{
        {"after a G the upper neighbour",
         {line_note(43, NoteRole::Third, 0, 0.4f, walking),
          line_note(45, NoteRole::Approach, 0.5f, 0.9f, walking),
          line_note(36, NoteRole::Root, 1.0f, 1.4f, walking)},
         1, 37},
        {"first note of the line ties towards the root from below",
         {line_note(45, NoteRole::Approach, 0.5f, 0.9f, walking),
          line_note(36, NoteRole::Root, 1.0f, 1.4f, walking)},
         0, 35},
        {"too far from its root", 
         {line_note(45, NoteRole::Approach, 0.0f, 0.4f, walking),
          line_note(36, NoteRole::Root, 0.62f, 1.0f, walking)},
         0, 45},
        {"followed by a non-root",
         {line_note(45, NoteRole::Approach, 0.0f, 0.4f, walking),
          line_note(36, NoteRole::Fifth, 0.5f, 1.0f, walking)},
         0, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BassLineNote> notes = c.notes;
        correct_walking_approaches(notes, walking);
        EXPECT_EQ(notes[c.approach].position->pitch, c.expected);
        EXPECT_EQ(notes[c.approach].role, NoteRole::Approach);
        std::vector<BassLineNote> other = c.notes;
        correct_walking_approaches(other, configuration(5, 1));
        EXPECT_EQ(other, c.notes);
    }
    std::vector<BassLineNote> rest{line_note(45, NoteRole::Approach, 0.5f, 0.9f, walking),
                                   line_note(36, NoteRole::Root, 1.0f, 1.4f, walking)};
    // A root without a position offers no pitch to resolve to, so the approach before it must stay
    // as written.
    rest[1].position.reset();
    const auto before = rest;
    correct_walking_approaches(rest, walking);
    EXPECT_EQ(rest, before);
}

}  // namespace
}  // namespace arranger
