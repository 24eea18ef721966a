// Properties every processor shares: reset gives exact silence, mix 0 gives the exact input,
// processing never allocates, and a non-finite input leaves the state within the time its
// design allows.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "fx/convolution/partitioned_convolver.hpp"
#include "fx/dynamics/compressor.hpp"
#include "fx/loudness/limiter.hpp"
#include "fx/modulation/chorus_voices.hpp"
#include "fx/outputdynamics/rack.hpp"
#include "fx/reverb/dattorro.hpp"
#include "fx/spatial/stereo_chorus.hpp"
#include "fx/spatial/wet_tone.hpp"
#include "fx/stretch/pitch_shifter.hpp"
#include "fx_test_support.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using Block = std::span<float>;

// Common face of the processors under test. Blocks are stereo and processed in place, and the
// tests reach a processor only through these calls. The virtual destructor is needed because the
// fixture owns harnesses through a base pointer.
struct Harness {
    virtual ~Harness() = default;
    virtual void process(Block left, Block right) = 0;
    virtual void reset() = 0;
    // Sets the dry/wet mix to 0; false when the processor has no mix (it is then left out of
    // the mix test).
    virtual bool set_mix_zero() { return false; }
    // Frames after a non-finite input within which the output is finite again without a reset;
    // none when only a reset clears it.
    virtual std::optional<std::size_t> nan_recovery_frames() const { return 1; }
};

// Adapts a frame function that returns a pair to a block. The step receives both inputs before
// either output is written, so the channels cannot disturb each other. The left length sets the
// count, and right must be at least as long.
template <typename Step>
void per_frame(Block left, Block right, Step step) {
    for (std::size_t i = 0; i < left.size(); ++i) std::tie(left[i], right[i]) = step(left[i], right[i]);
}

// Switches on the high-pass, the RMS blend and partial linking, so the state behind those options
// is covered by the contracts too.
struct CompressorHarness : Harness {
    fx::Compressor c = fx::new_compressor(48000.f, {-30.0f, 6.0f, 5.0f, 100.0f, 6.0f, 3.0f});
    float mix = 1.0f;
    CompressorHarness() {
        fx::CompressorParameters p;
        p.high_pass_hz = 80.0f;
        p.rms_blend = 0.5f;
        p.link = 0.5f;
        fx::set_compressor_parameters(c, p);
    }
    void process(Block l, Block r) override {
        per_frame(l, r, [&](float a, float b) {
            // The mix belongs to the harness: the compressor result is combined with the dry pair
            // afterwards, and a reset leaves the mix as it is.
            return fx::compose_compressor_output(a, b, fx::process_compressor_frame(c, a, b), mix);
        });
    }
    void reset() override { fx::reset_compressor(c); }
    bool set_mix_zero() override { return mix = 0.0f, true; }
};

struct PeakGuardedHarness : Harness {
    fx::PeakGuardedCompressor node = fx::new_peak_guarded_compressor(48000.f, {});
    void process(Block l, Block r) override {
        per_frame(l, r, [&](float a, float b) { return fx::process_peak_guarded_compressor_frame(node, a, b); });
    }
    void reset() override { fx::reset_peak_guarded_compressor(node); }
};

struct LimiterHarness : Harness {
    std::unique_ptr<fx::TruePeakLimiter> limiter = fx::new_true_peak_limiter(48000.f, {});
    void process(Block l, Block r) override {
        per_frame(l, r, [&](float a, float b) { return fx::process_true_peak_limiter_frame(*limiter, a, b); });
    }
    void reset() override { fx::reset_true_peak_limiter(*limiter); }
};

// One harness serves both guard modes. Level and guard are two passes over the same block, with
// the level first so that the guard sees the scaled signal.
struct OutputStageHarness : Harness {
    fx::RackOutputStage stage = fx::new_rack_output_stage(48000.f);
    explicit OutputStageHarness(fx::PeakGuardMode mode) {
        fx::PeakGuardSettings s;
        s.mode = mode;
        s.adaptive_percent = 50.0f;
        fx::configure_rack_output_stage(stage, 0.8f, 1, s);
    }
    void process(Block l, Block r) override {
        fx::apply_rack_output_level(stage, l, r);
        fx::process_rack_output_stage(stage, l, r, false);
    }
    void reset() override { fx::reset_rack_output_stage(stage); }
};

struct ReverbHarness : Harness {
    fx::PlateReverb reverb = fx::new_dattorro_reverb(48000.f);
    ReverbHarness() {
        reverb.decay = 0.9f;
        reverb.mix = 0.5f;
        // The tone filters in the wet path hold state of their own, which the reverb's reset must
        // clear as well.
        fx::set_wet_tone_stage(reverb.post, 100.0, 8000.0, 1.3);
    }
    void process(Block l, Block r) override {
        per_frame(l, r, [&](float a, float b) { return fx::process_dattorro_frame(reverb, a, b); });
    }
    void reset() override { fx::reset_dattorro_reverb(reverb); }
    bool set_mix_zero() override { return reverb.mix = 0.0f, true; }
};

// Two mono shifters, one up and one down, so both directions of shift run in each test.
struct PitchHarness : Harness {
    fx::PitchShifter left = fx::new_pitch_shifter(48000.f), right = fx::new_pitch_shifter(48000.f);
    PitchHarness() {
        fx::set_pitch_shift_semitones(left, 5.0f);
        fx::set_pitch_shift_semitones(right, -7.0f);
    }
    void process(Block l, Block r) override {
        for (float& x : l) x = fx::process_pitch_shifter_sample(left, x);
        for (float& x : r) x = fx::process_pitch_shifter_sample(right, x);
    }
    void reset() override {
        fx::reset_pitch_shifter(left);
        fx::reset_pitch_shifter(right);
    }
    // A bad sample stays in the buffer until it is overwritten, one full pass later: 4 * 2880 + 1
    // = 11521 frames at 48 kHz.
    std::optional<std::size_t> nan_recovery_frames() const override { return left.buffer.size() + 1; }
};

struct VoiceBankHarness : Harness {
    // Must stay declared before the two banks, whose initialisers read it. It is kept as a member
    // so that a later change can touch the mix alone.
    fx::ChorusVoiceSettings settings{.voices = 3, .rate = 1.3f, .depth = 0.8f, .mix = 0.5f};
    fx::ChorusVoiceBank left = fx::new_chorus_channel_voices(48000.f, settings);
    fx::ChorusVoiceBank right = fx::new_chorus_channel_voices(48000.f, settings);
    void process(Block l, Block r) override {
        fx::process_chorus_channel_voices(left, l);
        fx::process_chorus_channel_voices(right, r);
    }
    void reset() override {
        fx::reset_chorus_channel_voices(left);
        fx::reset_chorus_channel_voices(right);
    }
    bool set_mix_zero() override {
        settings.mix = 0.0f;
        // The snapped variant is used because the mix test compares from the very first frame,
        // where a gliding mix would still leak wet signal.
        fx::configure_chorus_channel_voices_snapped(left, settings);
        fx::configure_chorus_channel_voices_snapped(right, settings);
        return true;
    }
    // As with the pitch shifter, the ring has to be written through once before a bad sample is
    // gone.
    std::optional<std::size_t> nan_recovery_frames() const override { return left.ring.samples.size() + 1; }
};

struct StereoChorusHarness : Harness {
    fx::StereoChorus chorus = fx::build_standalone_stereo_chorus(48000.f, {.triangle_blend = 0.3, .mix = 0.7, .voices = 4});
    void process(Block l, Block r) override {
        per_frame(l, r, [&](float a, float b) { return fx::run_stereo_chorus_frame(chorus, a, b, true); });
    }
    void reset() override { fx::reset_stereo_chorus(chorus); }
    bool set_mix_zero() override {
        // Starts from the current settings, so that only the mix differs.
        auto s = chorus.settings;
        s.mix = 0.0;
        fx::configure_stereo_chorus(chorus, s);
        fx::reset_stereo_chorus(chorus);  // let the mix jump
        return true;
    }
};

struct RackChorusHarness : Harness {
    fx::RackStereoChorus wrapper = fx::new_stereo_chorus(48000.f);
    RackChorusHarness() { wrapper.mix.target = 1.0; }
    void process(Block l, Block r) override {
        per_frame(l, r, [&](float a, float b) { return fx::process_stereo_chorus_frame(wrapper, a, b, a, b); });
    }
    void reset() override {
        // This reset reaches only the inner engine, so the wrapper's mix is brought to its target
        // by hand.
        fx::reset_stereo_chorus(wrapper.engine);
        wrapper.mix.current = wrapper.mix.target;
    }
    // Current and target both become 0, leaving nothing to glide; the coefficient is carried over.
    bool set_mix_zero() override { return wrapper.mix = {0.0, 0.0, wrapper.mix.coefficient}, true; }
};

struct WetToneHarness : Harness {
    fx::WetToneStage stage = fx::new_wet_tone_stage(48000.f);
    WetToneHarness() { fx::set_wet_tone_stage(stage, 150.0, 6000.0, 1.5); }
    void process(Block l, Block r) override {
        per_frame(l, r, [&](float a, float b) {
            // The stage itself keeps non-finite samples; its owners feed it finite wet signals.
            return fx::process_wet_tone_frame(stage, std::isfinite(a) ? a : 0.0f, std::isfinite(b) ? b : 0.0f);
        });
    }
    void reset() override { fx::reset_wet_tone_stage(stage); }
};

// The same 700-sample response runs with two partition sizes, about 11 partitions of 64 against 3
// of 256. The response is declared first because both builders read it.
struct ConvolverHarness : Harness {
    std::vector<float> ir = fx_test::noise(700, 0.3, 77);
    fx::PartitionedConvolver left = fx::build_partitioned_convolver(ir, 64);
    fx::PartitionedConvolver right = fx::build_partitioned_convolver(ir, 256);
    void process(Block l, Block r) override {
        fx::process_convolver_block(left, l);
        fx::process_convolver_block(right, r);
    }
    void reset() override {
        fx::reset_convolver(left);
        fx::reset_convolver(right);
    }
    // No frame count is promised here, so the non-finite test resets this processor instead of
    // waiting.
    std::optional<std::size_t> nan_recovery_frames() const override { return std::nullopt; }
};

// Holds a factory instead of a processor, so each test builds a fresh one and no state passes
// between tests.
struct Case {
    std::string name;
    std::function<std::unique_ptr<Harness>()> make;
};

// GoogleTest finds this through the namespace of Case and prints the name in failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A processor added here enters all the contracts. Its name becomes part of the test name, so it
// must be unique and made of letters, digits or underscores.
std::vector<Case> all_processors() {
    return {
        {"Compressor", [] { return std::make_unique<CompressorHarness>(); }},
        {"PeakGuardedCompressor", [] { return std::make_unique<PeakGuardedHarness>(); }},
        {"TruePeakLimiter", [] { return std::make_unique<LimiterHarness>(); }},
        {"OutputStageLive", [] { return std::make_unique<OutputStageHarness>(fx::PeakGuardMode::Live); }},
        {"OutputStageTruePeak", [] { return std::make_unique<OutputStageHarness>(fx::PeakGuardMode::TruePeak); }},
        {"PlateReverb", [] { return std::make_unique<ReverbHarness>(); }},
        {"PitchShifter", [] { return std::make_unique<PitchHarness>(); }},
        {"ChorusVoiceBank", [] { return std::make_unique<VoiceBankHarness>(); }},
        {"StereoChorus", [] { return std::make_unique<StereoChorusHarness>(); }},
        {"RackStereoChorus", [] { return std::make_unique<RackChorusHarness>(); }},
        {"WetToneStage", [] { return std::make_unique<WetToneHarness>(); }},
        {"PartitionedConvolver", [] { return std::make_unique<ConvolverHarness>(); }},
    };
}

class ProcessorContract : public testing::TestWithParam<Case> {
protected:
    std::unique_ptr<Harness> p = GetParam().make();
    // Different seeds keep the channels distinct, so a swapped or copied channel does not go
    // unnoticed in the mix test.
    std::vector<float> left = fx_test::noise(6000, 0.9, 1), right = fx_test::noise(6000, 0.9, 2);

    // Overwrites both vectors with the output. The last block may be short: 6000 frames in blocks
    // of 256 end with one of 112. The block size must not be 0, or the loop would not advance, and
    // both vectors need the same length.
    void run_blocks(std::vector<float>& l, std::vector<float>& r, std::size_t block) {
        for (std::size_t at = 0; at < l.size(); at += block) {
            const std::size_t n = std::min(block, l.size() - at);
            p->process(Block(l).subspan(at, n), Block(r).subspan(at, n));
        }
    }
};

TEST_P(ProcessorContract, ResetGivesExactSilence) {
    run_blocks(left, right, 256);
    p->reset();
    // 12000 frames outlast the longest recovery stated in numbers here, the pitch shifter's
    // 11520-sample buffer, so old audio left in it would surface.
    std::vector<float> l(12000, 0.0f), r(12000, 0.0f);
    run_blocks(l, r, 512);
    EXPECT_EQ(l, std::vector<float>(12000, 0.0f));
    EXPECT_EQ(r, std::vector<float>(12000, 0.0f));
}

// A suite of its own, so that the mix test can be instantiated for fewer processors than the rest.
class MixContract : public ProcessorContract {};

TEST_P(MixContract, MixZeroGivesTheExactInput) {
    ASSERT_TRUE(p->set_mix_zero());
    // Processing is in place, so the inputs are copied for the comparison.
    const auto in_left = left, in_right = right;
    run_blocks(left, right, 100);
    EXPECT_EQ(left, in_left);
    EXPECT_EQ(right, in_right);
}

TEST_P(ProcessorContract, ProcessingDoesNotAllocate) {
    // Work done once on first use falls outside the counted scope. The larger blocks that follow,
    // 333 and 1024, then catch buffers that grow with the block size.
    run_blocks(left, right, 64);  // first use
    support::testing::AllocationScope scope;
    run_blocks(left, right, 333);
    p->reset();
    run_blocks(left, right, 1024);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

TEST_P(ProcessorContract, NonFiniteInputLeavesTheStateInTime) {
    run_blocks(left, right, 256);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Covers NaN in both channels, an infinity or a NaN in one channel beside a finite sample in
    // the other, and infinities of opposite sign.
    std::vector<float> bad_l{nan, inf, 0.5f, -inf}, bad_r{nan, 0.5f, nan, inf};
    run_blocks(bad_l, bad_r, 4);
    const auto recovery = p->nan_recovery_frames();
    if (recovery) {
        // The settling output is not checked. With the default of 1 it lasts five frames; for the
        // pitch shifter it is 11525.
        auto settle_l = fx_test::noise(*recovery + 4, 0.5, 3), settle_r = fx_test::noise(*recovery + 4, 0.5, 4);
        run_blocks(settle_l, settle_r, 256);
    } else {
        p->reset();
    }
    // From here on every frame must be finite, long enough for a bad value still circulating in a
    // delay line to come round again.
    auto l = fx_test::noise(20000, 0.5, 5), r = fx_test::noise(20000, 0.5, 6);
    run_blocks(l, r, 256);
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "frame " << i;
    }
}

std::vector<Case> processors_with_mix() {
    std::vector<Case> cases;
    for (auto& c : all_processors()) {
        // Asking the question also changes the mix, so it is put to a throwaway instance; the
        // stored factory still builds an unaltered processor.
        if (c.make()->set_mix_zero()) cases.push_back(c);
    }
    return cases;
}

// The name function replaces numeric suffixes, giving names that end in /PitchShifter, for
// example.
INSTANTIATE_TEST_SUITE_P(Every, ProcessorContract, testing::ValuesIn(all_processors()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(WithDryWetMix, MixContract, testing::ValuesIn(processors_with_mix()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
