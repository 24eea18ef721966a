/*
 * Checks where drum fills land, how each kit reworks them and which hi-hats give way to them.
 * place_fills writes into a vector owned by the test, and adapt_fill_hits then edits that vector
 * in place, so the order of the two calls matters and any "before" state has to be copied first.
 * clear_fill_window and write_fill are called directly on small hand-made inputs. Ticks run at 960
 * per quarter, so a 4/4 bar is 3840.
 */
#include "arranger/accompaniment/performance/fills.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "arranger/accompaniment/generate/catalog_composition/recipes.hpp"
#include "catalog_fixtures.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;
using style::BuiltinStyle;
using testing::chart_song;
using testing::engine_of;

// All other options stay at their defaults, the seed included, so a test can look up the very
// template that place_fills used by passing the same options.seed.
GenerationOptions fill_options(float fill_level) {
    GenerationOptions options = default_generation_options();
    options.fill_level = fill_level;
    return options;
}

TEST(Fills, NoFillAtFillLevelZero) {
    const auto song = chart_song(4, 4, 16);
    // A negative level is treated like zero: nothing is written and nothing is refused.
    for (float level : {0.0f, -0.5f}) {
        std::vector<DrumEvent> events;
        place_fills(song, engine_of(BuiltinStyle::ClassicRock), fill_options(level), events);
        EXPECT_TRUE(events.empty());
    }
}

TEST(Fills, EverySectionEndsOnAFillInItsLastQuarter) {
    auto song = chart_song(4, 4, 8);
    // The last number in each section is its role, which every hit of that section's fill must
    // carry as section_role.
    song.sections = {{"A", "Verse", 0, 4 * 3840, 1.0f, 3}, {"B", "Chorus", 4 * 3840, 8 * 3840, 1.0f, 5}};
    auto engine = engine_of(BuiltinStyle::ClassicRock);
    engine.fill_probability = 0.0f;  // section ends only
    std::vector<DrumEvent> events;
    place_fills(song, engine, fill_options(1.0f), events);
    ASSERT_FALSE(events.empty());
    for (const DrumEvent& e : events) {
        EXPECT_TRUE(e.fill);
        // Section A ends at 15360, so its hits must start from 14400 up to 15359. A hit may ring
        // until 15360 but not into section B.
        const std::uint64_t end = e.section_id == "A" ? 4 * 3840 : 8 * 3840;
        EXPECT_GE(e.tick, end - 960);
        EXPECT_LT(e.tick, end);
        EXPECT_LE(e.tick + e.length, end);
        EXPECT_EQ(e.section_role, e.section_id == "A" ? 3 : 5);
        EXPECT_GE(e.velocity, 1);
    }
}

TEST(Fills, ASectionShorterThanAQuarterSqueezesItsFillUnswung) {
    auto song = chart_song(4, 4, 2);
    // The extra 200 ticks form section B. A full quarter back from 7880 would begin at 6920,
    // inside section A, so B's fill has to start at 7680 and divide what is left into four slots.
    song.length_ticks = 7880;
    song.sections = {{"A", "Verse", 0, 7680, 1.0f, 3}, {"B", "Tag", 7680, 7880, 1.0f, 3}};
    style::StyleEngine engine;  // a custom style
    engine.groove_feel = rhythm::Feel{rhythm::FeelKind::Swing, 3.0f};
    engine.fill_density = 1.0f;
    std::vector<DrumEvent> events;
    place_fills(song, engine, fill_options(1.0f), events);
    std::vector<std::uint64_t> ticks;
    for (const DrumEvent& e : events)
        if (e.section_id == "B") ticks.push_back(e.tick);
    // Four hits over 200 ticks, 50 apart, exactly on their slots.
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{7680, 7730, 7780, 7830}));
    // The long section swings its fill: slot 1 of its last quarter moves late.
    std::vector<std::uint64_t> swung;
    for (const DrumEvent& e : events)
        if (e.section_id == "A") swung.push_back(e.tick);
    // Stops the test here on a wrong count, because the lines below index into the vector.
    ASSERT_EQ(swung.size(), 4u);
    // The first slot stays at 6720. Without swing the second would sit at exactly 6960, so the
    // next check asks only that it comes later, not by how much.
    EXPECT_EQ(swung[0], 7680u - 960);
    EXPECT_GT(swung[1], 7680u - 960 + 240);
}

TEST(Fills, LowFillLevelPlaysOnlyTheLastTemplateHit) {
    const auto song = chart_song(4, 4, 4);  // one section; its four-bar point is its end
    auto engine = engine_of(BuiltinStyle::ClassicRock);
    // Zero density together with a level of 0.1 thins the four-hit template to a single hit, and
    // the one that survives is the last.
    engine.fill_density = 0.0f;
    const auto options = fill_options(0.1f);
    std::vector<DrumEvent> events;
    place_fills(song, engine, options, events);
    ASSERT_EQ(events.size(), 1u);
    const std::uint64_t t = 4 * 3840;
    EXPECT_EQ(events[0].tick, t - 240);  // slot 3 of 4 in the last quarter
    // The lookup must use the same style, seed and fill point (15360) as place_fills did,
    // otherwise it could return a different template. Index 3 is the hit that lands at 15120.
    const FillHit last = catalog_fill_variant(BuiltinStyle::ClassicRock, options.seed, t)[3];
    EXPECT_EQ(events[0].piece, last.piece);
    EXPECT_TRUE(events[0].accent);
    EXPECT_EQ(events[0].articulation, kAccentArticulation);
}

// One style's fills on either side of adapt_fill_hits, so that a test can compare them hit by hit.
struct Adapted {
    std::vector<DrumEvent> before;
    std::vector<DrumEvent> after;
};

Adapted adapted_fills(BuiltinStyle s) {
    const auto song = chart_song(4, 4, 4);
    const auto engine = engine_of(s);
    Adapted out;
    place_fills(song, engine, fill_options(1.0f), out.before);
    // Copied before adapting, since adapt_fill_hits overwrites the vector it is given.
    out.after = out.before;
    adapt_fill_hits(engine, out.after);
    return out;
}

TEST(Fills, KitsAdaptTheirFills) {
    const Adapted bluegrass = adapted_fills(BuiltinStyle::Bluegrass);
    // The loop reads both vectors with one index, so it is only valid if adapting Bluegrass
    // neither adds nor drops a hit.
    ASSERT_EQ(bluegrass.before.size(), bluegrass.after.size());
    for (std::size_t i = 0; i < bluegrass.after.size(); ++i) {
        EXPECT_EQ(bluegrass.after[i].piece, P::PedalHiHat);
        EXPECT_EQ(bluegrass.after[i].articulation, kNormalArticulation);
        // Integer division rounds down, so 90 becomes 67. A velocity of 1 would become 0, and the
        // floor of 1 keeps the hit sounding.
        EXPECT_EQ(bluegrass.after[i].velocity, std::max(1, bluegrass.before[i].velocity * 3 / 4));
    }

    const Adapted orchestral = adapted_fills(BuiltinStyle::Orchestral);
    ASSERT_FALSE(orchestral.after.empty());
    for (const DrumEvent& e : orchestral.after)
        EXPECT_TRUE(e.piece == P::LowTom || e.piece == P::MidTom || e.piece == P::HighTom);

    const Adapted ballad = adapted_fills(BuiltinStyle::Ballad);
    bool snare = false;
    for (const DrumEvent& e : ballad.after) {
        if (e.piece != P::Snare) continue;
        snare = true;
        EXPECT_EQ(e.articulation, kSideStickArticulation);
    }
    // Keeps the loop from passing without having checked anything: a fill that has hits but no
    // snare fails here, while an empty fill is accepted.
    EXPECT_TRUE(snare || ballad.after.empty());

    // Custom styles keep their fills as written.
    const auto song = chart_song(4, 4, 4);
    std::vector<DrumEvent> custom;
    place_fills(song, style::StyleEngine{}, fill_options(1.0f), custom);
    const auto kept = custom;
    adapt_fill_hits(style::StyleEngine{}, custom);
    EXPECT_EQ(custom, kept);
}

TEST(Fills, TwoFillsAtOnePointAreBothWrittenThenNormalised) {
    auto song = chart_song(4, 4, 8);
    // Section B ends where A's first four-bar point lies.
    song.sections = {{"A", "Verse", 0, 8 * 3840, 1.0f, 3}, {"B", "Intro", 0, 4 * 3840, 1.0f, 0}};
    auto engine = engine_of(BuiltinStyle::ClassicRock);
    // A probability of 1 makes A's four-bar point at 15360 certain to get a fill, on top of the
    // one for B's end at the same tick.
    engine.fill_probability = 1.0f;
    engine.fill_density = 1.0f;
    std::vector<DrumEvent> events;
    place_fills(song, engine, fill_options(1.0f), events);
    std::size_t at_point = 0;
    for (const DrumEvent& e : events)
        at_point += e.tick >= 4 * 3840 - 960 && e.tick < 4 * 3840 ? 1 : 0;
    // Two fills of four hits each. place_fills does not merge them, so duplicates of a tick and
    // piece may remain until adapt_fill_hits runs.
    EXPECT_EQ(at_point, 8u);
    adapt_fill_hits(engine, events);
    std::set<std::pair<std::uint64_t, P>> keys;
    // insert reports false for a key already in the set, so a second hit of the same piece on the
    // same tick fails here.
    for (const DrumEvent& e : events) EXPECT_TRUE(keys.insert({e.tick, e.piece}).second);
}

TEST(Fills, WindowClearingSparesWhatTheStyleKeeps) {
    auto hat = [](std::uint64_t tick, bool accent) {
        DrumEvent e;
        e.tick = tick;
        e.piece = P::ClosedHiHat;
        e.accent = accent;
        return e;
    };
    DrumEvent fill_hit;
    fill_hit.tick = 1000;
    fill_hit.fill = true;
    // Neither the kick nor the fill hit sets a piece, so they share the default one as well as
    // tick 1000. The kick still survives both calls below, which shows that the clearing is aimed
    // at the hi-hats.
    DrumEvent kick;
    kick.tick = 1000;
    const std::vector<DrumEvent> existing{hat(1000, false), hat(1000, true), hat(1010, false), kick,
                                          hat(900, false)};
    const DrumEvent fill[] = {fill_hit};

    auto builtin = existing;
    // With false, only the plain hat on the fill hit's own tick goes. The accented hat at 1000
    // stays, and so does the hat at 1010, which is inside the window but has no fill hit on its
    // tick.
    clear_fill_window(builtin, 950, 1100, false, fill);
    EXPECT_EQ(builtin, (std::vector<DrumEvent>{hat(1000, true), hat(1010, false), kick, hat(900, false)}));

    auto custom = existing;
    // With true, every hat from 950 to 1100 goes, accented or not. The hat at 900 lies before the
    // window, and the remaining events keep their order.
    clear_fill_window(custom, 950, 1100, true, fill);
    EXPECT_EQ(custom, (std::vector<DrumEvent>{kick, hat(900, false)}));
}

// The caller has to pass a point that leaves room after the section's start. Breaking that is a
// programming error, so write_fill throws and does not quietly skip the fill.
TEST(Fills, BrokenFillPointIsAnInvariant) {
    const auto song = chart_song(4, 4, 1);
    std::vector<DrumEvent> events;
    // A fill point on its section's start has no room at all.
    EXPECT_THROW(write_fill(song, engine_of(BuiltinStyle::ClassicRock), fill_options(1.0f), events,
                            song.sections[0], 0, 960),
                 support::InternalError);
}

}  // namespace
}  // namespace arranger
