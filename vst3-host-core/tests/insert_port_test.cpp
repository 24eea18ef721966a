// The hosted insert behind the output stream's port: the player's transport as the plug-in sees
// it, both processing roads, and failures as text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "runtime_double.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using audio_out::InsertOutcome;
using player::PlaybackTransport;
using recorder::ComponentSwitches;
using Samples = std::vector<float>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The value a sample position takes when the computed position is too large for a 64-bit integer.
constexpr auto kLatest = std::numeric_limits<std::int64_t>::max();

// Builds a hosted insert around the test double, prepared at 48000 Hz with blocks of up to 512
// frames. By default the double halves its input, so a processed sample is easy to tell from a dry
// one.
HostedInsert insert_with(ComponentSwitches switches = {.process_gain = 0.5f},
                         std::string sub_categories = "Fx") {
    auto descriptor = double_descriptor();
    descriptor.sub_categories = std::move(sub_categories);
    auto runtime = instantiate_plugin(load_double(switches), descriptor, "Tessaly", 48000, 512);
    EXPECT_TRUE(runtime) << runtime.error().message;
    // Instantiation makes calls of its own. They are dropped here because the tests compare the
    // whole recorded list, not just its tail.
    clear_calls();
    return new_hosted_insert(std::move(*runtime));
}

// Only an absent tempo falls back to 120: a given tempo of 0 is kept, and the division by it is
// infinite, so the sample position saturates. A NaN or infinite position gives 0 quarters, while
// 1e300 is finite and stays as it is. For rounding, 60 · 0.001 · 48000 / 7 is about 411.43, which
// becomes 411.
TEST(InsertPort, ThePlayersTransportBecomesTheFixedForm) {
    struct Case {
        const char* what;
        PlaybackTransport transport;
        double tempo;
        std::int64_t sample;
        double quarters;
    };
    // Sample positions worked out by hand: 60 · quarters · 48000 / tempo.
    const std::vector<Case> cases{
        {"nothing known", {.playing = true}, 120, 0, 0},
        {"position and tempo", {.position = 2.0, .tempo = 90.0}, 90, 64000, 2},
        {"no tempo plays at 120", {.position = 1.5}, 120, 36000, 1.5},
        {"rounded to the nearest sample", {.position = 0.001, .tempo = 7.0}, 7, 411, 0.001},
        {"before the start", {.position = -1.0}, 120, -24000, -1},
        {"a NaN position", {.position = kNaN}, 120, 0, 0},
        {"an endless position saturates", {.position = kInf}, 120, kLatest, 0},
        {"past the largest position", {.position = 1e300}, 120, kLatest, 1e300},
        {"a zero tempo", {.position = 1.0, .tempo = 0.0}, 0, kLatest, 1},
    };
    for (const auto& c : cases) {
        const FixedTransport fixed = fixed_transport(c.transport, 48000);
        EXPECT_EQ(fixed.sample_rate, 48000) << c.what;
        EXPECT_EQ(fixed.tempo, c.tempo) << c.what;
        EXPECT_EQ(fixed.sample_position, c.sample) << c.what;
        EXPECT_EQ(fixed.musical_position, c.quarters) << c.what;
        EXPECT_EQ(fixed.numerator, 4) << c.what;
        EXPECT_EQ(fixed.denominator, 4) << c.what;
        EXPECT_EQ(fixed.playing, c.transport.playing) << c.what;
    }
}

TEST(InsertPort, BothRoadsProcessWithThePlayersTransportAtThePreparedRate) {
    // Each road gets a fresh insert, since the body changes the rate and sets bypass, and both
    // would carry over into the second round.
    for (const bool blocking : {false, true}) {
        auto insert = insert_with();
        auto port = new_insert_port(insert);
        Samples left{0.5f, -1.0f}, right = left, dry_left(2), dry_right(2);
        const PlaybackTransport transport{.position = 2.0, .tempo = 90.0, .playing = true};
        EXPECT_EQ(port->process(left, right, dry_left, dry_right, {}, transport, blocking),
                  InsertOutcome::Processed);
        // The block is processed in place: left held the input and now holds the input times the
        // gain of 0.5.
        EXPECT_EQ(left, (Samples{0.25f, -0.5f}));
        EXPECT_EQ(plugin_calls(),
                  (Calls{"process(2)", "context(state 0x2602, tempo 90, 4/4, sample 64000)"}));

        // Prepared again at 44100 Hz, the same position is a different sample.
        ASSERT_TRUE(prepare_insert(insert, 44100, 512));
        // Drops the calls made by preparing again, leaving only those of the next block. The port
        // was made before the new rate was set, so it has to pick the rate up from the insert it
        // shares: 60 · 2 · 44100 / 90 = 58800.
        clear_calls();
        EXPECT_EQ(port->process(left, right, dry_left, dry_right, {}, transport, blocking),
                  InsertOutcome::Processed);
        EXPECT_EQ(plugin_calls(),
                  (Calls{"process(2)", "context(state 0x2602, tempo 90, 4/4, sample 58800)"}));

        insert.set_bypass(true);
        EXPECT_EQ(port->process(left, right, dry_left, dry_right, {}, transport, blocking),
                  InsertOutcome::Bypassed);
    }
}

// At a mix of 0.5 the output is half dry and half wet: 0.5 · 0.5 + 0.5 · 0.25 = 0.375. The dry
// half needs a copy of the input, because the plug-in's output overwrites the block.
TEST(InsertPort, TheMixUsesTheScratchGivenOnTheLiveRoad) {
    auto insert = insert_with();
    insert.set_mix(0.5f);
    auto port = new_insert_port(insert);
    Samples left{0.5f, -1.0f}, right = left, dry_left(2), dry_right(2);
    ASSERT_TRUE(port->process(left, right, dry_left, dry_right, {}, {}, false));
    EXPECT_EQ(left, (Samples{0.375f, -0.75f}));
    Samples wet_left{0.5f, -1.0f}, wet_right = wet_left, none;
    // With empty scratch there is nowhere to keep the dry signal, so the block comes out fully wet
    // although the mix is still 0.5.
    ASSERT_TRUE(port->process(wet_left, wet_right, none, none, {}, {}, false));
    EXPECT_EQ(wet_left, (Samples{0.25f, -0.5f}));
}

TEST(InsertPort, FailuresComeBackAsTheirText) {
    auto insert = insert_with({.results = {{"process", vst3_abi::kResultFalse}}});
    auto port = new_insert_port(insert);
    Samples left(4, 0.5f), right(4, 0.5f), none;
    for (const bool blocking : {false, true})
        EXPECT_EQ(port->process(left, right, none, none, {}, {}, blocking).error(),
                  "VST3 ABI call `IAudioProcessor::process` failed with status 1");
    // A failed process call leaves the runtime usable: the latency can still be read.
    EXPECT_EQ(port->latency_samples(), 0u);
    try {
        auto locked = lock_runtime(insert);
        // Unwinding past the held lock marks the runtime as unavailable. The later calls then
        // report that as text, rather than running on a state that may be half changed.
        throw std::runtime_error("failed while holding the runtime");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(port->latency_samples().error(), "the shared VST3 processor is unavailable");
    EXPECT_EQ(port->process(left, right, none, none, {}, {}, false).error(),
              "the shared VST3 processor is unavailable");
}

// Both inserts use the same default switches, so the sub-category text alone decides the answer.
TEST(InsertPort, TellsAnInstrumentByItsSubCategories) {
    EXPECT_FALSE(new_insert_port(insert_with({}, "Fx|Delay"))->is_instrument());
    EXPECT_TRUE(new_insert_port(insert_with({}, "Instrument|Synth"))->is_instrument());
}

}  // namespace
