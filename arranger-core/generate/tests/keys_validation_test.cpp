/*
 * Checks the two keyboard validators: one takes bare notes, dampers and silences with a length,
 * the other a whole section part with its chords. Both are driven by tables whose rows hold an
 * input, or a change to a valid input, and the exact error expected. Since the messages are
 * compared word for word, the rows also fix which rule reports a fault. Many rows come in pairs on
 * either side of a limit, so moving a limit by one tick or key breaks a row.
 */
#include "arranger/comp/keys/validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace arranger {
namespace {

using Notes = std::vector<KeyboardNote>;

// Velocity is fixed at 80 and the hand defaults to 1, which the rows below call the right hand; 0
// is the other one. A row that needs another velocity builds the note itself.
KeyboardNote note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t hand = 1) {
    return KeyboardNote{start, end, key, 80, hand};
}

KeyboardPerformance line(Notes notes, std::vector<KeyboardSpan> dampers = {},
                         std::vector<KeyboardSpan> silences = {}) {
    return {std::move(notes), std::move(dampers), std::move(silences)};
}

// An empty error means the performance must pass; otherwise the text must match the validator's
// message exactly.
struct PerformanceCase {
    const char* name;
    KeyboardPerformance performance;
    std::uint64_t length;
    std::optional<std::string> error;
};

// Time ranges exclude their end tick: a damper over 0 to 480 may touch a silence starting at 480,
// but one ending at 481 crosses it. The same holds for notes against silences and for striking a
// key again. Within one hand, 60 and 72 are playable together and 60 and 73 are not, while 48 and
// 72 pass when split between the hands.
TEST(KeyboardPerformanceValidation, FollowsTheTwoHandRules) {
    const std::string unsorted = "Invalid, unsorted or silenced keyboard note.";
    const std::string unplayable = "Repeated active key or unplayable hand span.";
    const std::string crossing = "Keyboard damper crosses a hard silence.";
    // Notes must rise strictly by start tick and then by key. Key 60 twice at one tick is
    // therefore reported as unsorted, while 60 struck at tick 5 during a note lasting until 10 is
    // reported as a repeated active key.
    const std::vector<PerformanceCase> cases = {
        {"zero length, no notes", line({}), 0, "Invalid keyboard performance length."},
        {"damper ending where a silence starts", line({}, {{0, 480}}, {{480, 960}}), 960, std::nullopt},
        {"damper one tick into a silence", line({}, {{0, 481}}, {{480, 960}}), 960, crossing},
        {"damper overlapping the next", line({}, {{0, 480}, {479, 960}}), 960,
         "Overlapping or invalid keyboard controls."},
        {"silence past the end", line({}, {}, {{0, 961}}), 960, "Overlapping or invalid keyboard controls."},
        {"same tick, rising keys", line({note(0, 10, 60), note(0, 10, 64)}), 960, std::nullopt},
        {"same tick, falling keys", line({note(0, 10, 64), note(0, 10, 60)}), 960, unsorted},
        {"same key twice at one tick", line({note(0, 10, 60), note(0, 10, 60)}), 960, unsorted},
        {"right hand 60 and 73", line({note(0, 10, 60), note(0, 10, 73)}), 960, unplayable},
        {"right hand 60 and 72", line({note(0, 10, 60), note(0, 10, 72)}), 960, std::nullopt},
        {"hands apart by two octaves", line({note(0, 10, 48, 0), note(0, 10, 72)}), 960, std::nullopt},
        {"six in one hand",
         line({note(0, 10, 60), note(0, 10, 61), note(0, 10, 62), note(0, 10, 63), note(0, 10, 64),
                note(0, 10, 65)}),
         960, unplayable},
        {"five in one hand",
         line({note(0, 10, 60), note(0, 10, 61), note(0, 10, 62), note(0, 10, 63), note(0, 10, 64)}),
         960, std::nullopt},
        {"a held key struck again", line({note(0, 10, 60), note(5, 15, 60)}), 960, unplayable},
        {"a key struck where it was released", line({note(0, 10, 60), note(10, 20, 60)}), 960,
         std::nullopt},
        {"a note in a silence", line({note(400, 500, 60)}, {}, {{480, 960}}), 960, unsorted},
        {"a note ending where a silence starts", line({note(400, 480, 60)}, {}, {{480, 960}}), 960,
         std::nullopt},
        {"key 20", line({note(0, 10, 20)}), 960, unsorted},
        {"velocity 0", line({KeyboardNote{0, 10, 60, 0, 1}}), 960, unsorted},
        {"an empty note", line({note(10, 10, 60)}), 960, unsorted},
        {"hand 2", line({note(0, 10, 60, 2)}), 960, unsorted},
        // Only two hands exist: any other hand byte is as invalid as 2.
        {"hand 3", line({note(0, 10, 60, 3)}), 960, unsorted},
    };
    for (const PerformanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = validate_keyboard_performance(c.performance, c.length);
        if (c.error) {
            // Reading the error of a successful result is not allowed, so the test has to stop
            // here if validation passed.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            // The streamed error is evaluated only when the expectation fails, which is when an
            // error exists.
            EXPECT_TRUE(result.has_value()) << result.error();
        }
    }
}

TEST(KeyboardPerformanceValidation, BoundsItsLists) {
    KeyboardPerformance many;
    // These identical spans also overlap each other, yet the expected message is about their
    // number: the count is checked before the contents.
    many.dampers.assign(kMaxKeyboardControls + 1, KeyboardSpan{0, 1});
    EXPECT_EQ(validate_keyboard_performance(many, 10).error(), "Too many keyboard controls.");
    KeyboardPerformance crowded;
    // Identical notes would be refused as unsorted too, so this row shows that the note limit
    // comes first. It shares its message with a zero length.
    crowded.notes.assign(kMaxKeyboardNotes + 1, note(0, 1, 60));
    EXPECT_EQ(validate_keyboard_performance(crowded, 10).error(), "Invalid keyboard performance length.");
}

// One bar of C, a rest, then a bar of G.
KeyboardSectionPart section() {
    // This is the valid part that each row below changes in one respect. Resolution and meter keep
    // their defaults, and the chords fill the length without a gap: 3840 + 1920 + 3840 is 9600.
    KeyboardSectionPart part;
    part.length_ticks = 9600;
    part.chords = {{"C", {60, 64, 67}, 0, 3840}, {"N.C.", {}, 3840, 5760}, {"G", {55, 59, 62}, 5760, 9600}};
    // Rows refer to these notes by position. Index 3 is the only note of the G chord, so removing
    // it leaves that chord silent.
    part.performance.notes = {note(0, 400, 60), note(0, 400, 64), note(0, 400, 67), note(6000, 6200, 59)};
    // The silence must cover exactly the ticks of the N.C. chord; a row that changes one and not
    // the other is refused.
    part.performance.silences = {{3840, 5760}};
    return part;
}

// The change is applied to a fresh part, so rows can't affect each other and may stand in any
// order.
struct SectionCase {
    const char* name;
    std::function<void(KeyboardSectionPart&)> change;
    std::optional<std::string> error;
};

// A rest is recognised by its symbol, with case and outer spaces ignored: " n.c. " passes and
// "rest" does not. A grip must fit its symbol, so 60, 63, 67 fails under C because 63 is the minor
// third. A note must then use a key of its chord's grip, as 60 does not for G.
TEST(KeyboardSectionValidation, BindsNotesAndRestsToTheWrittenHarmony) {
    const std::string outside = "Keyboard note outside its written grip.";
    const std::vector<SectionCase> cases = {
        {"the part as written", [](KeyboardSectionPart&) {}, std::nullopt},
        {"resolution 23", [](KeyboardSectionPart& p) { p.ticks_per_quarter = 23; },
         "Invalid keyboard source length or resolution."},
        {"no length", [](KeyboardSectionPart& p) { p.length_ticks = 0; },
         "Invalid keyboard source length or resolution."},
        {"a 4/3 meter", [](KeyboardSectionPart& p) { p.denominator = 3; },
         "time-signature denominator 3 must be a power of two in 1..=32"},
        {"chords overlapping", [](KeyboardSectionPart& p) { p.chords[1].start_tick = 3839; },
         "Invalid keyboard chord interval."},
        {"a 257-byte symbol", [](KeyboardSectionPart& p) { p.chords[0].symbol = "C" + std::string(256, ' '); },
         "Invalid keyboard chord interval."},
        {"a rest's silence one tick longer", [](KeyboardSectionPart& p) { p.performance.silences[0].end_tick = 5761; },
         "Keyboard rest does not match written harmony."},
        {"a rest without its symbol", [](KeyboardSectionPart& p) { p.chords[1].symbol = "rest"; },
         "Keyboard rest does not match written harmony."},
        {"a rest in other spelling", [](KeyboardSectionPart& p) { p.chords[1].symbol = " n.c. "; }, std::nullopt},
        {"a grip of another chord", [](KeyboardSectionPart& p) { p.chords[0].keys = {60, 63, 67}; },
         "Keyboard fingering does not fit its harmony."},
        {"a symbol nobody can voice", [](KeyboardSectionPart& p) { p.chords[0].symbol = "H"; },
         "Cannot voice H on the keyboard."},
        {"a key outside the grip", [](KeyboardSectionPart& p) { p.performance.notes[3].key = 60; }, outside},
        {"a note ringing past its chord",
         [](KeyboardSectionPart& p) {
             // Ending the chord at 9000 lets the note ring past it to 9100 and still stay inside
             // the section's 9600 ticks, so only the grip rule can object.
             p.chords[2].end_tick = 9000;
             p.performance.notes[3].end_tick = 9100;
         },
         outside},
        {"a note between a rest and the next chord",
         [](KeyboardSectionPart& p) {
             p.performance.silences.clear();
             // Shortening the rest opens a gap from 4800 to 5760 that no chord covers. The silence
             // is shortened to match, or the rest check would fail instead.
             p.chords[1] = {"N.C.", {}, 3840, 4800};
             p.performance.silences = {{3840, 4800}};
             // Inserting at index 3 keeps the notes in start order, with 4900 before 6000. Key 59
             // belongs to the G grip, so it is the timing that puts the note outside.
             p.performance.notes.insert(p.performance.notes.begin() + 3, note(4900, 5000, 59));
         },
         outside},
        {"a note after the last chord",
         [](KeyboardSectionPart& p) {
             // The added note lies within the section but after every chord, which gives the
             // unbound message and not the grip one used for a gap between chords. G keeps its
             // note at 6000, so it isn't reported as empty.
             p.chords[2].end_tick = 9000;
             p.performance.notes.push_back(note(9100, 9200, 59));
         },
         "Unbound keyboard note or rest."},
        {"a chord without notes", [](KeyboardSectionPart& p) { p.performance.notes.pop_back(); },
         "A keyboard chord has no sounding notes."},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyboardSectionPart part = section();
        c.change(part);
        // The copy is taken after the change and compared before the result is looked at, so a
        // part must stay unaltered whether it is accepted or refused.
        const KeyboardSectionPart before = part;
        const auto result = validate_keyboard_section_part(part);
        EXPECT_EQ(part, before);
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result.has_value()) << result.error();
        }
    }
}

}  // namespace
}  // namespace arranger
