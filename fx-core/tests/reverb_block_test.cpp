// The plate and the rooms process whole blocks through entries that skip the per-frame ring
// bookkeeping and run independent frames side by side. Every output sample must keep the bits of
// the frame-by-frame entry, whatever the block length, across ring wraps and while parameters
// glide, jump and turn NaN between blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "fx/reverb/dattorro.hpp"
#include "fx/spatial/room.hpp"
#include "fx/spatial/wet_tone.hpp"
#include "studio_output_fingerprint.hpp"

namespace {

// The plate's settings move the way a host moves them: small drifts every call, an occasional
// jump, now and then a NaN that must be ignored.
struct PlateWalk {
    std::mt19937_64 rng;
    float decay = 0.8f, damping = 0.4f, input = 0.75f, tank = 0.7f, predelay = 20.0f, mix = 0.3f;
    double low_cut = 120.0, high_cut = 8000.0;
    bool moving;
    bool wet_stage = true;  // false: both cuts off and the width at 1, so the stage passes frames as they are

    PlateWalk(std::uint64_t seed, bool moving_, bool wet_stage_ = true) : rng(seed), moving(moving_), wet_stage(wet_stage_) {}

    float drift(float v, float span, float lo, float hi) {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        v += u(rng) * span;
        if (rng() % 3000 == 0) v = lo + (hi - lo) * (u(rng) * 0.5f + 0.5f);
        return std::clamp(v, lo, hi);
    }

    void apply(fx::PlateReverb& r) {
        if (moving) {
            decay = drift(decay, 0.002f, 0.0f, 0.999f);
            damping = drift(damping, 0.002f, 0.0f, 1.0f);
            input = drift(input, 0.004f, 0.0f, 1.0f);
            tank = drift(tank, 0.004f, 0.0f, 1.0f);
            predelay = drift(predelay, 0.05f, 0.0f, 200.0f);
            mix = drift(mix, 0.003f, 0.0f, 1.0f);
            low_cut = drift(static_cast<float>(low_cut), 0.5f, 0.0f, 400.0f);
            high_cut = drift(static_cast<float>(high_cut), 10.0f, 2000.0f, 16000.0f);
        }
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const bool bad = moving && rng() % 4000 == 0;
        r.decay = decay;
        r.mix = mix;
        r.predelay_ms = predelay;
        fx::set_reverb_damping(r, bad ? nan : damping);
        fx::set_reverb_diffusion(r, bad ? nan : input, tank);
        if (wet_stage) {
            fx::set_wet_tone_stage(r.post, low_cut, high_cut, 1.1);
        } else {
            fx::set_wet_tone_stage(r.post, 0.0, 0.0, 1.0);
        }
    }
};

void fold(support::Fnv1a64& h, float x) { studio_fingerprint::fold(h, x); }

std::vector<float> noise_of(std::size_t frames, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> d(-0.7f, 0.7f);
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i) v[i] = (i % 20000 > 15000 ? 0.01f : 1.0f) * d(rng);
    // A non-finite sample must enter as silence on either path.
    if (frames > 777) v[777] = std::numeric_limits<float>::infinity();
    return v;
}

TEST(PlateReverb, FrameOutputsKeepTheirBits) {
    struct Case {
        float fs;
        bool moving;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {48000.0f, false, 0x24ba21ee6a757be3ull},
        {48000.0f, true, 0xf502d6f1750d617cull},
        {44100.0f, true, 0x566212c6a912e15bull},
        {8000.0f, true, 0xd9aa1f00ba2defc7ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fs << (c.moving ? " moving" : " at rest"));
        auto reverb = fx::new_dattorro_reverb(c.fs);
        PlateWalk walk(5, c.moving);
        const std::vector<float> left = noise_of(60000, 1), right = noise_of(60000, 2);
        support::Fnv1a64 h{1469598103934665603ull};
        for (std::size_t i = 0; i < left.size(); ++i) {
            walk.apply(reverb);
            const auto [l, r] = fx::process_dattorro_frame(reverb, left[i], right[i]);
            fold(h, l);
            fold(h, r);
        }
        EXPECT_EQ(h.value, c.hash) << std::hex << "0x" << h.value;
    }
}

// Block lengths for a long run: every length 1..kLongest in a shuffled order, over and over, so
// runs start at every ring position and cross every ring's end.
constexpr std::size_t kLongest = 70;

std::vector<std::size_t> mixed_lengths(std::size_t frames, std::uint64_t seed) {
    std::vector<std::size_t> order(kLongest);
    for (std::size_t i = 0; i < kLongest; ++i) order[i] = i + 1;
    std::mt19937_64 rng(seed);
    std::vector<std::size_t> lengths;
    for (std::size_t done = 0; done < frames;) {
        std::shuffle(order.begin(), order.end(), rng);
        for (const std::size_t n : order) {
            lengths.push_back(n);
            done += n;
        }
    }
    return lengths;
}

// Runs `frames` frames both ways: frame by frame, and in blocks of the given lengths; `configure`
// moves both copies' settings alike before each block. Returns the first frame whose bits differ,
// or frames.
template <typename Engine, typename Configure, typename Frame, typename Block>
std::size_t first_mismatch(Engine a, Engine b, std::size_t frames, const std::vector<std::size_t>& lengths,
                           Configure configure, Frame frame, Block block) {
    const std::vector<float> left = noise_of(frames, 11), right = noise_of(frames, 12);
    std::vector<float> out_left = left, out_right = right;
    std::size_t start = 0;
    for (std::size_t b_index = 0; start < frames; ++b_index) {
        const std::size_t n = std::min(lengths[b_index % lengths.size()], frames - start);
        configure(a, b);
        for (std::size_t i = start; i < start + n; ++i) std::tie(out_left[i], out_right[i]) = frame(a, left[i], right[i]);
        std::vector<float> l(left.begin() + start, left.begin() + start + n), r(right.begin() + start, right.begin() + start + n);
        block(b, std::span<float>(l), std::span<float>(r));
        for (std::size_t i = 0; i < n; ++i) {
            if (std::bit_cast<std::uint32_t>(l[i]) != std::bit_cast<std::uint32_t>(out_left[start + i]) ||
                std::bit_cast<std::uint32_t>(r[i]) != std::bit_cast<std::uint32_t>(out_right[start + i])) {
                return start + i;
            }
        }
        start += n;
    }
    return frames;
}

TEST(PlateReverb, BlockEntryGivesTheFrameEntrysBitsAtEveryBlockLength) {
    for (const float fs : {8000.0f, 44100.0f, 48000.0f}) {
        for (const int style : {0, 1, 2}) {
            const bool moving = style != 0, wet_stage = style != 2;
            SCOPED_TRACE(testing::Message() << fs << (moving ? " moving" : " at rest") << (wet_stage ? "" : ", wet stage off"));
            const auto run = [&](std::size_t frames, const std::vector<std::size_t>& lengths) {
                PlateWalk walk_a(9, moving, wet_stage), walk_b(9, moving, wet_stage);
                return first_mismatch(
                    fx::new_dattorro_reverb(fs), fx::new_dattorro_reverb(fs), frames, lengths,
                    [&](fx::PlateReverb& a, fx::PlateReverb& b) {
                        walk_a.apply(a);
                        walk_b.apply(b);
                    },
                    fx::process_dattorro_frame, fx::process_dattorro_block);
            };
            for (std::size_t n = 1; n <= kLongest; ++n) {
                SCOPED_TRACE(n);
                ASSERT_EQ(run(40 * n + 300, {n}), 40 * n + 300);
            }
            // Long enough for the longest tank line and the predelay to wrap.
            ASSERT_EQ(run(30000, mixed_lengths(30000, 3)), 30000u);
        }
    }
}

// Both rooms with their value blocks drifting, jumping and turning NaN between blocks, so the
// predelay and size glide (room) or crossfade (acoustic room) inside blocks.
TEST(RoomReverb, BlockEntryGivesTheFrameEntrysBitsAtEveryBlockLength) {
    using fx::NodeKindCode;
    const auto check = [](auto make, auto configure, NodeKindCode code, float fs, int style) {
        const auto run = [&](std::size_t frames, const std::vector<std::size_t>& lengths) {
            auto walk_a = make.walk(code, style), walk_b = make.walk(code, style);
            return first_mismatch(
                make.engine(fs), make.engine(fs), frames, lengths,
                [&](fx::RoomReverb& a, fx::RoomReverb& b) {
                    configure(a, walk_a.next());
                    configure(b, walk_b.next());
                },
                fx::process_room_frame, fx::process_room_block);
        };
        for (std::size_t n = 1; n <= kLongest; ++n) {
            SCOPED_TRACE(n);
            ASSERT_EQ(run(12 * n + 200, {n}), 12 * n + 200);
        }
        ASSERT_EQ(run(14000, mixed_lengths(14000, 4)), 14000u);
    };
    for (const float fs : {8000.0f, 48000.0f}) {
        for (const int style : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << fs << " style " << style);
            {
                SCOPED_TRACE("room");
                struct Make {
                    static auto walk(NodeKindCode code, int style) {
                        return studio_fingerprint::Walk<fx::kRoomParameters>(code, style, 21);
                    }
                    static fx::RoomReverb engine(float fs) {
                        return fx::new_room_reverb(*fx::plan_room_storage(fs),
                                                   studio_fingerprint::defaults<fx::kRoomParameters>(NodeKindCode::Room));
                    }
                };
                check(Make{}, fx::configure_room_reverb, NodeKindCode::Room, fs, style);
            }
            {
                SCOPED_TRACE("acoustic room");
                struct Make {
                    static auto walk(NodeKindCode code, int style) {
                        return studio_fingerprint::Walk<fx::kAcousticRoomParameters>(code, style, 22);
                    }
                    static fx::RoomReverb engine(float fs) {
                        return fx::new_acoustic_room(
                            *fx::plan_room_storage(fs),
                            studio_fingerprint::defaults<fx::kAcousticRoomParameters>(NodeKindCode::AcousticRoom));
                    }
                };
                check(Make{}, fx::configure_acoustic_room, NodeKindCode::AcousticRoom, fs, style);
            }
        }
    }
}

}  // namespace
