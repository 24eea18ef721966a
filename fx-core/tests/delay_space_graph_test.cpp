// The stereo delay, room, acoustic room, flanger and stereo detune as one-node graphs: long noise
// stays finite at the extreme rates, a reset followed by silence is exactly silent, dry/wet 0
// (the detune: wet level 0) passes the input bit for bit, processing never allocates, bad
// parameter values change nothing (refused by the graph, held by the engines themselves), and the
// stereo delay follows the graph's tempo.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

#include <gtest/gtest.h>

#include "fx/graph/runtime.hpp"
#include "fx_test_support.hpp"
#include "graph_test_support.hpp"
#include "studio_engine_support.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using fx::NodeKindCode;
using Settings = std::map<std::string_view, double>;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Looks up a parameter id by its exact catalogue name. An unknown name fails the test but still
// returns 0, so the caller carries on and the message names the culprit.
std::uint8_t id_of(NodeKindCode code, std::string_view name) {
    for (const auto& row : fx::catalogue_rows(static_cast<std::uint8_t>(code))) {
        if (row.name == name) return row.id;
    }
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

struct Kind {
    const char* name;
    NodeKindCode code;
    Settings busy;   // modulation, feedback and detectors all working
    Settings bypass; // the setting that returns the input untouched
};

// The table is built once and lives until the program ends, so tests can hold references to its
// entries. Some tests pick entries by position (0 stereo delay, 2 acoustic room, 4 stereo detune),
// so the order must not change without updating them.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table = {
        {"stereo delay", NodeKindCode::StereoDelay,
         {{"Feedback", 0.97}, {"Modulation depth", 6}, {"Ducking depth", 30}, {"Left delay", 1}, {"Feedback low cut", 0}},
         {{"Dry/wet", 0}}},
        {"room", NodeKindCode::Room, {{"Decay time (RT60)", 20}, {"Modulation depth", 2}, {"Room size", 2}}, {{"Dry/wet", 0}}},
        {"acoustic room", NodeKindCode::AcousticRoom,
         {{"Mid decay (RT60)", 16}, {"Bass decay ratio", 2}, {"Treble decay ratio", 2}, {"Room size", 0.5}},
         {{"Dry/wet", 0}}},
        {"flanger", NodeKindCode::Flanger, {{"Feedback", -0.95}, {"Modulation rate", 8}, {"Base delay", 0.4}}, {{"Dry/wet", 0}}},
        {"stereo detune", NodeKindCode::StereoDetune,
         {{"Voice A detune", -50}, {"Voice B detune", 50}, {"Drift depth", 12}, {"Voice input", 1}, {"Voice A delay", 120}},
         {{"Wet level", 0}}},
    };
    return table;
}

// Compiles a graph holding a single node with id 1, the id the tests later pass to
// set_graph_parameter. Settings are given by name and turned into ids here; names left out are not
// written to the document.
fx::GraphRuntime one_node_graph(const Kind& kind, const Settings& settings, float rate) {
    std::map<std::uint8_t, double> parameters;
    for (const auto& [name, value] : settings) parameters[id_of(kind.code, name)] = value;
    const auto document =
        fx_test::graph_document({fx_test::graph_node(1, fx_test::kind(kind.code), {{0, 1.0}}, parameters)}, 1);
    auto runtime = fx::compile_graph_runtime(document, rate);
    // A non-fatal check, because GoogleTest's fatal assertions can only be used in functions that
    // return void.
    EXPECT_TRUE(runtime.has_value()) << kind.name;
    return std::move(*runtime);
}

// Where both sides name a parameter, b wins. The first argument is taken by value, so the shared
// table entry passed in stays unchanged.
Settings merged(Settings a, const Settings& b) {
    for (const auto& [name, value] : b) a[name] = value;
    return a;
}

constexpr std::array<float, 3> kRates = {8000.0f, 48000.0f, 384000.0f};

TEST(DelaySpaceGraphs, NoiseStaysFiniteAndResetThenSilenceIsExactZero) {
    for (const float rate : kRates) {
        // One second of sound at each rate, from 8000 frames up to 384,000.
        const auto frames = static_cast<std::size_t>(rate);
        const auto left = fx_test::noise(frames, 0.9, 3), right = fx_test::noise(frames, 0.9, 4);
        for (const auto& kind : kinds()) {
            SCOPED_TRACE(testing::Message() << kind.name << " at " << rate);
            auto runtime = one_node_graph(kind, kind.busy, rate);
            for (std::size_t i = 0; i < frames; ++i) {
                // A few non-finite samples on the way in: the graph silences them.
                const bool bad = i % 9973 == 5;
                // Bad frames carry NaN on the left and infinity on the right together. They fall
                // at 5, 9978, 19951 and so on, so even the 8000-frame run contains one. If such a
                // value entered a feedback path it would keep circulating, which is why each later
                // frame is checked too.
                const auto out = fx::process_graph_frame(runtime, bad ? NAN : left[i], bad ? INFINITY : right[i]);
                ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << "frame " << i;
            }
            // The busy settings have just filled the delay lines and feedback paths. The reset
            // must clear that state rather than let it fade, hence the comparison with exact zero
            // below.
            fx::reset_graph_runtime(runtime, false);
            for (std::size_t i = 0; i < 4096; ++i) {
                const auto out = fx::process_graph_frame(runtime, 0.0f, 0.0f);
                ASSERT_EQ(out[0], 0.0f) << "frame " << i;
                ASSERT_EQ(out[1], 0.0f) << "frame " << i;
            }
        }
    }
}

TEST(DelaySpaceGraphs, BypassSettingReturnsTheInputBitForBit) {
    for (const float rate : kRates) {
        const std::size_t frames = 12000;
        const auto left = fx_test::noise(frames, 0.9, 5), right = fx_test::noise(frames, 0.9, 6);
        for (const auto& kind : kinds()) {
            SCOPED_TRACE(testing::Message() << kind.name << " at " << rate);
            // The bypass setting is laid over the busy ones, so feedback and modulation stay at
            // their demanding values while the output must equal the input. The detune has
            // separate dry and wet levels and its entry only zeroes the wet one, so this also
            // relies on its default dry level passing the input at unity.
            auto runtime = one_node_graph(kind, merged(kind.busy, kind.bypass), rate);
            for (std::size_t i = 0; i < frames; ++i) {
                const auto out = fx::process_graph_frame(runtime, left[i], right[i]);
                ASSERT_EQ(out[0], left[i]) << "frame " << i;
                ASSERT_EQ(out[1], right[i]) << "frame " << i;
            }
        }
    }
}

TEST(DelaySpaceGraphs, ProcessingAndParameterChangesNeverAllocate) {
    const auto left = fx_test::noise(9600, 0.7, 7), right = fx_test::noise(9600, 0.7, 8);
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto runtime = one_node_graph(kind, kind.busy, 48000.0f);
        const auto rows = fx::catalogue_rows(static_cast<std::uint8_t>(kind.code));
        // Opened after the graph is compiled and the rows are fetched, so that only processing,
        // parameter changes and resets are counted.
        support::testing::AllocationScope scope;
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Every parameter jumps to its far end once along the way, delays and sizes included.
            if (i % 400 == 0) {
                // A change comes every 400 frames, 24 in all, walking through the rows and
                // starting over when they run out. Even steps go to the maximum and odd ones to
                // the minimum: step 3, at frame 1200, sends row 3 to its minimum. A kind with more
                // than 24 parameters would need more frames to reach them all.
                const auto& row = rows[(i / 400) % rows.size()];
                fx::set_graph_parameter(runtime, 1, row.id, (i / 400) % 2 ? row.min : row.max);
            }
            fx::process_graph_frame(runtime, left[i], right[i]);
        }
        // The reset and the first frame after it run inside the counted scope as well. Frees are
        // checked along with allocations, so releasing a buffer here fails the test even if
        // nothing replaces it.
        fx::reset_graph_runtime(runtime, true);
        fx::process_graph_frame(runtime, 0.5f, -0.5f);
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.frees(), 0u);
    }
}

TEST(DelaySpaceGraphs, NonFiniteParameterValuesAreRefused) {
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto runtime = one_node_graph(kind, kind.busy, 48000.0f);
        for (const auto& row : fx::catalogue_rows(static_cast<std::uint8_t>(kind.code))) {
            // The graph reports a refusal by returning false, and it must do so for each parameter
            // of each kind.
            for (const double bad : {kNan, kInf, -kInf}) EXPECT_FALSE(fx::set_graph_parameter(runtime, 1, row.id, bad));
        }
    }
}

// The detune and the acoustic room have more than 16 slots; a change to the last ones must
// still reach the engine.
TEST(DelaySpaceGraphs, SlotsBeyondTheSixteenthReachTheEngine) {
    struct Case {
        const Kind& kind;
        std::string_view name;
        double value;
        // Zero-based index into the engine's own value array, so 16 is the seventeenth slot.
        std::size_t position;
    };
    const Case cases[] = {{kinds()[4], "Voice input", 1.0, 16}, {kinds()[2], "Ducking recovery", 1800.0, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.name);
        auto runtime = one_node_graph(c.kind, {}, 48000.0f);
        ASSERT_TRUE(fx::set_graph_parameter(runtime, 1, id_of(c.kind.code, c.name), c.value));
        // One second of constant input gives the engine time to take up the new value before it is
        // read back.
        for (int n = 0; n < 48000; ++n) fx::process_graph_frame(runtime, 0.1f, 0.1f);
        const auto& engine = runtime.nodes[1].engine;
        // The variant must hold the type asked for, or std::get throws. The acoustic room runs on
        // the RoomReverb type but keeps its parameters in a separate array, acoustic_values.
        const double applied = c.kind.code == NodeKindCode::StereoDetune
                                   ? std::get<fx::StereoDetune>(engine).values[c.position]
                                   : std::get<fx::RoomReverb>(engine).acoustic_values[c.position];
        // The tolerance is relative to the value: 0.0018 for a recovery of 1800, and 0.000001 for
        // a voice input of 1.
        EXPECT_NEAR(applied, c.value, 1e-6 * c.value);
    }
}

// The first frame an impulse comes back at from a stereo delay timed in beats.
long impulse_delay(fx::GraphRuntime& runtime, std::size_t frames) {
    // Only the left channel is fed and read. The runtime must be freshly built and fully wet,
    // otherwise old signal or the dry impulse at frame 0 would be found first.
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = fx::process_graph_frame(runtime, i == 0 ? 1.0f : 0.0f, 0.0f)[0];
    return fx_test::first_nonzero(out);
}

TEST(DelaySpaceGraphs, StereoDelayInBeatsFollowsTheTempoAndIgnoresBadTempos) {
    struct Case {
        double beats;
        std::vector<double> tempos;  // set in order; the bad ones must change nothing
        long frames;                 // at 8 kHz
    };
    // The delay in milliseconds is beats * 60000 / bpm, held between 1 and 2000, and at 8 kHz each
    // millisecond is 8 frames. Half a beat at 120 bpm is 250 ms, or 2000 frames.
    const Case cases[] = {
        {1.0, {60.0}, 8000},                  // one second
        {1.0, {60.0, 0.0, -1.0, kNan}, 8000}, // still one second
        {4.0, {40.0}, 16000},                 // 6000 ms held at 2000
        {0.01, {1000.0}, 8},                  // 0.6 ms held at 1
        {0.5, {kNan}, 2000},                  // the build's 120 bpm
    };
    const Kind& delay = kinds()[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.beats << " beats, last tempo " << c.tempos.back());
        // Fully wet output removes the dry impulse, and zero modulation keeps the delay from
        // moving, so the arrival frame can be compared exactly.
        auto runtime = one_node_graph(
            delay, {{"Left time in beats (0 = ms)", c.beats}, {"Dry/wet", 1}, {"Feedback", 0}, {"Modulation depth", 0}},
            8000.0f);
        // Tempos are applied in order before any frame runs. In the second case the 60 bpm must
        // survive the zero, negative and NaN values that follow it.
        for (const double bpm : c.tempos) fx::set_graph_tempo(runtime, bpm);
        // 17,000 frames leave room beyond the longest expected delay of 16,000.
        EXPECT_EQ(impulse_delay(runtime, 17000), c.frames);
    }
}

// Direct callers: a block of NaN or infinite values keeps every previous value, so the engine
// sounds exactly like its twin that was never given them.
TEST(DelaySpaceEngines, NonFiniteValuesKeepThePreviousOnes) {
    // Builds any of the five engines behind one common type, so the loop below can run and
    // reconfigure them all in the same way.
    const auto make = [](NodeKindCode code, const std::vector<double>& v) -> fx_test::Engine {
        const float fs = 48000.0f;
        switch (code) {
            case NodeKindCode::StereoDelay:
                // This engine's frame function also takes a tempo, so a lambda fixes it at 120 bpm
                // to match the two-channel signature the others share.
                return fx_test::wrap<fx::kStereoDelayParameters>(
                    fx::new_stereo_delay_node(fs, *fx::plan_stereo_delay_storage(fs), v),
                    [](fx::StereoDelayNode& n, float l, float r) { return fx::process_stereo_delay_frame(n, l, r, 120.0); },
                    fx::configure_stereo_delay_node, fx::reset_stereo_delay_node);
            case NodeKindCode::Room:
                return fx_test::wrap<fx::kRoomParameters>(fx::new_room_reverb(*fx::plan_room_storage(fs), v),
                                                          fx::process_room_frame, fx::configure_room_reverb,
                                                          fx::reset_room_reverb);
            case NodeKindCode::AcousticRoom:
                // Shares its storage plan, frame function and reset with the plain room; only the
                // constructor, the configure function and the parameter list differ.
                return fx_test::wrap<fx::kAcousticRoomParameters>(fx::new_acoustic_room(*fx::plan_room_storage(fs), v),
                                                                  fx::process_room_frame, fx::configure_acoustic_room,
                                                                  fx::reset_room_reverb);
            case NodeKindCode::Flanger:
                return fx_test::wrap<fx::kFlangerParameters>(fx::new_flanger(fs, *fx::plan_flanger_storage(fs), v),
                                                             fx::process_flanger_frame, fx::configure_flanger,
                                                             fx::reset_flanger);
            // Handles the stereo detune, the one kind in the table without its own case. A kind
            // added to the table needs a case above, or it would be built here as a detune.
            default:
                return fx_test::wrap<fx::kStereoDetuneParameters>(
                    fx::new_stereo_detune(fs, *fx::plan_stereo_detune_storage(fs), v), fx::process_stereo_detune_frame,
                    fx::configure_stereo_detune, fx::reset_stereo_detune);
        }
    };
    const auto left = fx_test::noise(9600, 0.8, 9), right = fx_test::noise(9600, 0.8, 10);
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto values = fx_test::default_values(kind.code);
        std::vector<std::uint8_t> ids;
        for (const auto& row : fx::catalogue_rows(static_cast<std::uint8_t>(kind.code))) ids.push_back(row.id);
        for (const auto& [name, value] : kind.busy) {
            // The engines take values by position, not by id, so the name is turned into an id and
            // the id into its place among the catalogue rows. This needs default_values to follow
            // the same order as the rows.
            values[std::find(ids.begin(), ids.end(), id_of(kind.code, name)) - ids.begin()] = value;
        }
        // Both engines start from identical values and receive identical input, so the blocks of
        // bad values given to the second are the only thing that could separate them.
        auto plain = make(kind.code, values);
        auto fed = make(kind.code, values);
        for (std::size_t i = 0; i < left.size(); ++i) {
            // One bad block every 100 frames, starting at frame 50 when the engine is already
            // running: NaN at 50, +infinity at 150, NaN at 250, -infinity at 350, then the cycle
            // repeats. Each block replaces all the values at once, so no parameter is left out.
            if (i % 100 == 50) fed.configure(std::vector<double>(values.size(), i % 200 == 50 ? kNan : (i % 400 == 150 ? kInf : -kInf)));
            const auto a = plain.frame(left[i], right[i]);
            const auto b = fed.frame(left[i], right[i]);
            // Exact equality also catches a refused block that disturbs the engine in a less
            // obvious way, such as by restarting a glide.
            ASSERT_EQ(a, b) << "frame " << i;
        }
    }
}

}  // namespace
