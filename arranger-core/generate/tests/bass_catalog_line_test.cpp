/*
 * Composes catalog bass lines for built-in styles on small charts and checks pitch, role, accent
 * and labels note by note. line_of runs the two steps in order: the clock from the song, then the
 * line from song, engine, options and clock. The figure tests ask for a figure number and let
 * straight_style_with_figure search the style list for an unswung match. Where a test predicts the
 * figure's own pitches it uses phrase_onset to step over the call-and-answer notes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "arranger/accompaniment/generate/catalog_composition/bass.hpp"
#include "arranger/accompaniment/generate/catalog_composition/positions.hpp"
#include "arranger/accompaniment/generate/catalog_composition/recipes.hpp"
#include "arranger/style/builtin_manifests.hpp"
#include "bass_fixtures.hpp"
#include "catalog_fixtures.hpp"
#include "rhythm/feel.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;
using testing::chart_song;
using testing::engine_of;

// A failed composition is reported here and comes back as an empty line, so a caller that loops
// over the notes also needs its own check that there were some.
std::vector<BassEvent> line_of(const sequencer::Song& song, const style::StyleEngine& engine,
                               const GenerationOptions& options = {}) {
    const auto clock = build_catalog_clock(song);
    EXPECT_TRUE(clock.has_value());
    auto line = compose_catalog_bass_line(song, engine, options, *clock);
    EXPECT_TRUE(line.has_value()) << line.error().message;
    return line.value_or(std::vector<BassEvent>{});
}

// An engine with no groove feel counts as straight. Swing would move notes off their grid ticks,
// and the tests look notes up by exact tick.
bool straight(const style::StyleEngine& engine) {
    return !engine.groove_feel || engine.groove_feel->kind == rhythm::FeelKind::Straight;
}

// The first straight (unswung) style whose recipe plays the figure.
std::optional<BuiltinStyle> straight_style_with_figure(std::uint8_t figure) {
    for (const BuiltinStyle s : style::all_builtin_styles())
        if (catalog_recipe_for_style(s).bass_figure == figure && straight(engine_of(s)))
            return s;
    return std::nullopt;
}

// Overwrites only the symbol and root of the leading chords, so a slash bass has to be set
// separately. The song must have at least as many chords as the list.
void set_symbols(sequencer::Song& song, std::initializer_list<std::pair<const char*, int>> chords) {
    std::size_t i = 0;
    for (const auto& [symbol, root] : chords) {
        song.chords[i].symbol = symbol;
        song.chords[i].root = static_cast<harmony::PitchClass>(root);
        ++i;
    }
}

// Call-and-answer onsets draw their tone from the seed; the figure tests look past them.
bool phrase_onset(const sequencer::Song& song, const style::StyleEngine& engine, std::uint64_t tick) {
    // The positions are rebuilt with default options, which matches line_of only when that is also
    // called without options. The map leads from onset tick to a flag that is true for a phrase
    // onset; a tick missing from the map counts as false.
    const auto clock = build_catalog_clock(song);
    const auto onsets = catalog_bass_positions(song, engine, {}, *clock);
    const auto it = onsets->find(tick);
    return it != onsets->end() && it->second;
}

const BassEvent* event_at(const std::vector<BassEvent>& line, std::uint64_t tick) {
    for (const BassEvent& e : line)
        if (e.start_tick == tick) return &e;
    return nullptr;
}

TEST(CatalogBassLine, FirstChordStartsOnC2AndTheNextChordTakesTheNearerRoot) {
    const auto style = straight_style_with_figure(0);
    ASSERT_TRUE(style.has_value());
    const sequencer::Song song = chart_song(4, 4, 2);  // C then G
    const auto line = line_of(song, engine_of(*style));
    const BassEvent* first = event_at(line, 0);
    const BassEvent* second = event_at(line, song.chords[1].start_tick);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->pitch, 36);
    EXPECT_EQ(first->role, NoteRole::Root);
    EXPECT_TRUE(first->required);  // a chord start is accented
    EXPECT_EQ(second->pitch, 31);  // 5 below 36, where 43 is 7 above
    EXPECT_EQ(first->chord_label, "c0");
    EXPECT_EQ(first->source_label, "A");
    EXPECT_EQ(first->attribute, 3);  // the section's role
}

TEST(CatalogBassLine, OctaveFigurePlaysTheUpperOctaveOnOffBeats) {
    const auto style = straight_style_with_figure(2);
    ASSERT_TRUE(style.has_value());
    sequencer::Song song = chart_song(4, 4, 1);
    // B lies at 35, one semitone below 36, and at 47, eleven above, so the chord starts on 35 and
    // its octave is 47.
    set_symbols(song, {{"B", 11}});
    const auto line = line_of(song, engine_of(*style));
    // An eighth is half a quarter, 480 ticks at 960 a quarter. Tick 1440 is three whole eighths,
    // an odd number, and is checked; 720 also divides to an odd 1 but leaves 240 over, so it is
    // passed by.
    const std::uint64_t eighth = song.ticks_per_quarter / 2;
    int octaves = 0;
    for (const BassEvent& e : line) {
        if (e.start_tick == 0) {
            EXPECT_EQ(e.pitch, 35);  // B1 on the chord's start
        } else if ((e.start_tick / eighth) % 2 == 1 && e.start_tick % eighth == 0 &&
                   !phrase_onset(song, engine_of(*style), e.start_tick)) {
            EXPECT_EQ(e.pitch, 47) << "tick " << e.start_tick;
            EXPECT_EQ(e.role, NoteRole::Octave);
            ++octaves;
        }
    }
    EXPECT_GT(octaves, 0);
}

TEST(CatalogBassLine, SlashChordStartsOnItsBassAndKeepsTheChordsFifth) {
    const auto style = straight_style_with_figure(1);
    ASSERT_TRUE(style.has_value());
    sequencer::Song song = chart_song(4, 4, 1);
    set_symbols(song, {{"C/E", 0}});
    song.chords[0].bass = 4;
    const auto line = line_of(song, engine_of(*style));
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.front().pitch, 40);  // E, nearest 36
    EXPECT_EQ(line.front().role, NoteRole::Root);
    // Classes 4 and 7 are the bass note E and the G that is the fifth of C. A fifth counted from
    // the bass note would be B, class 11, and fail here.
    for (const BassEvent& e : line) {
        SCOPED_TRACE(e.start_tick);
        if (phrase_onset(song, engine_of(*style), e.start_tick)) continue;
        EXPECT_TRUE(*e.pitch % 12 == 4 || *e.pitch % 12 == 7) << int(*e.pitch);
        if (*e.pitch % 12 == 7) {
            EXPECT_EQ(e.role, NoteRole::Fifth);
        }
    }
}

TEST(CatalogBassLine, PhraseOnsetsOffTheChordStartAreNeverRoots) {
    int phrase_notes = 0;
    for (const BuiltinStyle s : style::all_builtin_styles()) {
        const style::StyleEngine engine = engine_of(s);
        if (!straight(engine)) continue;  // unswung, so a note sits on its onset
        const sequencer::Song song = chart_song(4, 4, 16);
        const auto clock = build_catalog_clock(song);
        ASSERT_TRUE(clock.has_value());
        GenerationOptions options;
        const auto onsets = catalog_bass_positions(song, engine, options, *clock);
        ASSERT_TRUE(onsets.has_value());
        const auto line = line_of(song, engine, options);
        for (const auto& [tick, phrase] : *onsets) {
            if (!phrase) continue;
            const BassEvent* e = event_at(line, tick);
            // An onset need not end up as a note, so a gap is skipped, and the count after the
            // loops proves that some phrase notes were checked.
            if (e == nullptr) continue;
            SCOPED_TRACE(::testing::Message() << "style " << int(s) << " tick " << tick);
            const bool chord_start = tick % (4 * song.ticks_per_quarter) == 0;
            if (chord_start) {
                EXPECT_EQ(e->role, NoteRole::Root);
                EXPECT_TRUE(e->required);
            } else {
                EXPECT_NE(e->role, NoteRole::Root);
                EXPECT_FALSE(e->required);
            }
            ++phrase_notes;
        }
    }
    EXPECT_GT(phrase_notes, 0);
}

TEST(CatalogBassLine, EveryStyleAndDensityWritesAPlayableLineTwiceAlike) {
    const sequencer::Song song = chart_song(4, 4, 16);
    std::size_t notes = 0;
    for (const BuiltinStyle s : style::all_builtin_styles())
        for (std::uint8_t density = 0; density <= 2; ++density) {
            SCOPED_TRACE(::testing::Message() << "style " << int(s) << " density " << int(density));
            GenerationOptions options;
            options.bass_density = density;
            const auto line = line_of(song, engine_of(s), options);
            testing::expect_playable_bass_line(line, song.length_ticks);
            // The second composition starts from the same inputs and must match event for event,
            // which fails if hidden state or an unseeded random draw leaks into the line.
            EXPECT_EQ(line, line_of(song, engine_of(s), options));
            notes += line.size();
        }
    EXPECT_GT(notes, 54u * 3 * 16);
}

TEST(CatalogBassLine, StyleWithoutRecipeIsABrokenInvariant) {
    const sequencer::Song song = chart_song(4, 4, 1);
    style::StyleEngine engine = engine_of(BuiltinStyle::ModernPop);
    // The rest of the engine is left as it was, so the missing recipe alone causes the failure. It
    // arrives as an exception, not as the error value that line_of looks for.
    engine.catalog_recipe.reset();
    const auto clock = build_catalog_clock(song);
    ASSERT_TRUE(clock.has_value());
    try {
        (void)compose_catalog_bass_line(song, engine, {}, *clock);
        FAIL() << "composed without a recipe";
    } catch (const support::InternalError& error) {
        EXPECT_STREQ(error.what(), "internal error: catalog branch");
    }
}

}  // namespace
}  // namespace arranger
