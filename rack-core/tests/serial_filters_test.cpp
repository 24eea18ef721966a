// The modules whose filters run in series: the equaliser against its nine stages run one after
// another, and the cabinet, the default rig and modules alone in the chain against the output
// bits they gave before their loops were rearranged for speed, so that a faster arrangement of
// the same arithmetic cannot drift.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.hpp"
#include "rack/chain.hpp"
#include "rack/filter_stage.hpp"
#include "rack/modules/cabinet.hpp"
#include "rack/modules/eq.hpp"
#include "rack/rack_state.hpp"
#include "support/fnv1a.hpp"

namespace {

using K = rack::RackModuleKind;

// FNV-1a continued from `h` over the bit patterns of the samples, lowest byte first.
std::uint64_t fold(std::uint64_t h, std::span<const float> samples) {
    // Starting from h lets calls be chained: folding the left channel and then the right gives the
    // same value as hashing both as one stream.
    support::Fnv1a64 hash{h};
    for (const float x : samples) {
        std::uint32_t bits;
        // The raw bits are hashed, so a zero that changes sign or a NaN with another payload
        // changes the result, which a float comparison would not show.
        std::memcpy(&bits, &x, sizeof bits);
        // Shifting fixes the byte order, so the hash does not depend on how the host stores
        // integers.
        for (int i = 0; i < 4; ++i) hash.add_byte(static_cast<unsigned char>(bits >> (8 * i)));
    }
    return hash.value;
}

constexpr std::uint64_t kFnvBasis = support::kFnv1a64Offset;

// Noise at a level that drives the boosted bands hard, with NaN and infinities scattered in.
std::vector<float> eq_input(std::size_t n, float amplitude, std::uint64_t seed) {
    std::vector<float> x = rack_test::noise_with_bursts(n, seed);
    // Scaling leaves the NaN and infinite samples as they are; only the finite noise between them
    // changes level.
    for (float& v : x) v *= amplitude;
    return x;
}

// Runs `x` through `process` in blocks of `block` samples.
template <typename Process>
void in_blocks(std::vector<float>& x, std::size_t block, Process process) {
    // The last block is cut to what is left: 4099 samples in blocks of 512 give eight full blocks
    // and one of 3. The block length must be above zero, or the loop would never advance.
    for (std::size_t start = 0; start < x.size(); start += block)
        process(std::span<float>(x).subspan(start, std::min(block, x.size() - start)));
}

// The reference takes its coefficients from the module itself, so this test checks the order of
// the arithmetic and the handling of blocks, not the design of the filters.
TEST(EqModule, MatchesItsStagesRunOneAfterAnotherBitForBit) {
    struct Case {
        float rate;
        float curve;
        std::size_t block;
        float amplitude;
        std::initializer_list<std::pair<std::string_view, float>> edits;
    };
    // Blocks of 1, 3 and 7 samples are shorter than the row of nine stages, so an arrangement that
    // works on several samples in different stages at once must also start and finish within so
    // few. The odd lengths leave a remainder for any loop that takes samples in even groups.
    const Case cases[] = {
        {48000.0f, 0.0f, 512, 1.0f, {}},
        {48000.0f, 1.0f, 1, 0.3f, {{"b80", 12.0f}, {"b640", -12.0f}, {"hpf", 24.0f}}},
        {44100.0f, 2.0f, 3, 2.0f, {{"b160", 12.0f}, {"b1k2", 12.0f}, {"b10k", 12.0f}, {"hpf", 220.0f}}},
        {16000.0f, 2.0f, 7, 1.0f, {{"b5k", 12.0f}, {"b10k", -12.0f}}},  // bands above the rate pass
        {96000.0f, 1.0f, 1024, 4.0f, {{"b2k5", -12.0f}, {"b320", 12.0f}}},
        // Gains far past the clamp: the output's limits are reached.
        {48000.0f, 0.0f, 129, 1e6f, {{"b80", 12.0f}, {"b160", 12.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " curve " << c.curve << " block " << c.block);
        rack::EqModule eq(c.rate);
        rack::ModuleValues values = rack_test::defaults(K::Eq);
        for (const auto& [id, v] : c.edits) rack_test::set(values, K::Eq, id, v);
        rack_test::set(values, K::Eq, "curve", c.curve);
        eq.apply_controls(values, rack::rack_module(K::Eq));
        // The state is copied before any audio runs; only its coefficients are used, while the
        // reference keeps its own filter memories.
        const rack::EqState designed = eq.state();

        const std::vector<float> input = eq_input(4099, c.amplitude, 11);
        std::vector<float> expected = input;
        // The reference memories start at zero, like those of a freshly built module, and run
        // through the whole signal without a break. The module must therefore carry its own
        // memories across every block boundary to match.
        rack::BiquadState high_pass{};
        std::array<rack::BiquadState, rack::kEqBandCount> bands{};
        for (float& sample : expected) {
            float y = rack::process_biquad_sample(high_pass, sample, designed.high_pass_coefficients);
            for (std::size_t j = 0; j < rack::kEqBandCount; ++j)
                y = rack::process_biquad_sample(bands[j], y, designed.band_coefficients[j]);
            // The limit applies to the output after the last band only. The filter memories keep
            // the unclamped values, so clamping earlier would change later samples.
            sample = std::clamp(y, -2.0f, 2.0f);
        }
        std::vector<float> got = input;
        in_blocks(got, c.block, [&](std::span<float> b) { eq.process_mono(b); });
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Comparing bit patterns lets a NaN match the same NaN and tells -0 from 0. The test
            // stops at the first difference, since an error in a recursive filter spreads to the
            // samples after it.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i]))
                << "sample " << i << ": " << got[i] << " vs " << expected[i];
        }
        // The memories are compared too, because a wrong value left behind by the final block
        // would not appear in any output sample.
        EXPECT_EQ(eq.state().high_pass, high_pass);
        EXPECT_EQ(eq.state().bands, bands);
    }
}

TEST(CabinetModule, OutputBitsStayPinnedPerModelAndSetting) {
    struct Case {
        float rate;
        float model;
        std::size_t block;
        std::initializer_list<std::pair<std::string_view, float>> edits;
        std::uint64_t hash;
    };
    // Each hash belongs to its whole row, including rate and edits. The first and last rows share
    // one hash although their blocks are 512 and 256 long, so the pair also shows that the
    // fallback to model 0 does not depend on the block length.
    const Case cases[] = {
        {48000.0f, 0.0f, 512, {}, 0x83673c2f71801b8aull},
        {48000.0f, 1.0f, 100, {{"low_cut", 220.0f}, {"high_cut", 3200.0f}}, 0x18d0b419f4c57c6eull},
        {48000.0f, 2.0f, 1, {{"resonance", 6.0f}, {"air", -6.0f}}, 0xbb980313e477c336ull},
        {44100.0f, 3.0f, 300, {{"resonance", -6.0f}, {"air", 6.0f}, {"level", 12.0f}}, 0xd0fc0faa550e2bbull},
        {48000.0f, 4.0f, 129, {{"mix", 0.5f}}, 0xd776c88ff08cb51eull},
        {96000.0f, 5.0f, 1024, {{"high_cut", 12000.0f}}, 0x6521a678d1c24492ull},
        {8000.0f, 6.0f, 77, {}, 0xdfb43a79fe039defull},  // no air shelf at this rate
        {48000.0f, 7.0f, 256, {}, 0x83673c2f71801b8aull},  // custom with none installed: model 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " model " << c.model << " block " << c.block);
        rack::CabinetModule cab(c.rate, 256);
        rack::ModuleValues values = rack_test::defaults(K::Cab);
        for (const auto& [id, v] : c.edits) rack_test::set(values, K::Cab, id, v);
        rack_test::set(values, K::Cab, "model", c.model);
        // Smoothing from the defaults towards the edited mix and level.
        cab.apply_controls(rack_test::defaults(K::Cab), rack::rack_module(K::Cab));
        // The reset between the two calls makes the defaults the starting point, so the pinned
        // samples include the glide and not just the settled sound.
        cab.reset();
        cab.apply_controls(values, rack::rack_module(K::Cab));
        std::vector<float> x = rack_test::noise_with_bursts(6000, 23);
        for (float& v : x) v *= 0.5f;
        in_blocks(x, c.block, [&](std::span<float> b) { cab.process_mono(b); });
        const std::uint64_t hash = fold(kFnvBasis, x);
        // On a mismatch the new hash is printed in hex, the form the table uses.
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}

// A decaying plucked tone with a little noise, so the dynamics modules see transients.
std::vector<float> plucked(std::size_t n) {
    std::vector<float> v(n);
    const std::vector<float> hiss = rack_test::noise(n, 0.02f, 7);
    for (std::size_t i = 0; i < n; ++i) {
        // The time restarts every 12000 samples, a quarter of a second at 48 kHz, giving four
        // plucks per second. Each decays to exp(-1), about 0.37 of its start, before the next one
        // jumps back to full level.
        const double t = static_cast<double>(i % 12000) / 48000.0;
        v[i] = static_cast<float>(0.4 * std::exp(-4.0 * t) *
                                  (std::sin(2.0 * M_PI * 110.0 * t) + 0.5 * std::sin(2.0 * M_PI * 220.0 * t))) +
               hiss[i];
    }
    return v;
}

TEST(RackChain, DefaultRigAndModulesAloneKeepTheirOutputBits) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> alone;  // empty: the default rig as it stands
        std::uint64_t hash;
    };
    // The hashes cover the generated input as well as the modules, so a change to plucked, its
    // seed or the block length below can move them without any change in a module.
    const Case cases[] = {
        {"default rig", {}, 0xa14d6fd851717ae2ull},
        {"eq", {static_cast<std::uint8_t>(K::Eq)}, 0xb561d90da1ba810dull},
        {"cab", {static_cast<std::uint8_t>(K::Cab)}, 0x2891b63bdca2d83dull},
        {"reverb", {static_cast<std::uint8_t>(K::Reverb)}, 0x7347d2ee77d04965ull},
        {"gate", {static_cast<std::uint8_t>(K::Gate)}, 0xa51f07ebc26cb5a9ull},
        {"boost", {static_cast<std::uint8_t>(K::Boost)}, 0x7e2bd71c35fb95fdull},
        {"drive", {static_cast<std::uint8_t>(K::Drive)}, 0x5f11900285d0bc09ull},
        {"capture", {static_cast<std::uint8_t>(K::Capture)}, 0x1b75af0191c8b22dull},
        {"exciter", {static_cast<std::uint8_t>(K::Exciter)}, 0x778c0e74a623ca25ull},
        {"phaser", {static_cast<std::uint8_t>(K::Phaser)}, 0x7dab1ce88880d459ull},
        {"delay", {static_cast<std::uint8_t>(K::Delay)}, 0xe2695766e67de697ull},
        {"limiter", {static_cast<std::uint8_t>(K::Limiter)}, 0xc9d3958013056461ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rack::RackState s = rack::default_rack_state();
        if (!c.alone.empty()) {
            // Enabled flags and the chain are separate parts of the state, so both are narrowed to
            // the one module under test.
            for (auto& block : s.modules) block.enabled = false;
            for (const std::uint8_t k : c.alone) s.modules[k].enabled = true;
            s.chain = rack::chain_from_kinds(c.alone);
        }
        rack::PreparedChain chain = rack::prepare_rack_chain(s, 48000);
        std::vector<float> left = plucked(48000), right = left;
        // Every second right sample is inverted and halved, so the channels differ and a mix-up
        // between left and right changes the hash.
        for (std::size_t i = 0; i < right.size(); i += 2) right[i] *= -0.5f;
        // The 48000 frames make 93 blocks of 512 and a final one of 384, so a short last block is
        // part of the pinned output.
        for (std::size_t start = 0; start < left.size(); start += 512) {
            const std::size_t n = std::min<std::size_t>(512, left.size() - start);
            rack::process_rack_chain(chain, std::span<float>(left).subspan(start, n),
                                     std::span<float>(right).subspan(start, n));
        }
        // Left is folded before right; the other order would give a different value.
        const std::uint64_t hash = fold(fold(kFnvBasis, left), right);
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}

}  // namespace
