/*
 * Checks how a prepared chain routes, meters, limits its block size and survives bad input,
 * comparing it with values worked out by hand, with separately run modules or with a second chain.
 * Most tests build a state, prepare a chain from it, process buffers in place and read the samples
 * or the meters. Chains carry history from call to call, so the order of renders in a test
 * matters. Further tests cover real-time needs: no allocation, meters readable from another thread
 * and no subnormal output.
 */
#include "rack/chain.hpp"

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.hpp"
#include "rack/modules/cabinet.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using K = rack::RackModuleKind;

// Builds a state whose chain holds exactly the given modules, in that order, all enabled. The
// other modules are switched off first, so defaults can't leak in. An empty list gives an empty
// chain, and the master settings keep their defaults.
rack::RackState state_with(std::initializer_list<K> order) {
    rack::RackState state = rack::default_rack_state();
    for (auto& block : state.modules) block.enabled = false;
    std::vector<std::uint8_t> kinds;
    for (K kind : order) {
        kinds.push_back(static_cast<std::uint8_t>(kind));
        state.module(kind).enabled = true;
    }
    state.chain = rack::chain_from_kinds(kinds);
    return state;
}

// Enables all modules and chains them in order of kind, which works because a kind is also the
// index into `modules`.
rack::RackState every_module() {
    rack::RackState state = rack::default_rack_state();
    std::vector<std::uint8_t> kinds;
    for (std::uint8_t k = 0; k < rack::kRackModuleCount; ++k) {
        kinds.push_back(k);
        state.modules[k].enabled = true;
    }
    state.chain = rack::chain_from_kinds(kinds);
    return state;
}

// Equality is exact for each sample, with no tolerance, and a single NaN makes two signals
// unequal.
struct Stereo {
    std::vector<float> left, right;
    bool operator==(const Stereo&) const = default;
};

// Runs the chain in 1024-frame calls.
Stereo render(rack::PreparedChain& chain, Stereo in) {
    // `in` is the function's own copy, so the caller's signal stays intact. The right channel must
    // be at least as long as the left, whose length sets the blocks.
    for (std::size_t start = 0; start < in.left.size(); start += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, in.left.size() - start);
        rack::process_rack_chain(chain, std::span(in.left).subspan(start, n), std::span(in.right).subspan(start, n));
    }
    return in;
}

// The chain starts from the average of both channels, so equal channels feed it x at full level.
Stereo twice(const std::vector<float>& x) { return {x, x}; }

TEST(RackChain, ProcessesAtMost1024FramesAndTheShorterBuffer) {
    rack::PreparedChain chain = rack::prepare_rack_chain(rack::default_rack_state(), 48000);
    std::vector<float> left = rack_test::noise(1500, 0.5f, 1), right = rack_test::noise(1500, 0.5f, 2);
    const std::vector<float> left_in = left, right_in = right;
    // Offers 1500 frames; the 476 beyond the limit are neither processed nor kept for the next
    // call.
    rack::process_rack_chain(chain, left, right);
    EXPECT_NE(left[1023], left_in[1023]);
    EXPECT_TRUE(std::equal(left.begin() + 1024, left.end(), left_in.begin() + 1024));
    EXPECT_TRUE(std::equal(right.begin() + 1024, right.end(), right_in.begin() + 1024));
    // The counter advances by frames really processed: 1024 here, 300 more for the short buffer,
    // and none for the empty one.
    EXPECT_EQ(chain.processed, 1024u);

    // A right buffer shorter than the left one shortens the block instead of being fatal.
    std::vector<float> short_right(300, 0.1f);
    // Restores the input, as the first call overwrote it.
    left = left_in;
    rack::process_rack_chain(chain, left, short_right);
    EXPECT_NE(left[299], left_in[299]);
    EXPECT_TRUE(std::equal(left.begin() + 300, left.end(), left_in.begin() + 300));
    EXPECT_EQ(chain.processed, 1324u);
    std::vector<float> empty;
    rack::process_rack_chain(chain, left, empty);
    EXPECT_EQ(chain.processed, 1324u);
}

// Without a module in the chain the rack outputs the mono sum on both channels, whatever the
// modules that are enabled outside the chain would do; non-finite input counts as silence.
TEST(RackChain, AnEmptyChainOutputsTheMonoSum) {
    // Amp and delay are enabled but not chained, so both states must give the same output.
    rack::RackState outside = state_with({});
    outside.module(K::Amp).enabled = true;
    outside.module(K::Delay).enabled = true;
    for (const rack::RackState& state : {state_with({}), outside}) {
        rack::PreparedChain chain = rack::prepare_rack_chain(state, 48000);
        // With a silent right channel the mono sum is half the left one and peaks at 0.4.
        std::vector<float> left = rack_test::sine(1024, 440.0, 48000.0, 0.8f), right(1024, 0.0f);
        const std::vector<float> in = left;
        left[10] = std::numeric_limits<float>::quiet_NaN();
        right[20] = std::numeric_limits<float>::infinity();
        rack::process_rack_chain(chain, left, right);
        // Each bad sample is silenced on its own channel before the sum: frame 10 loses its left
        // input and becomes 0, while frame 20 loses the right one and keeps half of the left.
        EXPECT_EQ(left[10], 0.0f);
        EXPECT_EQ(left[20], in[20] * 0.5f);
        for (std::size_t i = 0; i < in.size(); i += 7) {
            if (i == 10) continue;
            ASSERT_FLOAT_EQ(left[i], in[i] * 0.5f) << i;
            ASSERT_EQ(right[i], left[i]);
        }
        // The input meter shows the peak of the mono sum, 20 * log10(0.4) or about -7.96 dB, not
        // that of the 0.8 left channel.
        EXPECT_NEAR(chain.meters->input_db.load(), 20.0f * std::log10(0.4f), 0.01f);
        EXPECT_EQ(chain.meters->reduction_db.load(), 0.0f);
    }
}

// [chorus, gate]: the chorus gets the mono sum on both channels, the gate the average of the two
// channels, copied back to both.
TEST(RackChain, PathTurnsStereoAtTheFirstStereoModuleAndMonoModulesTakeTheAverage) {
    rack::RackState state = state_with({K::Chorus, K::Gate});
    rack::set_rack_control(state.module(K::Chorus), rack::rack_module(K::Chorus), "mix", 1.0f);
    rack::PreparedChain chain = rack::prepare_rack_chain(state, 48000);
    const Stereo in{rack_test::noise(4096, 0.3f, 3), rack_test::noise(4096, 0.3f, 4)};
    const Stereo out = render(chain, in);

    // The same modules run by hand serve as the reference. Rate, block size, tempo and settings
    // must all agree with the chain's, because the results are compared exactly.
    auto chorus = rack::create_rack_module_processor(K::Chorus, 48000.0f, 1024);
    auto gate = rack::create_rack_module_processor(K::Gate, 48000.0f, 1024);
    for (auto [module, kind] : {std::pair{chorus.get(), K::Chorus}, std::pair{gate.get(), K::Gate}}) {
        module->set_tempo(120.0);
        module->apply_controls(state.module(kind).values, rack::rack_module(kind));
        // Comes after tempo and controls, so each module starts on its settings with an empty
        // history.
        module->reset();
    }
    Stereo expected = in;
    // Uses the same 1024-frame blocks as render(), so both sides call the modules with equal
    // lengths.
    for (std::size_t start = 0; start < 4096; start += 1024) {
        std::vector<float> l(1024), r(1024), mono(1024);
        for (std::size_t i = 0; i < 1024; ++i) l[i] = r[i] = (in.left[start + i] + in.right[start + i]) * 0.5f;
        chorus->process_stereo(l, r);
        // The gate works on one channel, so the chorus's two outputs are averaged before it and
        // the result goes to both sides.
        for (std::size_t i = 0; i < 1024; ++i) mono[i] = (l[i] + r[i]) * 0.5f;
        gate->process_mono(mono);
        std::copy(mono.begin(), mono.end(), expected.left.begin() + start);
        std::copy(mono.begin(), mono.end(), expected.right.begin() + start);
    }
    // Exact equality also requires the master section to pass this signal unchanged.
    EXPECT_EQ(out, expected);
    EXPECT_NE(out.left, in.left);
}

TEST(RackChain, ClipIsHeldForOneAndAHalfSeconds) {
    rack::RackState state = state_with({});
    // With the limiter on, the level that should set the clip flag could be pulled down first.
    state.master.limiter = false;
    rack::PreparedChain chain = rack::prepare_rack_chain(state, 48000);
    std::vector<float> hot(1024, 0.995f);  // -0.044 dB
    rack::process_rack_chain(chain, hot, hot);
    EXPECT_NEAR(chain.meters->peak_db.load(), -0.0435f, 0.001f);
    // The flag is already set just below full scale: 0.995 is about -0.044 dB.
    EXPECT_TRUE(chain.meters->clip.load());
    std::vector<float> quiet(1024, 0.0f);
    // 72000 more frames hold it: 70 full blocks and 320 frames of a 71st.
    for (int block = 0; block < 70; ++block) {
        // Processing writes into the buffer, so it is cleared again before each block.
        std::fill(quiet.begin(), quiet.end(), 0.0f);
        rack::process_rack_chain(chain, quiet, quiet);
    }
    EXPECT_TRUE(chain.meters->clip.load());
    // Brings the silence to 70 * 1024 + 319 = 71999 frames, one short of 1.5 s at 48 kHz, so the
    // flag must still be set.
    std::vector<float> rest(319, 0.0f), rest_right(319, 0.0f);
    rack::process_rack_chain(chain, rest, rest_right);
    EXPECT_TRUE(chain.meters->clip.load());
    std::vector<float> one(1, 0.0f), one_right(1, 0.0f);
    // Frame 72000 completes the hold and releases the flag, showing that the time is counted in
    // frames and not rounded to blocks.
    rack::process_rack_chain(chain, one, one_right);
    EXPECT_FALSE(chain.meters->clip.load());
    // The peak meter reads -60 dB for silence instead of minus infinity.
    EXPECT_EQ(chain.meters->peak_db.load(), -60.0f);
}

// The compressor's reduction only counts when the compressor runs: enabled and in the chain.
TEST(RackChain, CompressorReductionNeedsTheCompressorInTheChain) {
    rack::RackState outside = state_with({K::Eq});
    outside.module(K::Comp).enabled = true;
    // The test tone peaks near -6 dB, far above this threshold, so a running compressor reduces by
    // well over 1 dB.
    rack::set_rack_control(outside.module(K::Comp), rack::rack_module(K::Comp), "threshold", -45.0f);
    rack::RackState inside = outside;
    // Kind 1 is the compressor. This chain is the only difference between the two states.
    inside.chain = rack::chain_from_kinds(std::vector<std::uint8_t>{1, 7});
    const Stereo loud = twice(rack_test::sine(9600, 220.0, 48000.0, 0.5f));
    for (const auto& [state, reduces] : {std::pair{outside, false}, std::pair{inside, true}}) {
        rack::PreparedChain chain = rack::prepare_rack_chain(state, 48000);
        render(chain, loud);
        // Both meters must agree: the total reduction includes the compressor's share, and without
        // it in the chain neither passes 1 dB.
        EXPECT_EQ(chain.meters->comp_reduction_db.load() > 1.0f, reduces);
        EXPECT_EQ(chain.meters->reduction_db.load() > 1.0f, reduces);
    }
}

TEST(RackChain, PreparationEndsOnTheLevelAndRatesAreHeldInRange) {
    rack::RackState state = state_with({});
    state.master.level_db = -6.0f;
    rack::PreparedChain chain = rack::prepare_rack_chain(state, 48000);
    std::vector<float> x(4, 0.5f), y(4, 0.5f);
    rack::process_rack_chain(chain, x, y);
    // The very first sample already has the set level, about 0.5 * 0.501 = 0.251. A gain still
    // gliding from another value would show here.
    EXPECT_NEAR(x[0], 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-6f);

    // Rates outside 8000 to 384000 Hz are moved to the nearer limit rather than refused.
    EXPECT_EQ(rack::prepare_rack_chain(state, 4000).sample_rate, 8000.0f);
    EXPECT_EQ(rack::prepare_rack_chain(state, 500000).sample_rate, 384000.0f);
}

// Tempo 0 or NaN, NaN levels and non-finite input never put a non-finite sample out, at any rate.
TEST(RackChain, BadStatesAndRatesStayFinite) {
    for (float tempo : {0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        // Both rates lie outside the accepted range, so the modules run at its two extremes, 8000
        // and 384000 Hz.
        for (unsigned rate : {4000u, 500000u}) {
            rack::RackState state = every_module();
            // A beat lasts 60 / tempo seconds, which is infinite at 0 and NaN for NaN, so timings
            // derived from the tempo are at risk.
            state.master.tempo_bpm = tempo;
            state.master.level_db = std::numeric_limits<float>::quiet_NaN();
            rack::PreparedChain chain = rack::prepare_rack_chain(state, rate);
            const Stereo out = render(chain, {rack_test::noise_with_bursts(8192, 5), rack_test::noise(8192, 1.0f, 6)});
            for (const auto* channel : {&out.left, &out.right})
                EXPECT_TRUE(std::ranges::all_of(*channel, [](float v) { return std::isfinite(v); })) << tempo << " " << rate;
        }
    }
}

// An allocation or a free can block on the heap's lock and make an audio thread miss its deadline,
// so both are counted.
TEST(RackChain, ProcessingNeverAllocates) {
    rack::PreparedChain chain = rack::prepare_rack_chain(every_module(), 48000);
    Stereo in{rack_test::noise(8192, 0.8f, 7), rack_test::noise(8192, 0.8f, 8)};
    // Opened after the chain and the buffers exist, because preparing them allocates. The reset
    // below falls inside the scope and must not allocate either.
    support::testing::AllocationScope scope;
    for (std::size_t start = 0; start < 8192; start += 512)
        rack::process_rack_chain(chain, std::span(in.left).subspan(start, 512), std::span(in.right).subspan(start, 512));
    rack::reset_rack_chain(chain);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

// A reader polling the meters while the audio thread renders. Run under ThreadSanitizer.
TEST(RackChainTSan, PollingTheMetersIsRaceFree) {
    rack::PreparedChain chain = rack::prepare_rack_chain(rack::default_rack_state(), 48000);
    // The reader holds its own reference to the meters and never touches the chain itself, which
    // the rendering thread is changing.
    std::shared_ptr<const rack::RackMeters> meters = chain.meters;
    std::atomic<bool> done{false};
    // A plain float is enough: the reader alone uses it until join(), which orders its writes
    // before the final check.
    float seen = -60.0f;
    std::thread reader([&] {
        while (!done.load()) {
            // Relaxed loads suffice, as each meter is read by itself and nothing is inferred from
            // their order.
            seen = std::max(seen, meters->output_db.load(std::memory_order_relaxed));
            (void)meters->clip.load(std::memory_order_relaxed);
            (void)meters->reduction_db.load(std::memory_order_relaxed);
        }
    });
    render(chain, twice(rack_test::noise(48000, 0.5f, 9)));
    done.store(true);
    reader.join();
    // `seen` starts at -60, so a higher value must have come from the output meter.
    EXPECT_GT(seen, -60.0f);
}

TEST(RackChain, CustomCabinetMissingOnlyWhenTheCabPlaysModel7WithoutAResponse) {
    // The cab is enabled even when it is left out of the chain, so the third check below depends
    // on chain membership alone.
    const auto with_model = [](float model, bool in_chain) {
        rack::RackState state = in_chain ? state_with({K::Amp, K::Cab}) : state_with({K::Amp});
        state.module(K::Cab).enabled = true;
        rack::set_rack_control(state.module(K::Cab), rack::rack_module(K::Cab), "model", model);
        return state;
    };
    EXPECT_TRUE(rack::custom_cabinet_missing(rack::prepare_rack_chain(with_model(7.0f, true), 48000)));
    EXPECT_FALSE(rack::custom_cabinet_missing(rack::prepare_rack_chain(with_model(4.0f, true), 48000)));
    EXPECT_FALSE(rack::custom_cabinet_missing(rack::prepare_rack_chain(with_model(7.0f, false), 48000)));
    // The opposite case: the cab is in the chain with model 7 but switched off, so its missing
    // response doesn't matter.
    rack::RackState disabled = with_model(7.0f, true);
    disabled.module(K::Cab).enabled = false;
    EXPECT_FALSE(rack::custom_cabinet_missing(rack::prepare_rack_chain(disabled, 48000)));

    rack::PreparedChain chain = rack::prepare_rack_chain(with_model(7.0f, true), 48000);
    const std::vector<float> ir{1.0f, 0.3f, 0.1f};
    // Slots are indexed by kind, not by position in the chain: the cab is second in this chain but
    // is found under its own number.
    chain.slots[static_cast<std::size_t>(K::Cab)].module->load_custom_ir(ir);
    // Applying the state again must not discard the loaded response; the check that follows would
    // then report it missing.
    rack::apply_rack_state(chain, with_model(7.0f, true));
    EXPECT_FALSE(rack::custom_cabinet_missing(chain));
}

// After a reset the chain plays exactly as a freshly prepared one, with the same settings.
TEST(RackChain, ResetClearsHistoryButNotSettings) {
    rack::RackState state = every_module();
    // A level other than 0 dB would expose a reset that also put the settings back to defaults.
    state.master.level_db = -3.0f;
    rack::PreparedChain used = rack::prepare_rack_chain(state, 48000);
    // Half a second of loud noise fills delay lines, envelopes and filters, leaving the reset
    // something to clear.
    render(used, {rack_test::noise(24000, 0.7f, 10), rack_test::noise(24000, 0.7f, 11)});
    rack::reset_rack_chain(used);
    EXPECT_EQ(used.processed, 0u);
    rack::PreparedChain fresh = rack::prepare_rack_chain(state, 48000);
    const Stereo x{rack_test::noise(8192, 0.5f, 12), rack_test::noise(8192, 0.5f, 13)};
    // Compared without tolerance, so even a faint tail surviving the reset fails.
    EXPECT_EQ(render(used, x), render(fresh, x));
}

// A note dying away into silence leaves the filters' states decaying, then circling in their
// rounding, far below the smallest normal float; worked on as subnormal numbers they cost the
// processor a slow path that made the silent rack several times slower than the playing one.
// The chain works with them flushed to zero and leaves the caller's floating-point modes as they
// were.
TEST(RackChain, SilenceAfterANoteNeverReachesSubnormalNumbersAndTheCallersModesStay) {
    rack::PreparedChain chain = rack::prepare_rack_chain(rack::default_rack_state(), 48000);
    // The register holds the flush-to-zero and denormals-are-zero bits. It is compared as a whole,
    // so its rounding mode and exception flags have to match as well.
    const unsigned modes = _mm_getcsr();
    std::vector<float> note = rack_test::sine(48000, 110.0, 48000.0, 0.4f);
    // The envelope falls to e^-4 within the second, about 0.018, so the note ends near 0.007
    // before the silence starts.
    for (std::size_t i = 0; i < note.size(); ++i) note[i] *= static_cast<float>(std::exp(-4.0 * i / 48000.0));
    render(chain, twice(note));
    EXPECT_EQ(_mm_getcsr(), modes);
    std::size_t subnormal = 0;
    // The same chain plays on through 24 s of silence, giving slowly decaying states time to fall
    // below the smallest normal float, about 1.2e-38. A true zero is classed separately and isn't
    // counted.
    for (int second = 0; second < 24; ++second) {
        const Stereo out = render(chain, twice(std::vector<float>(48000, 0.0f)));
        for (const auto* channel : {&out.left, &out.right})
            subnormal += static_cast<std::size_t>(std::count_if(
                channel->begin(), channel->end(), [](float x) { return std::fpclassify(x) == FP_SUBNORMAL; }));
    }
    EXPECT_EQ(subnormal, 0u);
    // Checked a second time because the silent blocks are the ones where flushing takes effect.
    EXPECT_EQ(_mm_getcsr(), modes);
}

}  // namespace
