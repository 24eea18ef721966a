// The self-test in miniature, one part role at a time: a session, an engine at a caller's clock,
// one result, then 750 blocks of 256 frames through the offline step and the level ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/stream/output_level_state.hpp"
#include "player/stream/stream_render.hpp"
#include "session_fixtures.hpp"

namespace player::session {
namespace {

using namespace testing;

struct Heard {
    bool finite = true;
    float peak = 0.0f;
};

Heard render_self_test(stream::RenderContext& context, std::uint32_t rate) {
    stream::OutputLevelState level;
    level.live = 1;
    float gain = level.level;
    std::vector<float> left(256), right(256);
    Heard heard;
    for (int block = 0; block < 750; ++block) {
        stream::render_offline_block(context, left, right);
        stream::apply_output_level_ramp(level, left, right, gain, rate);
        for (std::size_t i = 0; i < left.size(); ++i) {
            heard.finite = heard.finite && std::isfinite(left[i]) && std::isfinite(right[i]);
            heard.peak = std::max({heard.peak, std::abs(left[i]), std::abs(right[i])});
        }
    }
    return heard;
}

void play_headless(PartRole role, std::uint32_t rate, SessionSeams seams) {
    auto session = open_session(preset_for(role), nullptr, std::move(seams));
    ASSERT_TRUE(session.has_value()) << session.error().message;
    auto context = open_audio_engine(*session, rate);
    ASSERT_TRUE(context.has_value()) << context.error().message;
    const auto outcome = next_outcome(*session);
    ASSERT_TRUE(outcome.has_value());
    const auto* prepared = std::get_if<Prepared>(&*outcome);
    ASSERT_NE(prepared, nullptr) << (std::holds_alternative<Failed>(*outcome)
                                         ? std::get<Failed>(*outcome).message
                                         : std::string("Identical"));
    EXPECT_EQ(prepared->revision, 2u);
    EXPECT_FALSE(prepared->custom_cabinet_missing);  // the default sound needs no user cabinet
    EXPECT_FALSE(session_status(*session).custom_cabinet_missing);  // the engine's edit; the first one was overtaken or replaced
    const Heard heard = render_self_test(*context, rate);
    EXPECT_TRUE(heard.finite);
    EXPECT_GT(heard.peak, 1e-3f);
}

const PartRole kRoles[] = {PartRole::Keys, PartRole::Bass, PartRole::Drums, PartRole::Guitar};
const std::uint32_t kRates[] = {16'000, 48'000, 192'000};

TEST(HeadlessSession, EveryRolePlaysHandBuiltTakesAtEveryClock) {
    for (const PartRole role : kRoles)
        for (const std::uint32_t rate : kRates) {
            SCOPED_TRACE(::testing::Message() << part_role_name(role) << " at " << rate);
            Harness harness;
            play_headless(role, rate, harness.seams());
        }
}

// The real road: each role's opening take composed from its preset's chart, then played.
TEST(HeadlessSession, EveryRolePlaysItsComposedOpeningTake) {
    for (const PartRole role : kRoles) {
        const auto preset = preset_for(role);
        ASSERT_TRUE(generate_take(default_settings_from_preset(preset), preset, 0).has_value())
            << part_role_name(role);
        for (const std::uint32_t rate : kRates) {
            SCOPED_TRACE(::testing::Message() << part_role_name(role) << " at " << rate);
            play_headless(role, rate, SessionSeams{});
        }
    }
}

}  // namespace
}  // namespace player::session
