// Every pattern, tier, touch and push over 32 bars in three meters: each line validates, an
// independent pairwise checker finds it playable by two hands, and a rerun gives it again.
#include <gtest/gtest.h>

#include "arranger/comp/keys/projection.hpp"
#include "arranger/comp/keys/validation.hpp"
#include "keys_fixtures.hpp"

namespace arranger {
namespace {

using testing_support::ChartChord;
using testing_support::ChartMeter;

// The sixteen symbols are used twice, and bars 3, 11, 19 and 27 are split in two. Bar 3 holds G13
// and then E, since (3 + 5) % 16 is 8. Every bar still adds exactly one bar of ticks, so the song
// is 32 bars long in each meter.
sequencer::Song thirty_two_bars(const ChartMeter& meter, std::uint64_t bar) {
    const char* symbols[] = {"C", "Am7", "Dm9", "G13", "N.C.", "Ebmaj7", "F#m7b5", "B7#9",
                             "E", "C/G", "Bbsus4", "Abdim7", "Db6/9", "N.C.", "Gm", "A7b9"};
    std::vector<ChartChord> chords;
    for (std::uint64_t i = 0; i < 32; ++i) {
        // Mostly a bar per chord, with half-bar pairs and a two-bar chord mixed in.
        if (i % 8 == 3) {
            chords.push_back({symbols[i % 16], bar / 2});
            // Taking the remainder, not a second bar / 2, keeps the pair one bar long even if the
            // tick count is odd.
            chords.push_back({symbols[(i + 5) % 16], bar - bar / 2});
        } else {
            chords.push_back({symbols[i % 16], bar});
        }
    }
    return testing_support::keys_song(chords, meter);
}

TEST(KeyboardSweep, EverySettingPlaysWithTwoHands) {
    struct Meter {
        ChartMeter meter;
        std::uint64_t bar;
    };
    // The bar lengths must agree with the meters at 960 ticks per quarter: 4 * 960 is 3840, and
    // with eighths of 480, 6 * 480 is 2880 and 7 * 480 is 3360. The grouping 2 + 2 + 3 adds up to
    // the seven eighths.
    const Meter meters[] = {{{4, 4, {}}, 3840}, {{6, 8, {}}, 2880}, {{7, 8, {2, 2, 3}}, 3360}};
    std::size_t cases = 0;
    for (const Meter& m : meters) {
        const sequencer::Song song = thirty_two_bars(m.meter, m.bar);
        for (std::uint8_t pattern = 1; pattern <= 4; ++pattern) {
            for (std::uint8_t tier = 0; tier <= 2; ++tier) {
                for (std::uint8_t touch = 0; touch <= 3; ++touch) {
                    for (const float push : {-1.0f, 0.0f, 1.0f}) {
                        SCOPED_TRACE(testing::Message() << int{m.meter.numerator} << "/" << int{m.meter.denominator}
                                                        << " pattern " << int{pattern} << " tier " << int{tier}
                                                        << " touch " << int{touch} << " push " << push);
                        KeyboardSettings s = testing_support::keys_settings(pattern, tier, touch, push);
                        // The running case number gives each setting its own seed: 1 for the first
                        // case, 7920 for the second. It depends on nothing else, so a failing case
                        // has the same seed on the next run.
                        s.seed = cases * 7919 + 1;
                        s.steady_timing = 0;
                        s.humanize = 1.0f;
                        s.density = 0.8f;
                        // The level flips on every case while the inner loop has three pushes, an
                        // odd number, so each push meets both levels as touch advances.
                        s.level = (cases % 2 == 0) ? 1.0f : 0.0f;
                        s.feel_kind = 1;
                        s.swing_ratio = 1.6f;
                        const auto part = build_keyboard_section_part(song, s);
                        // This must stop the test on failure, because the next line reads the
                        // part.
                        ASSERT_TRUE(part.has_value()) << part.error();
                        const auto& line = part->performance;
                        EXPECT_TRUE(validate_keyboard_performance(line, song.length_ticks).has_value());
                        EXPECT_EQ(testing_support::two_hand_fault(line.notes), "");
                        EXPECT_GE(line.notes.size(), 30u);
                        EXPECT_EQ(build_keyboard_section_part(song, s), part);
                        ++cases;
                    }
                }
            }
        }
    }
    // That is 432 cases, so a loop range that gets shorter by mistake shows up here.
    EXPECT_EQ(cases, 3u * 4 * 3 * 4 * 3);
}

}  // namespace
}  // namespace arranger
