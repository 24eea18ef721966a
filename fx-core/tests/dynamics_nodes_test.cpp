// Compressor node, transient shaper, de-esser and envelope filter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fx/dynamics/de_esser.hpp"
#include "fx/dynamics/envelope_filter.hpp"
#include "fx/dynamics/transient.hpp"
#include "fx/graph/compressor_node.hpp"
#include "studio_engine_support.hpp"

namespace {

using fx::NodeKindCode;
constexpr double kPi = 3.141592653589793;

std::vector<double> values_with(NodeKindCode code, std::initializer_list<std::pair<std::size_t, double>> changes) {
    auto v = fx_test::default_values(code);
    for (const auto& [i, x] : changes) v[i] = x;
    return v;
}

template <std::size_t N>
fx::ParameterBlock<N> block_with(NodeKindCode code, std::initializer_list<std::pair<std::size_t, double>> changes) {
    return fx_test::block_of<N>(values_with(code, changes));
}

float tone(double hz, int i, double rate = 48000.0, double amplitude = 0.5) {
    return static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / rate));
}

TEST(CompressorNode, ParallelMixZeroPassesTheInputWhateverTheCompression) {
    auto node = fx::new_compressor_node(48000.0f, values_with(NodeKindCode::Compressor, {{0, -60.0}, {1, 20.0}, {6, 0.0}}));
    for (int i = 0; i < 4800; ++i) {
        const float x = tone(440.0, i, 48000.0, 0.9);
        const auto [l, r] = fx::process_compressor_node_frame(node, x, -x);
        ASSERT_EQ(l, x);
        ASSERT_EQ(r, -x);
    }
    // Fully wet it compresses the same tone hard.
    fx::update_compressor_node(node, block_with<16>(NodeKindCode::Compressor, {{0, -60.0}, {1, 20.0}, {6, 1.0}}));
    float last = 0.0f;
    for (int i = 0; i < 4800; ++i) last = std::max(std::abs(fx::process_compressor_node_frame(node, tone(440.0, i, 48000.0, 0.9), 0.0f).first), i > 4000 ? last : 0.0f);
    EXPECT_LT(last, 0.2f);
}

TEST(CompressorNode, DetectorAndKeyGroupsReconfigureSeparately) {
    auto node = fx::new_compressor_node(48000.0f, values_with(NodeKindCode::Compressor, {{7, 200.0}}));
    for (int i = 0; i < 100; ++i) fx::process_compressor_node_frame(node, tone(100.0, i), tone(100.0, i));
    const auto key_state = node.engine.sidechain.filters.low_cut.state;
    const auto rms = node.engine.sidechain.rms_coeff;
    // Makeup alone: the curve changes, the key filters keep their state and targets.
    fx::update_compressor_node(node, block_with<16>(NodeKindCode::Compressor, {{7, 200.0}, {5, 6.0}}));
    EXPECT_EQ(node.engine.linked.curve.makeup, 6.0f);
    EXPECT_EQ(node.engine.sidechain.filters.low_cut.state, key_state);
    EXPECT_EQ(node.engine.sidechain.rms_coeff, rms);
    // Stereo link alone: the key settings change, the curve does not.
    fx::update_compressor_node(node, block_with<16>(NodeKindCode::Compressor, {{7, 200.0}, {5, 6.0}, {14, 0.25}}));
    EXPECT_EQ(node.engine.link.target, 0.25);
    EXPECT_EQ(node.engine.linked.curve.makeup, 6.0f);
    // Non-finite values keep what the engine has.
    fx::update_compressor_node(node, block_with<16>(NodeKindCode::Compressor, {{7, 200.0}, {5, NAN}, {14, INFINITY}}));
    EXPECT_EQ(node.engine.linked.curve.makeup, 6.0f);
    EXPECT_EQ(node.engine.link.target, 0.25);
}

TEST(CompressorNode, ListenFadesToTheFilteredKeySignal) {
    auto node = fx::new_compressor_node(48000.0f, values_with(NodeKindCode::Compressor, {{7, 1000.0}}));
    for (int i = 0; i < 100; ++i) fx::process_compressor_node_frame(node, tone(50.0, i), tone(50.0, i));
    fx::update_compressor_node(node, block_with<16>(NodeKindCode::Compressor, {{7, 1000.0}, {15, 1.0}}));
    std::vector<float> listen;
    for (int i = 100; i < 48100; ++i) listen.push_back(fx::process_compressor_node_frame(node, tone(50.0, i), tone(50.0, i)).first);
    EXPECT_GT(node.engine.listen.current, 0.999);
    // Once faded in, a 50 Hz tone through a 1 kHz key low cut is nearly gone.
    float peak = 0.0f;
    for (std::size_t i = listen.size() - 4800; i < listen.size(); ++i) peak = std::max(peak, std::abs(listen[i]));
    EXPECT_LT(peak, 0.05f);
    EXPECT_GT(std::abs(listen[0]) + std::abs(listen[1]) + std::abs(listen[2]), 0.0f);  // a fade, not a cut
}

TEST(TransientShaper, SteadyToneGetsOnlyTheOutputGainAndAttacksGetTheirBoost) {
    auto node = fx::new_transient_shaper(48000.0f, values_with(NodeKindCode::TransientShaper, {{6, -6.0}}));
    float in = 0.0f, out = 0.0f;
    for (int i = 0; i < 96000; ++i) {
        in = 0.5f;  // DC: fast and slow envelopes converge
        out = fx::process_transient_frame(node, in, in).first;
    }
    EXPECT_NEAR(out / in, std::pow(10.0, -0.3), 1e-3);
    // A step from silence: fast rises above slow by a relative difference >= 1, full attack gain.
    auto attack = fx::new_transient_shaper(48000.0f, values_with(NodeKindCode::TransientShaper, {{0, 12.0}}));
    float best = 0.0f;
    for (int i = 0; i < 480; ++i) best = std::max(best, fx::process_transient_frame(attack, 0.25f, 0.25f).first / 0.25f);
    EXPECT_NEAR(best, std::pow(10.0f, 0.6f), 1e-3);
}

TEST(TransientShaper, DetectorLowCutChangesDetectionNotTheAudioPath) {
    // With equal gains of 0 dB the low cut cannot change anything audible.
    auto a = fx::new_transient_shaper(48000.0f, values_with(NodeKindCode::TransientShaper, {{0, 0.0}, {5, 0.0}}));
    auto b = fx::new_transient_shaper(48000.0f, values_with(NodeKindCode::TransientShaper, {{0, 0.0}, {5, 3000.0}}));
    for (int i = 0; i < 2000; ++i) {
        const float x = tone(80.0, i);
        ASSERT_EQ(fx::process_transient_frame(a, x, x).first, fx::process_transient_frame(b, x, x).first);
    }
    // With an attack gain the same two detectors shape the tone differently.
    auto plain = fx::new_transient_shaper(48000.0f, values_with(NodeKindCode::TransientShaper, {{0, 12.0}, {5, 0.0}}));
    auto cut = fx::new_transient_shaper(48000.0f, values_with(NodeKindCode::TransientShaper, {{0, 12.0}, {5, 3000.0}}));
    double difference = 0.0;
    for (int i = 0; i < 2000; ++i) {
        const float x = tone(80.0, i);
        difference += std::abs(fx::process_transient_frame(plain, x, x).first - fx::process_transient_frame(cut, x, x).first);
    }
    EXPECT_GT(difference, 1.0);
}

TEST(DeEsser, LeavesQuietSignalsAndLimitsLoudSibilanceToTheFloor) {
    auto node = fx::new_de_esser(48000.0f, values_with(NodeKindCode::DeEsser, {}));
    for (int i = 0; i < 4800; ++i) {
        const float x = tone(7000.0, i, 48000.0, 0.01);  // -46 dBFS, under -25 - 3
        ASSERT_FLOAT_EQ(fx::process_de_esser_frame(node, x, x).first, x);
    }
    // Ratio 40 at -90 dB: the gain would go far down; 10 dB maximum reduction holds it at 0.316.
    auto loud = fx::new_de_esser(48000.0f, values_with(NodeKindCode::DeEsser, {{2, -90.0}, {3, 40.0}, {10, 0.0}}));
    float ratio = 0.0f;
    for (int i = 0; i < 9600; ++i) {
        const float x = tone(7000.0, i, 48000.0, 0.9);
        const float y = fx::process_de_esser_frame(loud, x, x).first;
        if (std::abs(x) > 0.5f) ratio = y / x;
    }
    EXPECT_NEAR(ratio, 0.316f, 0.002f);
}

TEST(DeEsser, LinkMixAndListenRouteTheDetector) {
    // Sibilance on the left only. Linked, the right channel is reduced too; unlinked it is not.
    const auto right_gain = [](double link) {
        auto node = fx::new_de_esser(48000.0f, values_with(NodeKindCode::DeEsser, {{9, link}, {10, 0.0}}));
        float g = 0.0f;
        for (int i = 0; i < 9600; ++i) {
            const float r = tone(200.0, i, 48000.0, 0.5);
            const auto out = fx::process_de_esser_frame(node, tone(7000.0, i, 48000.0, 0.9), r);
            if (std::abs(r) > 0.3f) g = out.second / r;
        }
        return g;
    };
    EXPECT_LT(right_gain(1.0), 0.9f);
    EXPECT_FLOAT_EQ(right_gain(0.0), 1.0f);

    auto dry = fx::new_de_esser(48000.0f, values_with(NodeKindCode::DeEsser, {{2, -90.0}, {11, 0.0}}));
    auto listen = fx::new_de_esser(48000.0f, values_with(NodeKindCode::DeEsser, {{12, 1.0}}));
    auto band = fft::new_svf(48000.0f);
    fft::set_svf(band, 7000.0, 1.8);
    for (int i = 0; i < 2000; ++i) {
        const float x = tone(3000.0, i) + tone(7000.0, i);
        ASSERT_EQ(fx::process_de_esser_frame(dry, x, x).first, x);
        const float want = static_cast<float>(band.k * fft::step_svf(band, x).band);
        ASSERT_NEAR(fx::process_de_esser_frame(listen, x, x).first, want, 1e-6);
    }
}

// Steady-state gain (dB) of the envelope filter on a tone, fully wet.
double wah_gain(std::initializer_list<std::pair<std::size_t, double>> changes, double hz) {
    auto node = fx::new_envelope_filter(48000.0f, values_with(NodeKindCode::EnvelopeFilter, changes));
    double in = 0.0, out = 0.0;
    for (int i = 0; i < 24000; ++i) {
        const float x = tone(hz, i, 48000.0, 0.3);
        const float y = fx::process_envelope_filter_frame(node, x, x).first;
        if (i > 12000) in += x * x, out += y * y;
    }
    return 10.0 * std::log10(out / in);
}

TEST(EnvelopeFilter, MorphSelectsLowBandAndHighPass) {
    // Fully wet, no protection, trim 0, span 0 (the filter sits at the 1000 Hz base).
    const auto at = [](double morph, double hz) {
        return wah_gain({{0, 1000.0}, {1, 0.0}, {2, 0.7071}, {3, 1.0}, {4, morph}, {6, 0.0}, {7, 0.0}}, hz);
    };
    EXPECT_NEAR(at(-1.0, 100.0), 0.0, 0.1);   // low-pass passes lows
    EXPECT_LT(at(-1.0, 10000.0), -30.0);      // and stops highs
    EXPECT_LT(at(1.0, 100.0), -30.0);         // high-pass the reverse
    EXPECT_NEAR(at(1.0, 10000.0), 0.0, 0.1);
    EXPECT_NEAR(at(0.0, 1000.0), 0.0, 0.2);   // band-pass: unity at the centre
    EXPECT_LT(at(0.0, 100.0), -15.0);
}

TEST(EnvelopeFilter, LowEndProtectionAndCutoffLimits) {
    // Morph +1 (high-pass at 1 kHz) on a 60 Hz tone: unprotected the tone is cut; protected at
    // 380 Hz the low end of the dry signal stays.
    const std::initializer_list<std::pair<std::size_t, double>> unprotected = {{0, 1000.0}, {1, 0.0}, {3, 1.0}, {4, 1.0}, {6, 0.0}, {7, 0.0}};
    const std::initializer_list<std::pair<std::size_t, double>> protected_ = {{0, 1000.0}, {1, 0.0}, {3, 1.0}, {4, 1.0}, {6, 380.0}, {7, 0.0}};
    EXPECT_LT(wah_gain(unprotected, 60.0), -20.0);
    EXPECT_GT(wah_gain(protected_, 60.0), -3.0);
    // Base 1800 Hz with 5 octaves is capped at 0.45 fs.
    auto node = fx::new_envelope_filter(48000.0f, values_with(NodeKindCode::EnvelopeFilter, {{0, 1800.0}, {1, 5.0}}));
    EXPECT_EQ(node.top_hz, 0.45 * 48000.0);
    EXPECT_EQ(node.base_hz, 1800.0);
}

TEST(EnvelopeFilter, DownwardSweepStartsFromTheTopAndGlides) {
    auto node = fx::new_envelope_filter(48000.0f, values_with(NodeKindCode::EnvelopeFilter, {{5, 1.0}}));
    fx::process_envelope_filter_frame(node, 0.0f, 0.0f);
    EXPECT_NEAR(node.cutoffs[0], node.top_hz, 1e-3 * node.top_hz);  // silence: envelope 0, at the top
    auto v = node.values;
    v[5] = 0.0;
    fx::configure_envelope_filter(node, v);
    for (int i = 0; i < 240; ++i) fx::process_envelope_filter_frame(node, 0.0f, 0.0f);  // one 5 ms time constant
    EXPECT_NEAR(node.direction.current, std::exp(-1.0), 1e-3);
}

}  // namespace
