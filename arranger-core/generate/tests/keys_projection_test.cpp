/*
 * Follows the keyboard part from a generation request to the notes heard in the performance.
 * Generation phrases each source section once and stores it with the list of its occurrences;
 * projection then copies the stored notes to each occurrence and applies playback instructions
 * such as shots, holds and silences. The first tests run the whole path on a verse, chorus, verse
 * song. Later ones build a part by hand, so that a single instruction, placement or limit can be
 * studied with exact ticks.
 */
#include "arranger/comp/keys/projection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "arranger/comp/keys/validation.hpp"
#include "arranger/services.hpp"
#include "keys_fixtures.hpp"
#include "plan_fixtures.hpp"
#include "sequencer/performance.hpp"

namespace arranger {
namespace {

using testing_support::keys_settings;
using testing_support::keys_song;
using testing_support::rock_settings;
using testing_support::sectioned_plan;

using sequencer::PlaybackInstruction;
using sequencer::PlaybackPart;

// Verse [0, 3840) and chorus [3840, 7680), two chords each.
sequencer::Song source_song(const char* verse_second = "Am7") {
    // The verse's second chord is a parameter so that the lock test can change the harmony of one
    // section while lengths and section bounds stay the same.
    sequencer::Song song = keys_song({{"C", 1920}, {verse_second, 1920}, {"F", 1920}, {"G7", 1920}});
    song.sections = {{"verse", "Verse", 0, 3840, 1.0f, 10}, {"chorus", "Chorus", 3840, 7680, 1.0f, 10}};
    return song;
}

// Verse, chorus, verse again: the occurrences of the sectioned plan.
sequencer::Performance verse_chorus_verse(const sequencer::Song& song) {
    // The verse is named twice, so the performance has three occurrences over two source sections,
    // and the third begins at 7680.
    const sequencer::PerformanceSequence sequence{
        {{"one", "verse", 1}, {"two", "chorus", 1}, {"three", "verse", 1}}};
    auto performance = sequencer::compile_performance(song, sequence);
    if (!performance) throw std::logic_error(performance.error().message);
    return *performance;
}

SectionBandSettings keyed(std::uint32_t take = 0, bool locked = false) {
    GenerationOptions options;
    options.keyboard = KeyboardRequest{1, 1, 0};
    options.takes[kKeysPart] = take;
    options.locks[kKeysPart] = locked;
    return rock_settings(options);
}

// Both sections get the same settings, so a difference between their parts comes from the chords
// alone.
SectionSettingsMap both(const SectionBandSettings& settings) {
    return {{"verse", settings}, {"chorus", settings}};
}

std::expected<Accompaniment, GenerationError> generate(const sequencer::Song& song,
                                                       const SectionBandSettings& settings,
                                                       const Accompaniment* previous = nullptr) {
    // The performance and the base plan are made afresh on every call, so two calls with equal
    // arguments share no state, and comparing their results is a real test of repeatability.
    return generate_keyboard_part(song, verse_chorus_verse(song), settings, both(settings), previous,
                                  sectioned_plan());
}

TEST(KeyboardGeneration, WritesEachSectionOnceAndPlacesItAtEveryOccurrence) {
    const sequencer::Song song = source_song();
    const auto plan = generate(song, keyed());
    ASSERT_TRUE(plan.has_value()) << plan.error().message;
    ASSERT_TRUE(plan->keyboard.has_value());
    const KeyboardPart& part = *plan->keyboard;
    EXPECT_EQ(part.sections.size(), 2u);
    EXPECT_EQ(part.occurrences.size(), 3u);
    // Adding a keyboard raises the plan's schema version. The version it had before is kept in the
    // part as its base version.
    EXPECT_EQ(plan->schema_version, kKeyboardSchemaVersion);
    EXPECT_EQ(part.base_schema_version, 2u);
    EXPECT_TRUE(validate_accompaniment(*plan).has_value());
    EXPECT_EQ(plan->options.keyboard, (KeyboardRequest{1, 1, 0}));

    const auto line = project_keyboard_part(part);
    ASSERT_TRUE(line.has_value()) << line.error();
    const auto& verse = part.sections.at("verse").performance.notes;
    std::vector<KeyboardNote> first, third;
    for (const KeyboardNote& n : line->notes) {
        if (n.start_tick < 3840) first.push_back(n);
        // The third occurrence is moved back by its start, 7680, so it can be compared directly
        // with the stored verse, whose ticks begin at 0.
        if (n.start_tick >= 7680) third.push_back({n.start_tick - 7680, n.end_tick - 7680, n.key, n.velocity, n.hand});
    }
    EXPECT_EQ(first, verse);
    EXPECT_EQ(third, verse);
    // Two chords in each of three occurrences, each with its own pedal span, make six. Spans are
    // not joined where occurrences meet.
    EXPECT_EQ(line->dampers.size(), 6u);

    // Rerunning gives the same plan.
    EXPECT_EQ(generate(song, keyed()), plan);
}

TEST(KeyboardGeneration, LeavesThePlanAloneWithoutARequest) {
    const sequencer::Song song = source_song();
    const auto plain = generate_keyboard_part(song, verse_chorus_verse(song), rock_settings(),
                                              both(rock_settings()), nullptr, sectioned_plan());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, sectioned_plan());
    // No occurrences at all: fine while the keyboard is off, refused when it is asked for.
    const sequencer::Performance empty{song, {}, false};
    // The song has no occurrences, which matters only when a keyboard is requested. Without a
    // request the base plan must come back unchanged, even though there is nothing to place.
    EXPECT_EQ(generate_keyboard_part(song, empty, rock_settings(), {}, nullptr, sectioned_plan()),
              sectioned_plan());
    EXPECT_EQ(generate_keyboard_part(song, empty, keyed(), {}, nullptr, sectioned_plan()).error(),
              invalid_generation_options("Keyboard needs a source section."));
}

TEST(KeyboardGeneration, ALockReusesTheStoredSectionOrRefuses) {
    const auto first = generate(source_song(), keyed());
    ASSERT_TRUE(first.has_value());
    const Accompaniment previous = *first;
    // Another take would phrase anew; the lock keeps the stored part byte for byte.
    const auto locked = generate(source_song(), keyed(5, true), &previous);
    ASSERT_TRUE(locked.has_value()) << locked.error().message;
    EXPECT_EQ(locked->keyboard->sections, previous.keyboard->sections);
    // The control for the lock: take 5 without it gives different sections, so the equality above
    // cannot be a coincidence of two takes sounding alike.
    const auto retaken = generate(source_song(), keyed(5));
    ASSERT_TRUE(retaken.has_value());
    EXPECT_NE(retaken->keyboard->sections, previous.keyboard->sections);

    const GenerationError lock_error = make_generation_error(
        GenerationErrorKind::IncompatibleLock, "Keyboard lock needs the same source, chords and meter.");
    // A changed verse chord and a missing earlier plan both end in the same error. A lock that
    // cannot be honoured is refused and does not fall back to fresh phrasing.
    EXPECT_EQ(generate(source_song("Dm7"), keyed(0, true), &previous).error(), lock_error);
    EXPECT_EQ(generate(source_song(), keyed(0, true), nullptr).error(), lock_error);
    // The earlier plan is passed by pointer, so this confirms that neither the successful nor the
    // refused calls altered it.
    EXPECT_EQ(previous, *first);
}

TEST(KeyboardGeneration, PlansTheValidatorRefuses) {
    auto plan = generate(source_song(), keyed());
    ASSERT_TRUE(plan.has_value());
    Accompaniment schema_six = *plan;
    schema_six.schema_version = 6;
    EXPECT_EQ(validate_accompaniment(schema_six).error().detail,
              "Keyboard configuration, capture and plan revision disagree.");
    Accompaniment orphan = *plan;
    // The copied section is valid in itself, but no occurrence names "bridge", so the only thing
    // left to refuse is the missing reference.
    orphan.keyboard->sections["bridge"] = orphan.keyboard->sections["chorus"];
    EXPECT_EQ(validate_accompaniment(orphan).error().detail, "Unreferenced keyboard source.");
}

TEST(KeyboardSettingsDerivation, ResolvesThePatternFromTheStyle) {
    style::StyleManifest manifest = testing_support::rock_manifest();
    manifest.family = style::StyleFamily::Metal;
    EXPECT_EQ(keyboard_pattern_for_style("heavy", manifest), 4);
    // The style id "jazz-ballad" decides before the family does: it gives pattern 2 under Metal as
    // well as under Jazz, while other ids take the pattern of their family.
    EXPECT_EQ(keyboard_pattern_for_style("jazz-ballad", manifest), 2);
    manifest.family = style::StyleFamily::Jazz;
    EXPECT_EQ(keyboard_pattern_for_style("jazz-ballad", manifest), 2);
    EXPECT_EQ(keyboard_pattern_for_style("bebop", manifest), 3);
    manifest.family = style::StyleFamily::Rock;
    EXPECT_EQ(keyboard_pattern_for_style("rock", manifest), 1);

    GenerationOptions options;
    // The values differ so that each can be traced: 2 becomes the density tier, 3 the touch, and 0
    // leaves the pattern to the style, which gives 3 for a jazz id.
    options.keyboard = KeyboardRequest{2, 3, 0};
    options.alt_time = 1;
    options.takes[kKeysPart] = 3;
    options.dynamics[kKeysPart] = 0;
    options.part_controls[kKeysPart].fill = 51;
    manifest.family = style::StyleFamily::Jazz;
    const KeyboardSettings s = derive_keyboard_settings(options, "bebop", manifest);
    EXPECT_EQ(s.pattern, 3);
    EXPECT_EQ(s.rate, 0.5f);
    EXPECT_EQ(s.seed, kDefaultGenerationSeed + 3);
    EXPECT_EQ(s.push, -0.68f);
    // The fill control is a byte, and 51 / 255 = 0.2.
    EXPECT_EQ(s.density, 0.2f);
    EXPECT_EQ(s.touch, 3);
    EXPECT_EQ(s.density_tier, 2);
    // An explicit level takes over from the dynamics setting, which gave -0.68 above. 128 is the
    // neutral middle and 255 the full forward push.
    options.part_controls[kKeysPart].level = 128;
    EXPECT_EQ(derive_keyboard_settings(options, "bebop", manifest).push, 0.0f);
    options.part_controls[kKeysPart].level = 255;
    EXPECT_EQ(derive_keyboard_settings(options, "bebop", manifest).push, 1.0f);
}

// A hand-built part: one 4/4 bar of C at 960 whose notes are given, occurring at `at`.
KeyboardPart one_bar_part(std::vector<KeyboardNote> notes, std::vector<PlaybackInstruction> instructions,
                          std::uint64_t at = 0, std::uint64_t length = 3840) {
    KeyboardSectionPart bar;
    bar.length_ticks = 3840;
    bar.chords = {{"C", {60, 64, 67}, 0, 3840}};
    bar.performance.notes = std::move(notes);
    KeyboardPart part;
    // The source range stays 0 to 3840 while `at` moves only the performed range. The score length
    // is a separate argument, so a test can make the two disagree.
    part.occurrences = {{"one", "A", 0, 3840, at, at + 3840, 0}};
    part.instructions = std::move(instructions);
    part.sections["A"] = bar;
    part.length_ticks = length;
    return part;
}

PlaybackInstruction comping(std::uint64_t start, std::uint64_t end, sequencer::PlaybackKind kind) {
    return {start, end, kind, PlaybackPart::Comping};
}

TEST(KeyboardProjection, AStabSoundsForASixteenthOfAWholeNote) {
    const auto line = project_keyboard_part(one_bar_part(
        {KeyboardNote{0, 900, 60, 80, 1}}, {comping(1000, 2000, sequencer::Shot{})}));
    ASSERT_TRUE(line.has_value()) << line.error();
    // 3840 / 16 = 240, so the stab runs from 1000 to 1240. It plays the chord's whole grip, with
    // the lowest key in hand 0, the others in hand 1 and the top key louder. The written note has
    // ended before the shot and is left as it was.
    EXPECT_EQ(line->notes, (std::vector<KeyboardNote>{
                               {0, 900, 60, 80, 1}, {1000, 1240, 60, 87, 0}, {1000, 1240, 64, 87, 1},
                               {1000, 1240, 67, 99, 1}}));
    // A shot shorter than the stab ends with its span.
    const auto short_shot = project_keyboard_part(one_bar_part({KeyboardNote{0, 900, 60, 80, 1}},
                                                               {comping(1000, 1100, sequencer::Shot{})}));
    ASSERT_TRUE(short_shot.has_value());
    EXPECT_EQ(short_shot->notes.back().end_tick, 1100u);
}

TEST(KeyboardProjection, NoAttacksDropsOnlyTheNotesStartingInside) {
    const auto line = project_keyboard_part(one_bar_part(
        {KeyboardNote{0, 1500, 60, 80, 1}, KeyboardNote{1200, 1300, 64, 80, 1}, KeyboardNote{2000, 2100, 67, 80, 1}},
        {comping(1000, 1920, sequencer::SuppressAttacks{})}));
    ASSERT_TRUE(line.has_value()) << line.error();
    // The first note starts before the range and rings through it untouched, since only attacks
    // are suppressed. The one starting at 1200 is dropped, and the one at 2000 starts after the
    // end.
    EXPECT_EQ(line->notes, (std::vector<KeyboardNote>{{0, 1500, 60, 80, 1}, {2000, 2100, 67, 80, 1}}));
}

TEST(KeyboardProjection, HoldsStrikeAndCutWhatRingsIntoThem) {
    const auto line = project_keyboard_part(one_bar_part(
        {KeyboardNote{0, 1500, 60, 80, 1}},
        {comping(1000, 1500, sequencer::Hold{true}), comping(1500, 2500, sequencer::Hold{false})}));
    ASSERT_TRUE(line.has_value()) << line.error();
    // The first hold strikes at 1000 and cuts the written note there, 500 ticks early. The second
    // only continues it, so each key is a single note from 1000 to 2500 and is not struck again at
    // 1500.
    EXPECT_EQ(line->notes, (std::vector<KeyboardNote>{
                               {0, 1000, 60, 80, 1}, {1000, 2500, 60, 87, 0}, {1000, 2500, 64, 87, 1},
                               {1000, 2500, 67, 99, 1}}));
    // The continuation has no hold before it to extend. It is refused, because striking a chord
    // here would add an attack that was not asked for.
    const auto orphan = project_keyboard_part(
        one_bar_part({KeyboardNote{0, 900, 60, 80, 1}}, {comping(1500, 2500, sequencer::Hold{false})}));
    EXPECT_EQ(orphan.error(), "A keyboard hold continuation needs its preceding chord.");
}

TEST(KeyboardProjection, MergesAnInstructionSilenceWithARest) {
    KeyboardPart part = one_bar_part({KeyboardNote{1920, 2000, 60, 80, 1}},
                                     {comping(480, 1440, sequencer::Silence{})});
    KeyboardSectionPart& bar = part.sections["A"];
    bar.chords = {{"N.C.", {}, 0, 960}, {"C", {60, 64, 67}, 960, 3840}};
    // The rest covers 0 to 960 and the instruction 480 to 1440. They overlap, so the result must
    // be one span from 0 to 1440 and not two.
    bar.performance.silences = {{0, 960}};
    const auto line = project_keyboard_part(part);
    ASSERT_TRUE(line.has_value()) << line.error();
    EXPECT_EQ(line->silences, (std::vector<KeyboardSpan>{{0, 1440}}));
}

TEST(KeyboardProjection, RefusesWhatDoesNotFitItsScore) {
    const std::string outside = "Keyboard placement outside its score.";
    const KeyboardNote n{0, 900, 60, 80, 1};
    // Two ways past a score of 3840 ticks: shifted by one tick the bar ends at 3841, and shifted
    // by a whole bar it lies entirely outside.
    EXPECT_EQ(project_keyboard_part(one_bar_part({n}, {}, 1, 3840)).error(), outside);
    EXPECT_EQ(project_keyboard_part(one_bar_part({n}, {}, 3840, 3840)).error(), outside);
    KeyboardPart coarse = one_bar_part({n}, {});
    coarse.ticks_per_quarter = 480;
    EXPECT_EQ(project_keyboard_part(coarse).error(), outside);
    KeyboardPart overlapping = one_bar_part({n}, {}, 0, 7680);
    // The score is long enough for both, but the second occurrence starts at 3000 while the first
    // lasts until 3840, so it is the overlap that gets refused.
    overlapping.occurrences.push_back({"two", "A", 0, 3840, 3000, 6840, 0});
    EXPECT_EQ(project_keyboard_part(overlapping).error(), outside);
    KeyboardPart broken = one_bar_part({}, {});
    EXPECT_EQ(project_keyboard_part(broken).error(), "A keyboard chord has no sounding notes.");
    // Occurrences of sections without a part are skipped.
    KeyboardPart skipping = one_bar_part({n}, {}, 3840, 7680);
    // Section "B" has no stored part. It goes in at the front to keep occurrences in time order,
    // and its bar simply stays empty.
    skipping.occurrences.insert(skipping.occurrences.begin(), {"zero", "B", 0, 3840, 0, 3840, 0});
    EXPECT_TRUE(project_keyboard_part(skipping).has_value());
}

TEST(KeyboardProjection, CountsEveryPlacedEvent) {
    // 512 occurrences of a bar with 600 silences and notes pass the cap of 262144 placed events.
    KeyboardSectionPart bar;
    bar.length_ticks = 1200;
    for (std::uint64_t i = 0; i < 300; ++i) {
        bar.chords.push_back({"N.C.", {}, 4 * i, 4 * i + 2});
        bar.chords.push_back({"C", {60, 64, 67}, 4 * i + 2, 4 * i + 4});
        bar.performance.silences.push_back({4 * i, 4 * i + 2});
        // Every sounding chord needs at least one note, or the part would be refused for that
        // before its events were counted.
        bar.performance.notes.push_back({4 * i + 2, 4 * i + 3, 60, 80, 1});
    }
    KeyboardPart part;
    part.sections["A"] = bar;
    part.length_ticks = 1200 * 512;
    for (std::uint64_t i = 0; i < 512; ++i) {
        part.occurrences.push_back({"s" + std::to_string(i), "A", 0, 1200, 1200 * i, 1200 * (i + 1), 0});
    }
    EXPECT_EQ(project_keyboard_part(part).error(), "Too many performed keyboard events.");
    // 436 x 600 = 261600 fits under the cap, while one more occurrence would make 262200. This is
    // the largest count that passes, and the score is shortened to match.
    part.occurrences.resize(436);
    part.length_ticks = 1200 * 436;
    EXPECT_TRUE(project_keyboard_part(part).has_value());
}

TEST(KeyboardProjection, BoundsTheNotesItsStrikesAdd) {
    // 262142 placed notes leave room for two of the shot's three keys.
    KeyboardSectionPart bar;
    bar.length_ticks = 262200;
    bar.chords = {{"C", {60, 64, 67}, 0, 262200}};
    // One-tick notes laid end to end never hold the key twice, and the last ends at 262142, before
    // the shot at 262150, so the shot cuts none of them.
    for (std::uint64_t i = 0; i < 262142; ++i) bar.performance.notes.push_back({i, i + 1, 60, 80, 1});
    KeyboardPart part;
    part.occurrences = {{"one", "A", 0, 262200, 0, 262200, 0}};
    part.sections["A"] = bar;
    part.length_ticks = 262200;
    part.instructions = {comping(262150, 262160, sequencer::Shot{})};
    EXPECT_EQ(project_keyboard_part(part).error(), "Keyboard strike limit exceeded.");
    // With one note fewer, 262141 + 3 = 262144 lands exactly on the cap, which is still allowed.
    part.sections["A"].performance.notes.pop_back();
    EXPECT_TRUE(project_keyboard_part(part).has_value());
}

TEST(KeyboardSectionPartBuild, RefusesUnboundedSettings) {
    const auto song = keys_song({{"C"}});
    const std::string unbounded = "Keyboard needs a resolved pattern and bounded controls.";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<const char*, std::function<void(KeyboardSettings&)>>> cases = {
        {"NaN level", [&](KeyboardSettings& s) { s.level = nan; }},
        {"pattern 0", [](KeyboardSettings& s) { s.pattern = 0; }},
        {"pattern 5", [](KeyboardSettings& s) { s.pattern = 5; }},
        {"tier 3", [](KeyboardSettings& s) { s.density_tier = 3; }},
        {"touch 4", [](KeyboardSettings& s) { s.touch = 4; }},
        {"push 1.5", [](KeyboardSettings& s) { s.push = 1.5f; }},
        {"rate 3", [](KeyboardSettings& s) { s.rate = 3.0f; }},
        {"density NaN", [&](KeyboardSettings& s) { s.density = nan; }},
        {"humanize -0.1", [](KeyboardSettings& s) { s.humanize = -0.1f; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        // Each case starts again from accepted settings, so the one changed control is the only
        // possible reason for the refusal.
        KeyboardSettings settings = keys_settings(1, 1);
        change(settings);
        EXPECT_EQ(build_keyboard_section_part(song, settings).error(), unbounded);
    }
    // The swing ratio is tested apart from the table because it is refused with its own message,
    // not the general one about bounded controls.
    KeyboardSettings swing = keys_settings(1, 1);
    swing.feel_kind = 1;
    swing.swing_ratio = 3.5f;
    EXPECT_EQ(build_keyboard_section_part(song, swing).error(), "swing ratio must be finite and in 1..=3");
}

TEST(KeyboardSectionPartBuild, MatchesItsSourceOnly) {
    const auto song = keys_song({{"C"}, {"N.C.", 960}, {"G"}});
    const auto part = build_keyboard_section_part(song, keys_settings(1, 1));
    ASSERT_TRUE(part.has_value()) << part.error();
    EXPECT_TRUE(keyboard_section_matches_source(*part, song));
    sequencer::Song edited = song;
    // The trailing space changes no harmony, but symbols are compared as text, so even this counts
    // as a different source.
    edited.chords[2].symbol = "G ";
    EXPECT_FALSE(keyboard_section_matches_source(*part, edited));
    sequencer::Song slower = song;
    slower.ticks_per_quarter = 480;
    EXPECT_FALSE(keyboard_section_matches_source(*part, slower));
    KeyboardSectionPart no_rest = *part;
    // A rest must have no keys. Here the stored part is changed and not the song, which shows that
    // the match also checks the part against what the source calls for.
    no_rest.chords[1].keys = {60};
    EXPECT_FALSE(keyboard_section_matches_source(no_rest, song));
}

}  // namespace
}  // namespace arranger
