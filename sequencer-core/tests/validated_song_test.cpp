#include "sequencer/validated_song.hpp"

#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace sequencer {
namespace {

// Only checked_song makes one, and never from a temporary.
static_assert(!std::is_constructible_v<ValidatedSong, const Song&>);
static_assert(!std::is_default_constructible_v<ValidatedSong>);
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

    song->ticks_per_quarter = 0;
    const auto refused = checked_song(*song);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), validate_song(*song).error());
}

}  // namespace
}  // namespace sequencer
