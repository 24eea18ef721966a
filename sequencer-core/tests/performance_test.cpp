/*
 * Tests how a song and a sequence of section steps are compiled into a new performed song, with a
 * list of ranges that links each play to its source ticks. Fixed examples cover ids, cutting of
 * chords and instructions at section edges, meter points, the order of validation and the size
 * limits. A random test then compares the bar grids of source and performance through their
 * clocks. Most tests start from the same small two-section song and change only what they need.
 */
#include "sequencer/performance.hpp"

#include <random>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace sequencer {
namespace {

// Fixes the fields the tests do not vary, so a comparison with an expected chord turns on id,
// symbol, position, length and root.
Chord chord(std::string id, std::string symbol, std::uint64_t start, std::uint64_t length,
            harmony::PitchClass root = 0) {
    return Chord{std::move(id), std::move(symbol), "user", start, length, 1.0f, root,
                 harmony::kNoBass, harmony::ChordKind::Major};
}

// A: [0, 3840) with C; B: [3840, 7680) with F and a G that starts in A and crosses into B.
Song two_sections() {
    Song song;
    song.name = "two";
    song.schema = 2;
    song.tempo_bpm = 100.0f;
    song.length_ticks = 7680;
    song.sections = {{"A", "A", 0, 3840, 1.0f, 10}, {"B", "B", 3840, 7680, 0.5f, 3}};
    song.chords = {chord("c", "C", 0, 1920), chord("g", "G", 1920, 3840, 7),
                   chord("f", "F", 5760, 1920, 5)};
    song.attachment = SongAttachment{"note", 2.0f, 1, 2};
    return song;
}

// Wraps steps with sequence schema 1, the one that the refusal text below names as supported.
PerformanceSequence steps(std::vector<SequenceStep> list) { return {std::move(list), 1}; }

TEST(Performance, EmptyOrNaturalSequencesCompileToTheIdentity) {
    const Song song = two_sections();
    for (const auto& sequence :
         {steps({}), steps({{"one", "A", 1}, {"two", "B", 1}})}) {
        SCOPED_TRACE(sequence.steps.size());
        const auto performance = compile_performance(song, sequence);
        ASSERT_TRUE(performance.has_value()) << performance.error().message;
        EXPECT_TRUE(performance->identity);
        EXPECT_EQ(performance->song, song);
        ASSERT_EQ(performance->ranges.size(), 2u);
        EXPECT_EQ(performance->ranges[1].section_id, "B");
        EXPECT_EQ(performance->ranges[1].remap_span(), (RemapSpan{3840, 7680, 3840, 7680}));
    }
    // With no authored steps the step ids are made from the section ids with a "linear:" prefix.
    EXPECT_EQ(compile_performance(song, steps({}))->ranges[0].step_id, "linear:A");
}

TEST(Performance, DefaultSequenceSortsByStartEndAndId) {
    Song song = two_sections();
    // All three start at tick 0. Section b ends first, and a and z tie on their end too, so the id
    // decides between them. The list is given in another order to show that the sort does the
    // work.
    song.sections = {{"z", "Z", 0, 3840, 1, 10}, {"b", "B", 0, 1920, 1, 10},
                     {"a", "A", 0, 3840, 1, 10}};
    const auto sequence = default_sequence_from_sections(song);
    EXPECT_EQ(sequence, steps({{"linear:b", "b", 1}, {"linear:a", "a", 1}, {"linear:z", "z", 1}}));
    EXPECT_TRUE(sequence_is_identity(sequence, song));
    // The order is the natural one, but a repeat of 2 already makes the sequence differ from the
    // identity.
    EXPECT_FALSE(sequence_is_identity(steps({{"x", "b", 2}, {"y", "a", 1}, {"w", "z", 1}}), song));
}

TEST(Performance, RepeatingASectionCopiesItsChordsCutToTheSection) {
    const auto performance =
        compile_performance(two_sections(), steps({{"a1", "A", 1}, {"a2", "A", 1}}));
    ASSERT_TRUE(performance.has_value()) << performance.error().message;
    const Song& song = performance->song;
    EXPECT_FALSE(performance->identity);
    EXPECT_EQ(song.length_ticks, 7680u);
    EXPECT_EQ(song.schema, 2u);
    EXPECT_EQ(song.name, "two");
    EXPECT_EQ(song.attachment, two_sections().attachment);
    EXPECT_EQ(song.sections,
              (std::vector<Section>{{"performance-section:a1:1", "A", 0, 3840, 1.0f, 10},
                                    {"performance-section:a2:1", "A", 3840, 7680, 1.0f, 10}}));
    EXPECT_EQ(song.chords, (std::vector<Chord>{
                               chord("performance-chord:a1:1:c", "C", 0, 1920),
                               chord("performance-chord:a1:1:g", "G", 1920, 1920, 7),
                               chord("performance-chord:a2:1:c", "C", 3840, 1920),
                               chord("performance-chord:a2:1:g", "G", 5760, 1920, 7),
                           }));
    // Two steps that play the same section are separate, so each counts its repeats from 0. The
    // number inside the generated ids counts from 1.
    EXPECT_EQ(performance->ranges[1],
              (PerformanceRange{"a2", "A", 0, 3840, 3840, 7680, 0}));
}

TEST(Performance, ARepeatedStepNumbersItsPlays) {
    const auto performance = compile_performance(two_sections(), steps({{"s", "B", 3}}));
    ASSERT_TRUE(performance.has_value()) << performance.error().message;
    ASSERT_EQ(performance->ranges.size(), 3u);
    for (std::uint16_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const PerformanceRange& range = performance->ranges[n];
        EXPECT_EQ(range.repeat_index, n);
        // Source ticks stay the same in each play while performance ticks move on by one section
        // length, so play n starts at n * 3840.
        EXPECT_EQ(range.remap_span(), (RemapSpan{3840, 7680, n * 3840u, (n + 1) * 3840u}));
        EXPECT_EQ(performance->song.sections[n].id,
                  "performance-section:s:" + std::to_string(n + 1));
        EXPECT_EQ(performance->song.sections[n].section_class, 3);
    }
    // B holds the tail of G (cut to B's start) and F.
    EXPECT_EQ(performance->song.chords.size(), 6u);
    // The source chord starts 1920 ticks before B, so its head is cut, it begins at tick 0 and
    // only 5760 - 3840 = 1920 ticks remain.
    EXPECT_EQ(performance->song.chords[0], chord("performance-chord:s:1:g", "G", 0, 1920, 7));
}

TEST(Performance, PlayingBBeforeAKeepsMetersAndInstructions) {
    Song song = two_sections();
    song.schema = 3;
    song.length_ticks = 3840 + 5760;
    song.sections[1].end_tick = 3840 + 5760;  // two bars of 3/4
    song.meter_points = {MeterPoint{{}, 3840, 0, 3, 4}};
    // This hold crosses the section edge at 3840, so playing the sections in reverse order splits
    // it in two.
    song.playback_instructions = {{1000, 5000, Hold{true}, PlaybackPart::Comping}};
    const auto performance = compile_performance(song, steps({{"b", "B", 1}, {"a", "A", 1}}));
    ASSERT_TRUE(performance.has_value()) << performance.error().message;
    const Song& out = performance->song;
    EXPECT_EQ(out.schema, 3u);
    // The opening meter is that of B, so only the return to 4/4 at tick 5760 needs a meter point.
    EXPECT_EQ(out.time_signature, (TimeSignature{3, 4}));
    EXPECT_EQ(out.meter_points, (std::vector<MeterPoint>{{{}, 5760, 0, 4, 4}}));
    // B comes first and holds source ticks 3840 to 5000, now 0 to 1160. A starts at 5760, so
    // source tick 1000 moves to 6760. The flag stays true only on the part that contains the
    // original start, and the tail that now comes first gets false.
    EXPECT_EQ(out.playback_instructions,
              (std::vector<PlaybackInstruction>{{0, 1160, Hold{false}, PlaybackPart::Comping},
                                                {6760, 9600, Hold{true}, PlaybackPart::Comping}}));
}

TEST(Performance, StartingMidBarGivesAPhasedFirstPoint) {
    Song song = two_sections();
    // B starts 1920 ticks into a 4/4 bar, so the performance needs a first point with that phase
    // and rises to schema 3. B ends on a bar line, so A follows without a point of its own.
    song.sections = {{"A", "A", 0, 1920, 1, 10}, {"B", "B", 1920, 7680, 1, 10}};
    song.chords.clear();
    const auto performance = compile_performance(song, steps({{"b", "B", 1}, {"a", "A", 1}}));
    ASSERT_TRUE(performance.has_value()) << performance.error().message;
    EXPECT_EQ(performance->song.schema, 3u);
    EXPECT_EQ(performance->song.meter_points, (std::vector<MeterPoint>{{{}, 0, 1920, 4, 4}}));

    // Section A starts on a bar line in the opening meter. No point is needed and the song keeps
    // schema 2.
    const auto plain = compile_performance(song, steps({{"a", "A", 1}}));
    ASSERT_TRUE(plain.has_value()) << plain.error().message;
    EXPECT_EQ(plain->song.schema, 2u);
}

TEST(Performance, RefusesBadSequencesWithExactTexts) {
    const std::string long_id(257, 'x');
    // These steps also have a bad id, an unknown section and a repeat of 0, so the expected error
    // shows that the step count is checked first.
    std::vector<SequenceStep> many(129, SequenceStep{" bad", "nowhere", 0});
    std::vector<SequenceStep> big;
    // Each step is valid alone and 17 is a permitted number of steps, but 17 * 32 = 544 plays
    // exceed the limit of 512.
    for (int i = 0; i < 17; ++i) big.push_back({"s" + std::to_string(i), "A", 32});
    Song broken = two_sections();
    broken.schema = 9;
    struct Case {
        const char* name;
        Song song;
        PerformanceSequence sequence;
        SequenceErrorKind kind;
        std::string message;
    };
    const Case cases[] = {
        {"invalid song", broken, steps({}), SequenceErrorKind::SongNotSequenceable,
         "song cannot be sequenced: invalid song model: unsupported song schema version 9"},
        {"schema 2", two_sections(), {{}, 2}, SequenceErrorKind::UnsupportedSchema,
         "performance sequence schema 2 is unsupported; this build supports 1"},
        {"129 steps, before any step", two_sections(), steps(many), SequenceErrorKind::TooManySteps,
         "performance sequence has 129 steps; the maximum is 128"},
        {"17 steps of 32", two_sections(), steps(big), SequenceErrorKind::TooManyParts,
         "performance sequence expands to 544 parts; the maximum is 512"},
        {"leading space", two_sections(), steps({{" a", "A", 1}}), SequenceErrorKind::InvalidId,
         "sequence step id ` a` must be trimmed, non-empty, and at most 256 characters"},
        {"257 characters", two_sections(), steps({{long_id, "A", 1}}), SequenceErrorKind::InvalidId,
         "sequence step id `" + long_id + "` must be trimmed, non-empty, and at most 256 characters"},
        {"empty section reference", two_sections(), steps({{"a", "", 1}}), SequenceErrorKind::InvalidId,
         "section reference id `` must be trimmed, non-empty, and at most 256 characters"},
        {"duplicate step", two_sections(), steps({{"a", "A", 1}, {"a", "B", 1}}),
         SequenceErrorKind::DuplicateStepId, "duplicate sequence step id `a`"},
        {"unknown section, before the repeat", two_sections(), steps({{"a", "C", 0}}),
         SequenceErrorKind::UnknownSection, "sequence references unknown section id `C`"},
        {"repeat 0", two_sections(), steps({{"a", "A", 0}}), SequenceErrorKind::RepeatOutOfRange,
         "sequence step `a` repeat count 0 must be in 1..=32"},
        {"repeat 33", two_sections(), steps({{"a", "A", 33}}), SequenceErrorKind::RepeatOutOfRange,
         "sequence step `a` repeat count 33 must be in 1..=32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto performance = compile_performance(c.song, c.sequence);
        ASSERT_FALSE(performance.has_value());
        EXPECT_EQ(performance.error().kind, c.kind);
        EXPECT_EQ(performance.error().message, c.message);
        // Formatting the error directly must give the same text as its message.
        EXPECT_EQ(fmt::format("{}", performance.error()), c.message);
    }
}

TEST(Performance, IdLimitsCountCharactersNotBytes) {
    std::string id;
    for (int i = 0; i < 256; ++i) id += "\u00e9";  // 256 characters, 512 bytes
    EXPECT_TRUE(validate_performance_sequence(steps({{id, "A", 1}}), two_sections()).has_value());
    EXPECT_FALSE(validate_performance_sequence(steps({{id + "e", "A", 1}}), two_sections()).has_value());
    // U+3000 is a white space character outside ASCII, so an id ending in it counts as untrimmed
    // although no plain space is present.
    EXPECT_FALSE(validate_performance_sequence(steps({{"a\u3000", "A", 1}}), two_sections()).has_value());
}

TEST(Performance, RefusesPerformancesLongerThanASong) {
    Song song = two_sections();
    song.length_ticks = 16'777'216;
    song.sections = {{"A", "A", 0, 16'777'216, 1, 10}};
    // Sixteen plays make 16 * 16777216 = 268435456 ticks, one more than the maximum. The message
    // gives that sum and not the larger one with step b, so the limit is checked while the length
    // adds up.
    std::vector<SequenceStep> list{{"a", "A", 16}, {"b", "A", 1}};
    const auto performance = compile_performance(song, steps(list));
    ASSERT_FALSE(performance.has_value());
    EXPECT_EQ(performance.error().kind, SequenceErrorKind::LengthExceeded);
    EXPECT_EQ(performance.error().message,
              "compiled performance length 268435456 ticks exceeds the maximum 268435455");
}

TEST(Performance, AnInvalidCompiledSongIsReportedNotReturned) {
    // Step "a" playing chord "1:x" and step "a:1" playing chord "x" both make the id
    // "performance-chord:a:1:1:x"; the compiled song's validation must catch the clash.
    Song song = two_sections();
    // The two chords touch but do not overlap, so the song itself is valid and the clash arises
    // only from the generated ids.
    song.chords = {chord("1:x", "C", 0, 960), chord("x", "C", 960, 960)};
    const auto performance = compile_performance(song, steps({{"a", "A", 1}, {"a:1", "A", 1}}));
    ASSERT_FALSE(performance.has_value());
    EXPECT_EQ(performance.error().kind, SequenceErrorKind::InvalidCompiled);
    EXPECT_EQ(performance.error().message,
              "compiled performance is invalid: invalid song model: duplicate chord id "
              "performance-chord:a:1:1:x");
}

// Random schema-3 songs played in random orders: every play of a section keeps the source's
// in-bar offsets, meters and groupings, whatever meter changes and mid-bar cuts surround it.
TEST(Performance, EveryPlayKeepsTheSourceBarGrid) {
    // A fixed seed gives the same songs in each run, so a failing round can be repeated.
    std::mt19937_64 rng(0xC0FFEE);
    const auto pick = [&](std::uint64_t n) { return rng() % n; };
    const MeterPoint kMeters[] = {{{}, 0, 0, 4, 4}, {{}, 0, 0, 3, 4}, {{}, 0, 0, 2, 4},
                                  {{}, 0, 0, 6, 8}, {{3, 2}, 0, 0, 5, 8}, {{2, 2, 3}, 0, 0, 7, 8}};
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        Song song;
        song.name = "random";
        song.schema = 3;
        song.length_ticks = 960 * (8 + pick(120));
        // The first point comes at tick 960 or later, so the song's own opening meter is always in
        // force at the start.
        for (std::uint64_t tick = 960 * (1 + pick(8)); tick < song.length_ticks;
             tick += 240 * (1 + pick(40))) {
            MeterPoint point = kMeters[pick(6)];
            point.start_tick = tick;
            // The limit counts half a bar in steps of 240 ticks. For 6/8 it is 12 / 2 = 6, so the
            // phase is at most 1200 of 2880 and stays valid.
            if (pick(3) == 0) point.phase_ticks = 240 * pick(point.numerator * 2 / (point.denominator / 4));
            song.meter_points.push_back(point);
        }
        std::uint64_t cut = 0;
        // Sections follow each other without gaps and the last is clamped to the song length. Cuts
        // fall on multiples of 120 ticks, so many lie inside a bar.
        for (int i = 0; cut < song.length_ticks; ++i) {
            const std::uint64_t end = std::min(song.length_ticks, cut + 120 * (1 + pick(60)));
            song.sections.push_back({"s" + std::to_string(i), "S", cut, end, 1.0f, 10});
            song.chords.push_back(chord("c" + std::to_string(i), "Am7", cut, end - cut));
            cut = end;
        }
        // Each instruction lasts 100 ticks and the next starts at least 100 later, so they never
        // overlap.
        for (std::uint64_t tick = pick(500); tick + 100 < song.length_ticks; tick += 100 + pick(2000))
            song.playback_instructions.push_back(
                {tick, tick + 100, Shot{}, static_cast<PlaybackPart>(pick(3))});
        // Proves the random song valid before it is compiled, so a later failure points to the
        // compilation.
        ASSERT_TRUE(validate_song(song).has_value()) << validate_song(song).error().message;

        PerformanceSequence sequence;
        // Sections are drawn independently, so one may recur in several steps, and each step is
        // played one to three times.
        for (std::uint64_t i = 0, n = 1 + pick(6); i < n; ++i)
            sequence.steps.push_back({"p" + std::to_string(i),
                                      song.sections[pick(song.sections.size())].id,
                                      static_cast<std::uint16_t>(1 + pick(3))});
        const auto performance = compile_performance(song, sequence);
        ASSERT_TRUE(performance.has_value()) << performance.error().message;

        const auto source = build_song_clock(song);
        const auto performed = build_song_clock(performance->song);
        ASSERT_TRUE(source && performed);
        EXPECT_EQ(performance->song.length_ticks, performance->ranges.back().performance_end);
        for (const PerformanceRange& range : performance->ranges) {
            for (std::uint64_t t = range.source_start; t < range.source_end; t += 1 + pick(400)) {
                const auto want = locate_clock_position(*source, t);
                // Moves the source tick by the distance between the range's two starts. Bar
                // ordinals are not compared, because repeats and new orders renumber the bars.
                const auto got = locate_clock_position(
                    *performed, t - range.source_start + range.performance_start);
                ASSERT_TRUE(want && got);
                EXPECT_EQ(got->offset_ticks, want->offset_ticks) << "source tick " << t;
                EXPECT_EQ(got->numerator, want->numerator) << "source tick " << t;
                EXPECT_EQ(got->denominator, want->denominator) << "source tick " << t;
                EXPECT_TRUE(std::ranges::equal(got->beat_groups, want->beat_groups));
            }
        }
    }
}

}  // namespace
}  // namespace sequencer

namespace sequencer {
namespace {

// Dense songs and long sequences meet bounded caps with a clear error instead of millions of
// chords: 5,000 one-tick chords played 128 steps x 4 repeats once compiled to 2.56 M chords.
TEST(Performance, CapsTheChordsOfDenseSongsAndTheirPerformances) {
    Song dense = two_sections();
    dense.chords.clear();
    for (std::uint64_t i = 0; i < 5000; ++i) dense.chords.push_back(chord(fmt::format("c{}", i), "C", i, 1));
    ASSERT_TRUE(validate_song(dense).has_value());
    std::vector<SequenceStep> list;
    // 128 steps of 4 make 512 parts, exactly the permitted number, so the part limit does not hide
    // the chord limit. Section A holds the 3840 chords that start before its end, so 17 parts give
    // 65280 chords and the 18th passes 65536.
    for (int i = 0; i < 128; ++i) list.push_back({fmt::format("s{}", i), "A", 4});
    const auto compiled = compile_performance(dense, steps(list));
    ASSERT_FALSE(compiled.has_value());
    EXPECT_EQ(compiled.error().kind, SequenceErrorKind::TooManyChords);
    EXPECT_EQ(compiled.error().message, "compiled performance exceeds the maximum of 65536 chords");

    struct Case {
        const char* name;
        std::size_t sections, chords;
        const char* error;  // nullptr: valid
    };
    const Case cases[] = {
        {"4096 sections and 65536 chords", 4096, 65536, nullptr},
        {"4097 sections", 4097, 3, "invalid song model: song has 4097 sections; the maximum is 4096"},
        {"65537 chords", 2, 65537, "invalid song model: song has 65537 chords; the maximum is 65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Song song = two_sections();
        // Room for the largest rows: 4097 sections of 128 ticks end at 524416 and 65537 chords of
        // 8 ticks at 524296, both below 1048576. Only the count can therefore be refused, never a
        // position.
        song.length_ticks = 1 << 20;
        song.sections.clear();
        for (std::size_t i = 0; i < c.sections; ++i)
            song.sections.push_back({fmt::format("s{}", i), "S", i * 128, i * 128 + 128, 1.0f, 10});
        song.chords.clear();
        for (std::size_t i = 0; i < c.chords; ++i) song.chords.push_back(chord(fmt::format("c{}", i), "C", i * 8, 8));
        const auto ok = validate_song(song);
        if (c.error == nullptr) {
            EXPECT_TRUE(ok.has_value()) << ok.error().message;
        } else {
            ASSERT_FALSE(ok.has_value());
            EXPECT_EQ(ok.error().message, c.error);
        }
    }
}

}  // namespace
}  // namespace sequencer
