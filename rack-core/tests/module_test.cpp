/*
 * Holds the rules that all rack modules share, whatever their sound: channel mode, rate handling,
 * harmless defaults, bounded output and no heap use while processing. One table lists the kinds
 * with their mode and output bound, and most tests loop over it, building a module, applying its
 * controls and then sending audio through it in blocks. Processing works in place and modules keep
 * state between blocks, so the order of inputs is part of a test. A new kind needs a row in the
 * table before these checks cover it.
 */
#include "rack/module.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "module_test_support.hpp"
#include "support/internal_error.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using rack::ChannelMode;
using rack::RackModuleKind;
using K = RackModuleKind;

// One row of expectations for a kind. The bound has to hold at the hottest settings too: the
// compressor's 7.95 sits just above its 18 dB of makeup, 10^(18/20) = 7.943.
struct Built {
    RackModuleKind kind;
    ChannelMode mode;
    float bound;  // the largest output magnitude the module's own description allows
};

// The kinds this build makes, their channel modes, and the output bound for inputs within +-1.
const Built kBuilt[] = {
    {K::Gate, ChannelMode::Mono, 1.0f},        {K::Comp, ChannelMode::Either, 7.95f},
    {K::Boost, ChannelMode::Mono, 2.4f},       {K::Drive, ChannelMode::Mono, 2.4f},
    {K::Amp, ChannelMode::Mono, 1.8f},         {K::Capture, ChannelMode::Mono, 2.0f},
    {K::Eq, ChannelMode::Mono, 2.0f},          {K::Exciter, ChannelMode::Mono, 1.8f},
    {K::Tremolo, ChannelMode::Stereo, 1.0f},   {K::Pitch, ChannelMode::Mono, 1.8f},
    {K::Cab, ChannelMode::Mono, 1.8f},         {K::Chorus, ChannelMode::Stereo, 1.8f},
    {K::Delay, ChannelMode::Stereo, 1.8f},     {K::Reverb, ChannelMode::Stereo, 1.8f},
    {K::Limiter, ChannelMode::Stereo, 0.9440609f}, {K::Phaser, ChannelMode::Stereo, 4.0f},
    {K::DynamicEq, ChannelMode::Either, 4.0f}, {K::Expander, ChannelMode::Either, 4.0f},
    {K::Rotary, ChannelMode::Stereo, 4.0f},    {K::PatternDelay, ChannelMode::Stereo, 4.0f},
    {K::HarmonicTremolo, ChannelMode::Stereo, 4.0f},
};

// Gives a module that is ready for audio. Controls are applied even when there are no edits, and
// no block in these tests exceeds the 1024 passed here.
std::unique_ptr<rack::RackModuleProcessor> make(RackModuleKind kind, float rate,
                                                std::initializer_list<std::pair<std::string_view, float>> edits = {}) {
    auto module = rack::create_rack_module_processor(kind, rate, 1024);
    rack_test::configure(*module, kind, edits);
    return module;
}

// Runs a signal through a module in 256-frame blocks, on both channels for a stereo module.
std::vector<float> run(rack::RackModuleProcessor& module, std::vector<float> signal) {
    // The signal arrives by value and is overwritten block by block. The right channel starts as a
    // copy and is dropped at the end, so callers compare the left output only.
    std::vector<float> right = signal;
    for (std::size_t start = 0; start < signal.size(); start += 256) {
        const std::size_t n = std::min<std::size_t>(256, signal.size() - start);
        std::span<float> left_block(signal.data() + start, n), right_block(right.data() + start, n);
        // A module of mode Either takes the mono path here; its stereo path is exercised
        // separately with the compressor.
        if (module.channel_mode() == ChannelMode::Stereo) {
            module.process_stereo(left_block, right_block);
        } else {
            module.process_mono(left_block);
        }
    }
    return signal;
}

TEST(RackModuleFactory, BuildsEachModuleWithItsChannelMode) {
    for (const Built& b : kBuilt) {
        SCOPED_TRACE(static_cast<int>(b.kind));
        const rack::ModuleSlot slot = rack::new_module_slot(b.kind, 48000.0f, 1024);
        // Stops the test on a null module, since the mode check below dereferences it.
        ASSERT_NE(slot.module, nullptr);
        EXPECT_EQ(slot.channel_mode, b.mode);
        EXPECT_EQ(slot.module->channel_mode(), b.mode);
    }
}

TEST(RackModuleFactory, BuildsEveryKindAndRefusesOneOutOfRange) {
    // Fails when a kind is added without a row above, which would otherwise leave it out of the
    // loops unnoticed.
    EXPECT_EQ(std::size(kBuilt), rack::kRackModuleCount);
    try {
        // The valid kinds run from 0 to 20, so 21 is the first value past the end.
        rack::create_rack_module_processor(static_cast<RackModuleKind>(21), 48000.0f, 1024);
        // Reached only if the factory returns normally; without this line a missing error would
        // let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const support::InternalError& e) {
        EXPECT_EQ(std::string(e.what()), "internal error: rack module kind 21 is out of range 0..20");
    }
}

TEST(RackModuleDefaults, MetersTempoTransportAndImpulseResponsesDoNothing) {
    for (const Built& b : kBuilt) {
        if (b.kind == K::Cab) continue;  // the one module with a custom response
        SCOPED_TRACE(static_cast<int>(b.kind));
        auto module = make(b.kind, 48000.0f);
        module->set_tempo(133.0);
        module->sync_transport(true, 12.5);
        const std::vector<float> ir{1.0f, 0.5f};
        module->load_custom_ir(ir);
        // These four kinds report gain reduction, so their meter is left out. The gate and drive
        // meters below each belong to a single kind.
        if (b.kind != K::Comp && b.kind != K::Limiter && b.kind != K::DynamicEq && b.kind != K::Expander) {
            EXPECT_EQ(module->reduction_meter(), 0.0f);
        }
        if (b.kind != K::Gate) {
            EXPECT_EQ(module->gate_meter(), 0.0f);
        }
        if (b.kind != K::Amp) {
            EXPECT_EQ(module->drive_meter(), 0.0f);
        }

        // A module without a custom response hands nothing back and releases what it was given.
        auto given = std::make_unique<fx::PartitionedConvolver>(fx::build_partitioned_convolver(ir, 128));
        // Opened after the convolver is built, so only the hand-over is counted. A free seen
        // inside the scope shows that the response was released there and not kept until the
        // module is destroyed.
        support::testing::AllocationScope scope;
        rack::CustomIr back = module->swap_custom_ir(std::move(given));
        EXPECT_EQ(back, nullptr);
        EXPECT_EQ(given, nullptr);
        EXPECT_GT(scope.frees(), 0u);
    }
}

TEST(RackModuleDefaults, StereoProcessingTakesTheShorterBuffer) {
    // The settings are strong enough to change the samples, since an unchanged block could not
    // show how far processing went. The four modules cover both Stereo and Either modes.
    auto tremolo = make(K::Tremolo, 48000.0f, {{"depth", 1.0f}, {"rate", 16.0f}});
    auto comp = make(K::Comp, 48000.0f, {{"threshold", -45.0f}, {"blend", 1.0f}});
    auto delay = make(K::Delay, 48000.0f, {{"time", 20.0f}, {"mix", 1.0f}});
    auto guard = make(K::Limiter, 48000.0f, {{"ceiling", -12.0f}});
    for (rack::RackModuleProcessor* module : {tremolo.get(), comp.get(), delay.get(), guard.get()}) {
        // Unequal lengths: frames 0 to 255 exist on both sides and must change, while left frames
        // 256 to 511 have no partner and must stay bit for bit as they were.
        std::vector<float> left = rack_test::noise(512, 0.9f, 3), right = rack_test::noise(256, 0.9f, 4);
        const std::vector<float> left_in = left, right_in = right;
        module->process_stereo(left, right);
        EXPECT_FALSE(std::equal(left.begin(), left.begin() + 256, left_in.begin()));
        EXPECT_FALSE(std::equal(right.begin(), right.end(), right_in.begin()));
        EXPECT_TRUE(std::equal(left.begin() + 256, left.end(), left_in.begin() + 256));
    }
}

TEST(RackModuleRates, A4000HzModuleRunsAsAt8000Hz) {
    for (const Built& b : kBuilt) {
        SCOPED_TRACE(static_cast<int>(b.kind));
        // Both rates must lead to the same internal rate, so the outputs are compared exactly,
        // without a tolerance. Any coefficient taken from the raw 4000 Hz would show up here.
        auto low = make(b.kind, 4000.0f), floor = make(b.kind, 8000.0f);
        const std::vector<float> x = rack_test::noise(1024, 0.7f, 9);
        EXPECT_EQ(run(*low, x), run(*floor, x));
    }
    auto nan_rate = make(K::Eq, std::numeric_limits<float>::quiet_NaN()), at_48k = make(K::Eq, 48000.0f);
    const std::vector<float> x = rack_test::noise(512, 0.7f, 10);
    EXPECT_EQ(run(*nan_rate, x), run(*at_48k, x));
}

// Every module at every common rate, on silence, noise and noise with non-finite bursts, with
// its catalogue defaults and with its hottest settings: always finite and inside its bound, and
// never allocating while it processes.
TEST(RackModuleRates, EveryModuleStaysFiniteAndBoundedWithoutAllocating) {
    // A single list serves all kinds; ids that a kind does not have are skipped below through the
    // null result of find_control.
    const std::vector<std::pair<std::string_view, float>> hot{
        {"gain", 10.0f}, {"drive", 36.0f}, {"level", 12.0f}, {"amount", 1.0f}, {"mix", 1.0f}, {"makeup", 18.0f},
        {"mid_push", 12.0f}, {"b80", 12.0f}, {"b10k", 12.0f}, {"depth", 1.0f}, {"threshold", -45.0f}, {"tone", 1.0f}};
    for (const Built& b : kBuilt) {
        for (float rate : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
            for (bool hottest : {false, true}) {
                SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(b.kind) << " at " << rate << (hottest ? " hot" : ""));
                auto module = rack::create_rack_module_processor(b.kind, rate, 1024);
                rack::ModuleValues values = rack_test::defaults(b.kind);
                const rack::RackModuleSpec& row = rack::rack_module(b.kind);
                if (hottest) {
                    for (const auto& [id, v] : hot)
                        if (rack::find_control(row, id) != nullptr) rack_test::set(values, b.kind, id, v);
                    if (b.kind == K::Comp) rack_test::set(values, b.kind, "makeup", 18.0f);
                }
                // Applied before the allocation scope opens, so the no-allocation rule tested here
                // covers processing and not control changes.
                module->apply_controls(values, row);

                const std::vector<float> silence(2048, 0.0f);
                // The three inputs run through the same module without a reset, so the bursts meet
                // a state already filled by noise. Their lengths must be multiples of 1024,
                // because the block loop takes full blocks only.
                const std::vector<float> inputs[] = {silence, rack_test::noise(4096, 1.0f, 5), rack_test::noise_with_bursts(4096, 6)};
                for (const auto& input : inputs) {
                    // The copies allocate, so they are made before the counting scope begins.
                    std::vector<float> out = input, right = input;
                    {
                        support::testing::AllocationScope scope;
                        for (std::size_t start = 0; start < out.size(); start += 1024) {
                            std::span<float> l(out.data() + start, 1024), r(right.data() + start, 1024);
                            if (b.mode == ChannelMode::Stereo) module->process_stereo(l, r);
                            else module->process_mono(l);
                        }
                        EXPECT_EQ(scope.allocations(), 0u);
                        EXPECT_EQ(scope.frees(), 0u);
                    }
                    // Non-finite samples count as infinity, because a NaN compares false with
                    // everything and could slip past the maximum.
                    const float peak = std::ranges::max(out, {}, [](float v) { return std::isfinite(v) ? std::abs(v) : INFINITY; });
                    EXPECT_TRUE(std::ranges::all_of(out, [](float v) { return std::isfinite(v); }));
                    EXPECT_LE(peak, b.bound);
                }
                const std::vector<float> quiet = run(*module, silence);
                // The module has just processed noise and bursts, so an echo or reverb tail may
                // still be stored. After the reset, silence in must give near silence out, within
                // 1e-5 (-100 dB), or 1e-6 for the amp.
                module->reset();
                const std::vector<float> after_reset = run(*module, silence);
                const float tolerance = b.kind == K::Amp ? 1e-6f : 1e-5f;
                EXPECT_LE(std::ranges::max(after_reset, {}, [](float v) { return std::abs(v); }), tolerance);
                (void)quiet;
            }
        }
    }
}

}  // namespace
