// The room and acoustic room: the decay the lines are built for, measured from the impulse
// response by backward integration (independent of the per-line gain formula), the loop gain of
// the longest line, and the two ways a predelay change travels.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fx/spatial/room.hpp"
#include "studio_engine_support.hpp"

namespace {

using fx::NodeKindCode;
enum : std::size_t { kMix, kPredelay, kRt60, kSize, kDiffusion, kBalance, kHighRatio };

fx::RoomReverb make_room(float fs, const std::vector<double>& values) {
    return fx::new_room_reverb(*fx::plan_room_storage(fs), values);
}

TEST(Room, LongestLineLoopGainAtDefaultDecay) {
    auto room = make_room(48000.0f, fx_test::default_values(NodeKindCode::Room));
    // RT60 2.1 s, size 1: 60 dB in 2.1 s over a 62.98 ms loop.
    const double expected = std::pow(10.0, -3.0 * 0.06298 / 2.1);
    EXPECT_NEAR(expected, 0.813, 5e-4);
    EXPECT_NEAR(room.decay.low_minus_high[7] + room.decay.high[7], expected, 1e-9);
}

// Seconds for the energy decay curve (Schroeder) to fall 60 dB, from its -5..-25 dB slope.
double measured_rt60(const std::vector<double>& h, double fs) {
    std::vector<double> edc(h.size() + 1, 0.0);
    for (std::size_t i = h.size(); i-- > 0;) edc[i] = edc[i + 1] + h[i] * h[i];
    const auto db = [&](std::size_t i) { return 10.0 * std::log10(edc[i] / edc[0]); };
    std::size_t a = 0, b = 0;
    while (db(a) > -5.0) ++a;
    b = a;
    while (db(b) > -25.0) ++b;
    return 3.0 * static_cast<double>(b - a) / fs;
}

TEST(Room, ImpulseResponseDecaysAtTheSetRt60) {
    struct Case {
        NodeKindCode code;
        std::size_t rt60_position;
        double rt60;
    };
    const Case cases[] = {{NodeKindCode::Room, kRt60, 1.2}, {NodeKindCode::AcousticRoom, 1, 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        auto v = fx_test::default_values(c.code);
        v[0] = 1.0;  // all wet
        v[c.rt60_position] = c.rt60;
        if (c.code == NodeKindCode::Room) {
            v[kHighRatio] = 1.0;  // one decay for every band
            v[kBalance] = 1.0;    // the tail alone
        } else {
            v[10] = v[12] = 1.0;  // bass and treble decay as the mids
            v[5] = 1.0;
            v[16] = 0.0;  // no ducking
        }
        const auto plan = fx::plan_room_storage(48000.0f);
        auto room = c.code == NodeKindCode::Room ? fx::new_room_reverb(*plan, v) : fx::new_acoustic_room(*plan, v);
        std::vector<double> h;
        for (std::size_t n = 0; n < 48000 * 2; ++n) {
            const auto [l, r] = fx::process_room_frame(room, n == 0 ? 1.0f : 0.0f, 0.0f);
            h.push_back(0.5 * (l + r));
        }
        EXPECT_NEAR(measured_rt60(h, 48000.0), c.rt60, 0.12 * c.rt60);
    }
}

TEST(Room, PredelayJumpGlidesInTheRoomAndCrossfadesInTheAcousticRoom) {
    auto v = fx_test::default_values(NodeKindCode::Room);
    auto room = make_room(48000.0f, v);
    auto block = fx_test::block_of<fx::kRoomParameters>(v);
    block[kPredelay] = 100.0;  // 768 -> 4800 samples
    fx::configure_room_reverb(room, block);
    for (int n = 0; n < 1000; ++n) fx::process_room_frame(room, 0.1f, 0.1f);
    EXPECT_NEAR(room.predelay_now, 768.0 + 450.0, 1e-6);  // 0.45 samples a frame

    auto a = fx_test::default_values(NodeKindCode::AcousticRoom);
    auto hall = fx::new_acoustic_room(*fx::plan_room_storage(48000.0f), a);
    auto acoustic = fx_test::block_of<fx::kAcousticRoomParameters>(a);
    acoustic[2] = 100.0;
    fx::configure_acoustic_room(hall, acoustic);
    for (int n = 0; n < 1151; ++n) fx::process_room_frame(hall, 0.1f, 0.1f);
    EXPECT_LT(hall.predelay_ramp.step, hall.predelay_ramp.steps);
    fx::process_room_frame(hall, 0.1f, 0.1f);
    EXPECT_EQ(hall.predelay_ramp.step, 1152u);  // 24 ms
    EXPECT_EQ(hall.predelay_ramp.to, 4800.0);
}

}  // namespace
