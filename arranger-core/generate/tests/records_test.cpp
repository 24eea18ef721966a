/*
 * Pins down how a plan record is cloned, compared and read by the functions that work on it. The
 * tests start from a fully populated fixture or a default record, change a field or two, and check
 * which answer flips. Each test edits its own plan, and the shared manifest fixture is copied
 * before it is changed.
 */
#include "arranger/records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "arranger/services.hpp"
#include "contract_fixtures.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

TEST(Accompaniment, CopiesEveryOptionalRecordDeepAndEqual) {
    const Accompaniment plan = testing_support::full_plan();
    // Cloning shows nothing about an optional record that is absent, so the fixture must hold them
    // first. The arrows through these records further down rely on it too.
    ASSERT_TRUE(plan.sampled_seeds && plan.guitar_capture && plan.chart_pulse && plan.style_id &&
                plan.manifest && plan.rhythm_capture && plan.keyboard && plan.sampled_revision &&
                plan.timbre && plan.options.guitar && plan.options.keyboard);

    Accompaniment copy = clone_accompaniment(plan);
    EXPECT_EQ(copy, plan);

    // The edits reach containers nested inside the optional records, because a clone that shared
    // inner storage would still pass the equality check above.
    copy.bass.push_back(copy.bass.front());
    copy.guitar_capture->performed.notes.clear();
    copy.keyboard->sections["verse"].performance.notes.front().key = 61;
    copy.section_settings["verse"].options.seed = 1;
    copy.rhythm_capture->input.drums.clear();
    copy.chart_pulse->source_clocks["verse"].pulse.reset();
    copy.manifest->metadata.tags.push_back("changed");
    EXPECT_NE(copy, plan);

    // That the copy now differs does not show the plan stayed put, so the plan is compared with a
    // freshly built fixture.
    const Accompaniment original = testing_support::full_plan();
    EXPECT_EQ(plan, original);
    EXPECT_EQ(plan.bass.size(), 1u);
    EXPECT_EQ(plan.guitar_capture->performed.notes.size(), 3u);
    EXPECT_EQ(plan.keyboard->sections.at("verse").performance.notes.front().key, 55);
}

TEST(Accompaniment, ANaNTempoNeverEqualsItsCopy) {
    Accompaniment plan = testing_support::full_plan();
    // NaN compares unequal to itself, so equality cannot be used to confirm a clone whose tempo is
    // NaN.
    plan.tempo_bpm = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(clone_accompaniment(plan), plan);
}

TEST(Accompaniment, EffectiveSchemaIsTheKeyboardBaseWhenThereIsOne) {
    Accompaniment plan = testing_support::full_plan();
    EXPECT_EQ(plan.schema_version, 7u);
    EXPECT_EQ(effective_schema(plan), 6u);
    // With a keyboard present the setter writes its base schema, 6 to 4, and leaves the plan's own
    // 7 alone. After the reset both calls fall back to schema_version.
    set_effective_schema(plan, 4);
    EXPECT_EQ(plan.keyboard->base_schema_version, 4u);
    EXPECT_EQ(plan.schema_version, 7u);

    plan.keyboard.reset();
    EXPECT_EQ(effective_schema(plan), 7u);
    set_effective_schema(plan, 5);
    EXPECT_EQ(plan.schema_version, 5u);
}

TEST(GuitarCapture, ControlEntriesExactlyAtRevisionFour) {
    for (std::uint32_t revision = 1; revision <= 4; ++revision) {
        SCOPED_TRACE(revision);
        GuitarCapture capture;
        capture.revision = revision;
        capture.control_entries = false;
        // Flag and revision must agree both ways: revisions 1 to 3 are consistent without control
        // entries, revision 4 with them.
        EXPECT_EQ(guitar_capture_entries_consistent(capture), revision != 4);
        capture.control_entries = true;
        EXPECT_EQ(guitar_capture_entries_consistent(capture), revision == 4);
    }
}

TEST(SongClockMatchesAccompaniment, ComparesTempoBitsMeterResolutionAndLength) {
    Accompaniment plan;
    plan.tempo_bpm = 0.0f;
    plan.length_ticks = 3840;
    sequencer::Song song;
    song.tempo_bpm = 0.0f;
    song.length_ticks = 3840;
    song.time_signature = {4, 4};
    song.ticks_per_quarter = plan.ticks_per_quarter;
    song.name = "anything";
    EXPECT_TRUE(song_clock_matches_accompaniment(song, plan));

    struct Case {
        const char* what;
        void (*edit)(sequencer::Song&);
    };
    // Each case edits a fresh copy of the matching song, so a single field explains the mismatch.
    // Since -0.0f == 0.0f holds for floats, the zero case passes only if tempos are compared by
    // their bits.
    const Case cases[] = {
        {"length only", [](sequencer::Song& s) { s.length_ticks += 1; }},
        {"-0.0 against 0.0", [](sequencer::Song& s) { s.tempo_bpm = -0.0f; }},
        {"numerator", [](sequencer::Song& s) { s.time_signature.numerator = 3; }},
        {"denominator", [](sequencer::Song& s) { s.time_signature.denominator = 8; }},
        {"resolution", [](sequencer::Song& s) { s.ticks_per_quarter = 480; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sequencer::Song changed = song;
        c.edit(changed);
        EXPECT_FALSE(song_clock_matches_accompaniment(changed, plan));
    }
}

TEST(CaptureStyleRecipe, TakesTheGenreOfTheBuiltinOrOfTheCustomStyleId) {
    const style::StyleManifest& rock = testing_support::rock_manifest();
    ASSERT_TRUE(rock.engine.catalog_recipe.has_value());
    const StyleRecipe builtin = capture_style_recipe(rock.id.text(), rock);
    EXPECT_EQ(builtin.style_id, rock.id.text());
    EXPECT_EQ(builtin.manifest, rock);
    EXPECT_EQ(builtin.engine, rock.engine);
    EXPECT_EQ(builtin.timbre, rock.timbre);
    EXPECT_EQ(builtin.guitar_genre,
              style::legacy_genre_of_builtin_style(*rock.engine.catalog_recipe));

    style::StyleManifest custom = rock;
    // Without a catalog recipe the genre comes from the id, matched exactly: "funk" gives Funk,
    // while "Funk" and unknown ids give Rock.
    custom.engine.catalog_recipe.reset();
    struct Case {
        const char* id;
        style::GuitarGenre genre;
    };
    const Case cases[] = {
        {"funk", style::GuitarGenre::Funk},
        {"jazz", style::GuitarGenre::Jazz},
        {"Funk", style::GuitarGenre::Rock},
        {"my-style", style::GuitarGenre::Rock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(capture_style_recipe(c.id, custom).guitar_genre, c.genre);
    }
}

TEST(Services, AnswerThePlainRoadsAndRefuseCaptureRoadsUntilTheirOwnersLand) {
    Accompaniment plain;
    EXPECT_TRUE(check_chart_pulse_capture(plain).has_value());
    EXPECT_TRUE(check_captured_guitar_notes(std::nullopt));
    EXPECT_FALSE(section_sources_differ(std::nullopt, {}));

    Accompaniment asks = plain;
    // A chart meter request in one section is enough to demand a capture. The schema 6 plan below
    // is refused without such a request, so either condition counts alone.
    asks.section_settings["verse"].options.chart_meter = ChartMeterRequest{};
    const auto refused = check_chart_pulse_capture(asks);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
              "invalid generation options: chart pulse settings require an explicit schema 6 "
              "clock capture");
    Accompaniment schema_six = plain;
    schema_six.schema_version = 6;
    EXPECT_FALSE(check_chart_pulse_capture(schema_six).has_value());

    const Accompaniment full = testing_support::full_plan();
    // A capture agrees with the occurrences stored beside it and differs from an empty list, while
    // no capture and no occurrences count as agreement.
    EXPECT_FALSE(section_sources_differ(full.guitar_capture, full.source_occurrences));
    EXPECT_TRUE(section_sources_differ(full.guitar_capture, {}));
    EXPECT_EQ(clone_guitar_capture(*full.guitar_capture), *full.guitar_capture);

    EXPECT_FALSE(check_chart_pulse_capture(full).has_value());
    EXPECT_THROW((void)check_captured_guitar_notes(full.guitar_capture), support::InternalError);
    EXPECT_THROW((void)verify_captured_guitar(*full.guitar_capture, full), support::InternalError);
}

}  // namespace
}  // namespace arranger
