/*
 * Checks the last step to the sound device: turning rendered float samples into the device's
 * format and filling its buffer. The first tests cover the conversion of single samples, the later
 * ones the per-format callbacks. A callback takes its render state from a shared hand-over the
 * first time it runs and keeps it in its CallbackStorage for later calls. The sound itself is
 * checked by rendering a second, identical engine directly and comparing frame by frame, which
 * holds only while both advance by the same number of frames.
 */
#include "audio_out/device/device_buffer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio_out/device/promotion.hpp"
#include "render_fixture.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using namespace audio_out;
using player::session::PartRole;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The expected lists below are matched to these inputs by position, so a value added or moved here
// must be added or moved in every list.
const std::vector<float> kInputs{1.5f, -1.5f, kNaN, kInf, -kInf, 1.0f, -1.0f, 0.0f, 0.5f, -0.5f, 0.25f};

// Expected values worked out by hand from each format's scale: non-finite → 0, clamp to ±1,
// scale by 2^(bits−1), saturate, truncate; unsigned = signed + half range.
template <typename T>
void expect_conversions(const std::vector<T>& expected) {
    // A fatal failure here returns before the loop, which would otherwise read past the end of a
    // short list.
    ASSERT_EQ(expected.size(), kInputs.size());
    for (std::size_t i = 0; i < kInputs.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "input " << kInputs[i]);
        EXPECT_EQ(convert_device_sample<T>(kInputs[i]), expected[i]);
    }
}

// For int8, 0.5 × 128 gives 64, while 1.0 × 128 gives 128 and saturates to 127. The unsigned value
// adds half the range afterwards: -0.5 becomes -64 + 128 = 64, and NaN becomes 0 + 128 = 128,
// which is silence and not the lowest level.
TEST(DeviceSampleConversion, EveryFormatClampsScalesAndZeroesNonFiniteSamples) {
    expect_conversions<float>({1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0.0f, 0.5f, -0.5f, 0.25f});
    expect_conversions<double>({1.0, -1.0, 0.0, 0.0, 0.0, 1.0, -1.0, 0.0, 0.5, -0.5, 0.25});
    expect_conversions<std::int8_t>({127, -128, 0, 0, 0, 127, -128, 0, 64, -64, 32});
    expect_conversions<std::uint8_t>({255, 0, 128, 128, 128, 255, 0, 128, 192, 64, 160});
    expect_conversions<std::int16_t>({32767, -32768, 0, 0, 0, 32767, -32768, 0, 16384, -16384, 8192});
    expect_conversions<std::uint16_t>({65535, 0, 32768, 32768, 32768, 65535, 0, 32768, 49152, 16384, 40960});
    // The smallest value is spelled -2147483647 - 1 because the literal 2147483648 doesn't fit a
    // 32-bit int before the minus sign is applied.
    expect_conversions<std::int32_t>({2147483647, -2147483647 - 1, 0, 0, 0, 2147483647, -2147483647 - 1, 0,
                                      1073741824, -1073741824, 536870912});
    expect_conversions<std::uint32_t>({4294967295u, 0u, 2147483648u, 2147483648u, 2147483648u, 4294967295u, 0u,
                                       2147483648u, 3221225472u, 1073741824u, 2684354560u});
    // Full scale needs the saturation most here: 1.0 × 2^63 is one more than INT64_MAX. The inputs
    // 0.5 and 0.25 scale to the exact powers 2^62 and 2^61, so plain equality works.
    expect_conversions<std::int64_t>({INT64_MAX, INT64_MIN, 0, 0, 0, INT64_MAX, INT64_MIN, 0, 4611686018427387904LL,
                                      -4611686018427387904LL, 2305843009213693952LL});
    expect_conversions<std::uint64_t>({UINT64_MAX, 0u, 9223372036854775808ull, 9223372036854775808ull,
                                       9223372036854775808ull, UINT64_MAX, 0u, 9223372036854775808ull,
                                       13835058055282163712ull, 4611686018427387904ull, 11529215046068469760ull});
}

TEST(DeviceSampleConversion, SmallSignalsTruncateTowardZero) {
    // 0.7 / 128 and 1.3 / 32768 sit between steps: truncation, not rounding.
    EXPECT_EQ(convert_device_sample<std::int8_t>(1.7f / 128.0f), 1);
    // Scales to -1.7 and must give -1; rounding down or to nearest would give -2.
    EXPECT_EQ(convert_device_sample<std::int8_t>(-1.7f / 128.0f), -1);
    EXPECT_EQ(convert_device_sample<std::int16_t>(-0.7f / 32768.0f), 0);
    // Truncation happens on the signed value, before the offset: -1.7 becomes -1, then 127. Adding
    // 128 first would give 126.3 and so 126.
    EXPECT_EQ(convert_device_sample<std::uint8_t>(-1.7f / 128.0f), 127);
}

// Calls the callback of format T over a buffer of `samples` and returns it.
template <typename T, typename Write>
std::vector<T> run_callback(CallbackStorage& storage, std::size_t samples, Write write) {
    // The fill value 7 is not silence in any format used here, so a sample the callback leaves
    // unwritten shows up in the checks.
    std::vector<T> buffer(samples, T(7));
    write(storage, std::span<T>(buffer), CallbackInfo{});
    return buffer;
}

template <typename T, typename Write>
void expect_silent_without_state(Write write, T silence) {
    // A hand-over that holds no state leaves the callback nothing to take, as before a stream has
    // been given its engine.
    auto hand_over = std::make_shared<StreamHandOver>(nullptr);
    CallbackStorage storage{nullptr, hand_over, 48000};
    // An odd length, so the fill can't depend on the buffer holding whole stereo frames.
    const auto buffer = run_callback<T>(storage, 37, write);
    for (T sample : buffer) ASSERT_EQ(sample, silence);
}

// Signed and floating formats rest at 0, unsigned ones at half their range. Zeros in an unsigned
// buffer would be full negative level.
TEST(DeviceCallback, WritesEachFormatsSilenceBeforeARenderStateIsTaken) {
    expect_silent_without_state<std::int8_t>(write_device_buffer_i8, 0);
    expect_silent_without_state<std::int16_t>(write_device_buffer_i16, 0);
    expect_silent_without_state<std::int32_t>(write_device_buffer_i32, 0);
    expect_silent_without_state<std::int64_t>(write_device_buffer_i64, 0);
    expect_silent_without_state<std::uint8_t>(write_device_buffer_u8, 128);
    expect_silent_without_state<std::uint16_t>(write_device_buffer_u16, 32768);
    expect_silent_without_state<std::uint32_t>(write_device_buffer_u32, 2147483648u);
    expect_silent_without_state<std::uint64_t>(write_device_buffer_u64, 9223372036854775808ull);
    expect_silent_without_state<float>(write_device_buffer_f32, 0.0f);
    expect_silent_without_state<double>(write_device_buffer_f64, 0.0);
}

TEST(DeviceCallback, ClaimsTheHandOverOnceAndPromotesOnTheFirstCallWithAState) {
    auto playing = audio_out::testing::make_playing_state(PartRole::Bass, 48000, 256, 2);
    // Kept because the owner is moved into the hand-over on the next line. The pointer stays
    // valid, since the state only changes owner.
    auto* raw = playing.state.get();
    auto hand_over = std::make_shared<StreamHandOver>(std::move(playing.state));
    CallbackStorage storage{nullptr, hand_over, 48000};
    (void)run_callback<float>(storage, 64, write_device_buffer_f32);
    EXPECT_EQ(storage.state.get(), raw);
    EXPECT_EQ(hand_over->state, nullptr);
    EXPECT_EQ(hand_over->taken.load(), 1);
    EXPECT_EQ(raw->promote_pending, 0u);

    // A second storage on the same hand-over (a rebuilt stream) finds it taken and stays silent.
    CallbackStorage second{nullptr, hand_over, 48000};
    const auto buffer = run_callback<std::uint8_t>(second, 16, write_device_buffer_u8);
    EXPECT_EQ(second.state, nullptr);
    for (auto sample : buffer) EXPECT_EQ(sample, 128);
}

// Two identical engines: one played through the device callback, one rendered block by block
// directly, so the callback's interleaving and conversion can be checked frame by frame.
struct Twin {
    // The device engine's state moves into the hand-over here, so device.state is no longer
    // usable. It turns up in storage.state after the first callback.
    explicit Twin(std::uint64_t max_frames, std::uint64_t channels)
        : device(audio_out::testing::make_playing_state(PartRole::Bass, 48000, max_frames, channels)),
          reference(audio_out::testing::make_playing_state(PartRole::Bass, 48000, max_frames, channels)),
          hand_over(std::make_shared<StreamHandOver>(std::move(device.state))),
          storage{nullptr, hand_over, 48000} {}

    // The reference render of the next `frames` frames in chunks of max_frames.
    std::pair<std::vector<float>, std::vector<float>> reference_frames(std::size_t frames) {
        std::vector<float> left, right;
        auto& state = *reference.state;
        while (left.size() < frames) {
            // The state's own left and right buffers bound a chunk. With max_frames 256, a request
            // for 300 frames renders 256 and then 44. The engine keeps its place between calls, so
            // successive requests continue the take.
            const std::size_t n = std::min<std::size_t>(state.max_frames, frames - left.size());
            player::stream::render_device_block(state, std::span(state.left).first(n), std::span(state.right).first(n));
            left.insert(left.end(), state.left.begin(), state.left.begin() + static_cast<std::ptrdiff_t>(n));
            right.insert(right.end(), state.right.begin(), state.right.begin() + static_cast<std::ptrdiff_t>(n));
        }
        return {left, right};
    }

    // Members are initialised in this order, and it matters: hand_over takes its state from
    // device, and storage copies hand_over.
    audio_out::testing::PlayingState device;
    audio_out::testing::PlayingState reference;
    std::shared_ptr<StreamHandOver> hand_over;
    CallbackStorage storage;
};

TEST(DeviceCallback, InterleavesStereoSixChannelAndMonoDevices) {
    struct Case {
        std::uint64_t channels;
        std::size_t frames;
        std::size_t buffers;
    };
    // With chunks of 256 frames, 300 needs a second short chunk, 256 fits exactly and 700 takes
    // 256 + 256 + 188. Several buffers in a row also show that the position carries over from call
    // to call.
    for (const Case c : {Case{2, 300, 4}, Case{6, 256, 3}, Case{1, 700, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels");
        Twin twin(256, c.channels);
        std::size_t heard = 0;
        for (std::size_t b = 0; b < c.buffers; ++b) {
            const auto out = run_callback<float>(twin.storage, c.frames * c.channels, write_device_buffer_f32);
            const auto [left, right] = twin.reference_frames(c.frames);
            for (std::size_t i = 0; i < c.frames; ++i) {
                const float* frame = &out[i * c.channels];
                if (c.channels == 1) {
                    // A mono device gets the mean of both sides, clamped after mixing. The
                    // comparison allows a few units of rounding, unlike the exact ones below.
                    ASSERT_FLOAT_EQ(frame[0], std::clamp((left[i] + right[i]) * 0.5f, -1.0f, 1.0f)) << i;
                    continue;
                }
                // The reference is the raw render, so it needs the clamp that the callback's
                // conversion applies.
                ASSERT_EQ(frame[0], std::clamp(left[i], -1.0f, 1.0f)) << i;
                ASSERT_EQ(frame[1], std::clamp(right[i], -1.0f, 1.0f)) << i;
                for (std::size_t ch = 2; ch < c.channels; ++ch) ASSERT_EQ(frame[ch], 0.0f);
            }
            for (float s : out) heard += s != 0.0f;
        }
        EXPECT_GT(heard, 100u) << "the take must be audible, or the comparison proves nothing";
    }
}

TEST(DeviceCallback, ChunksLongBuffersAndSilencesATrailingPartialFrame) {
    // 3 × 256 + 88 whole frames, then 4 samples that do not make a 6-channel frame.
    Twin twin(256, 6);
    constexpr std::size_t kFrames = 856;
    auto out = run_callback<std::int16_t>(twin.storage, kFrames * 6 + 4, write_device_buffer_i16);
    const auto [left, right] = twin.reference_frames(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        ASSERT_EQ(out[i * 6], convert_device_sample<std::int16_t>(left[i])) << i;
        ASSERT_EQ(out[i * 6 + 1], convert_device_sample<std::int16_t>(right[i])) << i;
    }
    // Samples 5136 to 5139 are the incomplete frame; they must be written as silence and not keep
    // the fill value.
    for (std::size_t i = kFrames * 6; i < out.size(); ++i) EXPECT_EQ(out[i], 0);
}

TEST(DeviceCallback, ABufferShorterThanOneFrameIsSilentAndRendersNothing) {
    Twin twin(256, 6);
    const auto out = run_callback<std::uint16_t>(twin.storage, 5, write_device_buffer_u16);
    for (auto s : out) EXPECT_EQ(s, 32768);
    // The call still claims the state, or this pointer would be null, but the cursor shows that
    // nothing was played.
    EXPECT_EQ(twin.storage.state->context.render.cursor, 0u);
}

TEST(DeviceCallback, NeverAllocatesOrFreesOnTheCallbackThread) {
    Twin twin(256, 2);
    // Both buffers exist before the scope opens, and the callbacks are called directly because
    // run_callback allocates a vector. At 1100 frames a call needs four chunks of 256 and one of
    // 76. The first call, which claims the hand-over, is counted as well.
    std::vector<float> buffer(1100 * 2);
    std::vector<std::uint8_t> bytes(333 * 2);
    support::testing::AllocationScope scope;
    for (int i = 0; i < 40; ++i) {
        write_device_buffer_f32(twin.storage, buffer, {});
        write_device_buffer_u8(twin.storage, bytes, {});
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

}  // namespace
