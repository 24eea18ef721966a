/*
 * Renders default takes offline through render_take, with the output gathered in memory by a block
 * writer. One test renders the same take dry and through a delaying insert and expects identical
 * samples; the other feeds out-of-range arguments and a failing writer and checks the error that
 * comes back.
 */
#include <gtest/gtest.h>

#include <deque>

#include "player/stream/take_render.hpp"
#include "player/testing/default_takes.hpp"
#include "stream_fixtures.hpp"

namespace player::stream {
namespace {

using session::PartRole;

// Delays both channels by a fixed number of frames, as a plug-in with latency does.
struct DelayInsert final : hosting::InsertProcessor {
    std::uint32_t delay;
    // Starts with `delay` silent frames and keeps that length between frames, since each push is
    // matched by one pop.
    std::deque<std::pair<float, float>> line;
    std::vector<bool> playing;
    explicit DelayInsert(std::uint32_t frames) : delay(frames), line(frames, {0.0f, 0.0f}) {}
    std::uint32_t latency_samples() override { return delay; }
    std::optional<std::string_view> process(const InsertEventList&, const PlaybackTransport& transport,
                                            std::span<float> left, std::span<float> right) override {
        playing.push_back(transport.playing);
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Pushing before reading the front makes a delay of 0 a plain pass-through; with 1000,
            // input frame 0 comes out at frame 1000.
            line.emplace_back(left[i], right[i]);
            std::tie(left[i], right[i]) = line.front();
            line.pop_front();
        }
        return std::nullopt;
    }
};

struct Collected {
    std::vector<float> left, right;
    // The writer holds a pointer to this object, so the object must stay in place while the writer
    // is used. Blocks are appended, so renders sharing one object accumulate.
    TakeBlockWriter writer() {
        return [this](std::span<const float> l, std::span<const float> r) -> std::expected<void, std::string> {
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
            return {};
        };
    }
};

TEST(TakeRender, RendersExactlyTheTakesFramesAndCompensatesInsertLatency) {
    const auto score = player::testing::default_take(PartRole::Bass);
    const std::uint64_t frames = take_frame_count(score, 44100);
    // 44100 * 16 * 60 / 112 is exactly 378000 frames.
    EXPECT_EQ(frames, static_cast<std::uint64_t>(std::llround(44100.0 * 16 * 60 / 112)));
    Collected dry, delayed;
    ASSERT_TRUE(render_take(score, 44100, {}, 0.85f, nullptr, dry.writer()));
    DelayInsert insert(1000);
    ASSERT_TRUE(render_take(score, 44100, {}, 0.85f, &insert, delayed.writer()));
    ASSERT_EQ(dry.left.size(), frames);
    ASSERT_EQ(delayed.left.size(), frames);
    // Exact float equality holds because the insert only moves samples and does no arithmetic on
    // them. A missing latency trim would shift the delayed take by 1000 frames.
    EXPECT_EQ(dry.left, delayed.left);
    EXPECT_EQ(dry.right, delayed.right);
    // Playing through the take's frames, stopped through the latency tail.
    EXPECT_TRUE(insert.playing.front());
    EXPECT_FALSE(insert.playing.back());
    float peak = 0.0f;
    for (float x : dry.left) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.05f);
    EXPECT_LE(peak, 0.85f * 0.98f);
}

TEST(TakeRender, RefusesBadGainsDelaysAndInstruments) {
    const auto score = player::testing::default_take(PartRole::Drums);
    Collected out;
    // NaN needs its own case because it compares false against both ends of a range.
    for (float gain : {-0.01f, 1.01f, NAN}) {
        auto refused = render_take(score, 48000, {}, gain, nullptr, out.writer());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "Invalid output gain");
    }
    DelayInsert too_late(kMaxExportLatency + 1);
    EXPECT_EQ(render_take(score, 48000, {}, 1.0f, &too_late, out.writer()).error().message, "Unsupported plug-in delay");
    EXPECT_EQ(render_take(score, 15999, {}, 1.0f, nullptr, out.writer()).error().message, "Unsupported audio clock");
    auto failing = [](std::span<const float>, std::span<const float>) -> std::expected<void, std::string> {
        return std::unexpected(std::string("No space left on device"));
    };
    EXPECT_EQ(render_take(score, 48000, {}, 1.0f, nullptr, failing).error(),
              (TakeRenderError{TakeRenderErrorKind::Output, "No space left on device"}));
    // The refused gains, delay and sample rate all shared this collector, so emptiness shows they
    // were rejected before any block was written.
    EXPECT_TRUE(out.left.empty());
}

}  // namespace
}  // namespace player::stream
