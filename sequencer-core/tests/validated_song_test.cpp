/*
 * Checks that validating a song yields a handle to the caller's own Song object, or else the
 * validator's error. The tests compare addresses rather than contents, so a handle that quietly
 * copied the song would fail. The last test runs the same inputs through the plain and the checked
 * compilation and requires them to agree on success, error and performance.
 */
#include "sequencer/validated_song.hpp"

#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "sequencer/performance.hpp"

namespace sequencer {
namespace {

// Only checked_song makes one, and never from a temporary.
static_assert(!std::is_constructible_v<ValidatedSong, const Song&>);
static_assert(!std::is_default_constructible_v<ValidatedSong>);
// Turns "does this call compile" into a bool, so a forbidden call can be asserted. With S = Song
// the forwarded argument is an rvalue, with S = const Song& an lvalue.
template <typename S>
concept CheckableFrom = requires(S&& song) { checked_song(std::forward<S>(song)); };
static_assert(CheckableFrom<const Song&>);
static_assert(!CheckableFrom<Song>);

TEST(ValidatedSong, RefersToTheSongValidateSongAcceptedAndRefusesWithItsError) {
    auto song = four_chord_session({"C", "Am", "F", "G7"}, 120.0f);
    ASSERT_TRUE(song.has_value()) << song.error().message;
    const auto checked = checked_song(*song);
    ASSERT_TRUE(checked.has_value()) << checked.error().message;
    EXPECT_EQ(&checked->song(), &*song);

    // Edits the object that `checked` still points at, so that handle is not used again below.
    song->ticks_per_quarter = 0;
    const auto refused = checked_song(*song);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), validate_song(*song).error());
}

TEST(ValidatedSong, ACheckedSongChecksAsItselfAndShowsItsSong) {
    auto song = four_chord_session({"C", "Am", "F", "G7"}, 120.0f);
    ASSERT_TRUE(song.has_value());
    const auto checked = checked_song(*song);
    ASSERT_TRUE(checked.has_value());
    // Passing a handle back in must not wrap it: the result still points at the original song.
    const auto again = checked_song(*checked);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(&again->song(), &*song);
    EXPECT_EQ(&song_of(*checked), &*song);
    EXPECT_EQ(&song_of(*song), &*song);
}

// The checked compilation is compile_performance plus the song it validated: the same
// performance, and the same refusals whether the song or the sequence is at fault.
TEST(CompileCheckedPerformance, GivesCompilePerformancesAnswerAndTheCheckedCallerSong) {
    auto song = four_chord_session({"C", "Am", "F", "G7"}, 120.0f);
    ASSERT_TRUE(song.has_value());
    // front() on an empty vector is undefined, so this has to stop the test first.
    ASSERT_FALSE(song->sections.empty());
    const std::string& id = song->sections.front().id;
    // A copy, so the other cases and the `id` reference keep a valid song.
    Song broken = *song;
    broken.ticks_per_quarter = 0;
    struct Case {
        const char* name;
        const Song* song;
        PerformanceSequence sequence;
    };
    const Case cases[] = {
        {"the natural order", &*song, {}},
        {"a section played twice", &*song, {{{"a", id, 2}}, kPerformanceSequenceSchema}},
        {"an unknown section", &*song, {{{"a", "missing", 1}}, kPerformanceSequenceSchema}},
        {"an unsupported schema", &*song, {{{"a", id, 1}}, kPerformanceSequenceSchema + 1}},
        {"an invalid song", &broken, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plain = compile_performance(*c.song, c.sequence);
        const auto checked = compile_checked_performance(*c.song, c.sequence);
        // Must be an ASSERT: below, one result's state decides which member of both is read.
        ASSERT_EQ(plain.has_value(), checked.has_value());
        if (!plain) {
            EXPECT_EQ(checked.error(), plain.error());
            continue;
        }
        EXPECT_EQ(&checked->song.song(), c.song);
        EXPECT_EQ(checked->performance, *plain);
    }
}

}  // namespace
}  // namespace sequencer
