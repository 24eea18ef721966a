// The audio path: the Volume split, the output bus checks, the silence rules, the host
// transport, the MIDI written out, and what a busy, failing or inactive instance answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "gui/testing/ui_harness.hpp"
#include "host_fakes.hpp"
#include "player_kit/panel/status_display.hpp"
#include "player_kit/vst/audio.hpp"
#include "player_kit/vst/embedded_player.hpp"
#include "vst_fixture.hpp"

namespace player_kit::vst {
namespace {

using namespace vst3_abi;
using testing_support::Block;
using testing_support::FakeChanges;
using testing_support::FakeEvents;
using testing_support::FakeQueue;
using testing_support::InstanceFixture;
using testing_support::Point;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// from is included and to is not, so neighbours share a number. The comparison is exact, also for
// the float.
struct Segment {
    std::int32_t from, to;
    float level;  // the level word when the segment is rendered
    bool operator==(const Segment&) const = default;
};

// The callback reads the level when it is called, so a piece ending at a point shows the level
// from before that point. position comes back as the end of the last piece handed out, and the
// rest is added here.
std::vector<Segment> split(IParameterChanges* changes, std::int32_t n, player::stream::OutputLevelState& output) {
    std::vector<Segment> segments;
    std::int32_t position = 0;
    split_block_at_parameter_changes(changes, n, output, position, [&](std::int32_t from, std::int32_t to) {
        segments.push_back({from, to, output.level.load()});
    });
    if (position < n) segments.push_back({position, n, output.level.load()});
    return segments;
}

TEST(VolumeSplit, SegmentsEndAtEachTakenPointWithTheLevelOfThePointBefore) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<Segment> segments;
    };
    // The level starts at 0.5. In the first case the point at 100 closes 0 to 100 at 0.5, the
    // point at 300 closes 100 to 300 at 0.2, and the tail runs to 512 at 0.9. A point at 0, or a
    // second one at the same offset, changes the level without producing an empty segment.
    const Case cases[] = {
        {"two points", {{100, 0.2}, {300, 0.9}}, {{0, 100, 0.5f}, {100, 300, 0.2f}, {300, 512, 0.9f}}},
        {"a point at 0", {{0, 0.3}}, {{0, 512, 0.3f}}},
        {"out of order is ignored", {{300, 0.2}, {100, 0.9}}, {{0, 300, 0.5f}, {300, 512, 0.2f}}},
        {"the last at one offset wins", {{300, 0.2}, {300, 0.7}}, {{0, 300, 0.5f}, {300, 512, 0.7f}}},
        {"not finite is skipped", {{100, kNaN}, {200, kInf}, {250, -kInf}}, {{0, 512, 0.5f}}},
        {"clamped", {{100, 1.7}, {200, -0.4}}, {{0, 100, 0.5f}, {100, 200, 1.0f}, {200, 512, 0.0f}}},
        {"outside the block", {{-1, 0.1}, {512, 0.1}, {600, 0.1}}, {{0, 512, 0.5f}}},
        {"a refused point", {{100, 0.1, kResultFalse}}, {{0, 512, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player::stream::OutputLevelState output;
        output.level = 0.5f;
        // Decoys: a null entry, a queue for parameter 7 and a second queue for parameter 0. Taking
        // their points at 10 or 20 would cut the block there, and the comparison would fail.
        FakeQueue other(7, {{10, 0.0}});
        FakeQueue volume(0, c.points);
        FakeQueue second_volume(0, {{20, 0.0}});
        FakeChanges changes;
        changes.queues = {nullptr, &other, &volume, &second_volume};
        EXPECT_EQ(split(&changes, 512, output), c.segments);
    }
}

TEST(VolumeSplit, LooksAtTheFirst64QueuesAndAtMostABlockOfPoints) {
    player::stream::OutputLevelState output;
    output.level = 0.5f;
    std::vector<FakeQueue> others;
    for (int i = 0; i < 64; ++i) others.emplace_back(1, std::vector<Point>{});
    FakeQueue volume(0, {{10, 0.1}});
    FakeChanges changes;
    // The addresses are taken once the vector has stopped growing; a reallocation would leave
    // earlier ones dangling.
    for (auto& q : others) changes.queues.push_back(&q);
    changes.queues.push_back(&volume);  // the 65th
    EXPECT_EQ(split(&changes, 512, output), (std::vector<Segment>{{0, 512, 0.5f}}));

    FakeQueue claims(0, {{0, 0.1}, {1, 0.2}, {2, 0.3}});
    // The queue holds three points but reports INT32_MAX. The block length limits the reads, so
    // with 2 samples two points are read.
    claims.claim_count(INT32_MAX);
    changes.queues = {&claims};
    split(&changes, 2, output);
    EXPECT_EQ(claims.reads, 2);
    claims.claim_count(-5);
    // A negative count means no points. The level is 0.2 because output keeps what the call before
    // left: 0.1 from the point at 0, then 0.2 from the point at 1.
    EXPECT_EQ(split(&changes, 2, output), (std::vector<Segment>{{0, 2, 0.2f}}));
    EXPECT_TRUE(split(nullptr, 0, output).empty());
}

TEST(VolumeSplit, AnEmptyBlockTakesOnlyAPointAtZero) {
    player::stream::OutputLevelState output;
    output.level = 0.5f;
    // An empty block still looks at one point. The first sets 0.3 and the 0.9 behind it has no
    // effect, unlike in a longer block, where the last point at one offset wins.
    FakeQueue volume(0, {{0, 0.3}, {0, 0.9}});
    FakeChanges changes;
    changes.queues = {&volume};
    apply_parameter_changes(&changes, output);
    EXPECT_EQ(output.level.load(), 0.3f);  // the second point at 0 is not looked at
    EXPECT_EQ(volume.reads, 1);
    FakeQueue later(0, {{5, 0.1}});
    changes.queues = {&later};
    apply_parameter_changes(&changes, output);
    EXPECT_EQ(output.level.load(), 0.3f);
}

TEST(OutputBus, AcceptsOnlyOneWellFormedStereoBus) {
    struct Case {
        const char* name;
        // Breaks one thing in a fresh, valid Block, so a refusal can be put down to that change.
        void (*bend)(Block&);
    };
    // Each block has 4 samples, so a channel takes 16 bytes. The wrapping case starts 8 bytes
    // below the top of the address space, on a multiple of 8: alignment does not refuse it, but
    // start plus 16 bytes overflows.
    const Case refused[] = {
        {"64-bit samples", [](Block& b) { b.data.symbolic_sample_size = kSample64; }},
        {"no samples", [](Block& b) { b.data.num_samples = 0; }},
        {"two buses", [](Block& b) { b.data.num_outputs = 2; }},
        {"null bus array", [](Block& b) { b.data.outputs = nullptr; }},
        {"misaligned bus array",
         [](Block& b) { b.data.outputs = reinterpret_cast<AudioBusBuffers*>(reinterpret_cast<char*>(&b.bus) + 4); }},
        {"one channel", [](Block& b) { b.bus.num_channels = 1; }},
        {"null channel array", [](Block& b) { b.bus.channel_buffers32 = nullptr; }},
        {"misaligned channel array",
         [](Block& b) { b.bus.channel_buffers32 = reinterpret_cast<float**>(reinterpret_cast<char*>(b.channels) + 4); }},
        {"null channel", [](Block& b) { b.channels[1] = nullptr; }},
        {"misaligned channel", [](Block& b) { b.channels[0] = reinterpret_cast<float*>(reinterpret_cast<char*>(b.channels[0]) + 2); }},
        {"the same buffer twice", [](Block& b) { b.channels[1] = b.channels[0]; }},
        {"overlapping", [](Block& b) { b.channels[1] = b.channels[0] + 1; }},
        {"wrapping the address space",
         [](Block& b) { b.channels[1] = reinterpret_cast<float*>(UINTPTR_MAX - 7); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Block block(4);
        c.bend(block);
        EXPECT_FALSE(view_output_bus(block.data));
    }
    Block two(2);
    two.channels[1] = two.channels[0] + 1;  // 4 bytes apart, 2 samples
    EXPECT_FALSE(view_output_bus(two.data));
    // One allocation carries both channels: samples 0 and 1 for the first, 2 and 3 for the second.
    // The end of one equals the start of the other, so the overlap check has to accept touching
    // ranges.
    std::vector<float> shared(4);
    two.channels[0] = shared.data();
    two.channels[1] = shared.data() + 2;  // exactly 2 samples apart: fine
    EXPECT_TRUE(view_output_bus(two.data));
}

// Bit 0 stands for the first channel and bit 1 for the second, so 3 means both are silent. A NaN
// differs from zero and clears its bit, as does 1e-30. With the NaN at index 5, looking at the
// first sample alone would miss it.
TEST(OutputBus, SilenceFlagsCountOnlyExactZeros) {
    const std::vector<float> zeros(8, 0.0f);
    std::vector<float> nan(8, 0.0f);
    nan[5] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> tiny(8, 0.0f);
    tiny[0] = 1e-30f;
    EXPECT_EQ(silence_flags_of(zeros, zeros), 3u);
    EXPECT_EQ(silence_flags_of(zeros, nan), 1u);
    EXPECT_EQ(silence_flags_of(tiny, zeros), 2u);
}

TEST(HostContextReading, KeepsOnlyValidPositionTempoAndThePlayingBit) {
    struct Case {
        const char* name;
        std::uint32_t state;
        double ppq, tempo;
        HostContext expected;
    };
    const std::uint32_t all = kProjectTimeMusicValid | kTempoValid | kPlaying;
    // The expected fields read: position present, position, tempo present, tempo, playing. A
    // refused value comes back as 0.0 with its flag false and leaves the other value alone. With
    // the bits clear, even a good 4.5 and 120.0 are dropped.
    const Case cases[] = {
        {"all valid", all, 4.5, 120.0, {true, 4.5, true, 120.0, true}},
        {"tempo 600 is none", all, 0.0, 600.0, {true, 0.0, false, 0.0, true}},
        {"tempo 9.9 is none", all, 0.0, 9.9, {true, 0.0, false, 0.0, true}},
        {"tempo NaN is none", all, 0.0, kNaN, {true, 0.0, false, 0.0, true}},
        {"position NaN is none", all, kNaN, 120.0, {false, 0.0, true, 120.0, true}},
        {"bits clear", 0, 4.5, 120.0, {false, 0.0, false, 0.0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessContext context{};
        context.state = c.state;
        context.project_time_music = c.ppq;
        context.tempo = c.tempo;
        EXPECT_EQ(read_process_context(&context), c.expected);
    }
    EXPECT_EQ(read_process_context(nullptr), HostContext{});
}

TEST(MidiEvents, NotesAndThePedalBecomeTheirVst3Events) {
    // The event's offset is the second argument, 10, and not the 3 in the message's first field.
    // Velocity 127 is divided by 127 to give 1.0, and note id -1 is VST3's way of saying that
    // there is none.
    const Event on = build_midi_event({3, 2, player::stream::kInsertNoteOn, 64, 127}, 10, 1.5);
    EXPECT_EQ(on.type, kNoteOnEvent);
    EXPECT_EQ(on.sample_offset, 10);
    EXPECT_EQ(on.ppq_position, 1.5);
    EXPECT_EQ(on.bus_index, 0);
    EXPECT_EQ(on.flags, 0);
    EXPECT_EQ(on.note_on.channel, 2);
    EXPECT_EQ(on.note_on.pitch, 64);
    EXPECT_EQ(on.note_on.velocity, 1.0f);
    EXPECT_EQ(on.note_on.note_id, -1);
    // The channel byte 0x12 has a bit above the low four; masking with 0x0F leaves 2, within
    // MIDI's 0 to 15.
    const Event off = build_midi_event({0, 0x12, player::stream::kInsertNoteOff, 40, 0}, 0, 0);
    EXPECT_EQ(off.type, kNoteOffEvent);
    EXPECT_EQ(off.note_off.channel, 2);  // the low four bits
    EXPECT_EQ(off.note_off.velocity, 0.0f);
    EXPECT_EQ(off.note_off.note_id, -1);
    // For the pedal the key field carries the state: 1 gives 127 and 0 gives 0. Controller 64 is
    // MIDI's sustain pedal.
    for (std::uint8_t key : {0, 1}) {
        const Event pedal = build_midi_event({0, 1, player::stream::kInsertPedal, key, 0}, 0, 0);
        EXPECT_EQ(pedal.type, kLegacyMIDICCOutEvent);
        EXPECT_EQ(pedal.midi_cc_out.control_number, 64);
        EXPECT_EQ(pedal.midi_cc_out.channel, 1);
        EXPECT_EQ(pedal.midi_cc_out.value, key ? 127 : 0);
    }
}

struct Playing : testing_support::RunningFixture {
    using RunningFixture::RunningFixture;
    tresult process(Block& block) { return processor()->process(&block.data); }
};

// Looks at the left channel alone. A NaN also counts as sound, since it compares unequal to zero.
bool sounds(const Block& block) {
    return std::any_of(block.left.begin(), block.left.end(), [](float s) { return s != 0.0f; });
}

TEST(PluginProcess, RefusesBadBlocksAndSilencesWhenNotRunning) {
    Playing f;
    EXPECT_EQ(f.processor()->process(nullptr), kInvalidArgument);
    for (std::int32_t n : {-1, 513}) {
        // The buffers need at least one sample to exist, so the length under test is written
        // afterwards. 513 is one above the longest block accepted.
        Block block(std::max(n, 1));
        block.data.num_samples = n;
        EXPECT_EQ(f.process(block), kInvalidArgument) << n;
    }
    // Channel 1 begins one sample into channel 0, so the buffers overlap although each pointer is
    // aligned for a float.
    Block misaligned(64);
    misaligned.channels[1] = misaligned.channels[0] + 1;
    EXPECT_EQ(f.process(misaligned), kInvalidArgument);

    ASSERT_EQ(f.processor()->setProcessing(0), kResultOk);
    // The buffers start at 0.7, so silence means that process wrote zeros and did not just leave
    // them alone. Being stopped is no error: the result is kResultOk.
    Block idle(64, 0.7f);
    EXPECT_EQ(f.process(idle), kResultOk);
    EXPECT_EQ(idle.bus.silence_flags, 3u);
    EXPECT_FALSE(sounds(idle));
}

TEST(PluginProcess, AnEmptyBlockSetsTheLevelEvenWhenInactive) {
    // Set up but not activated. Hosts send blocks without samples to pass parameter changes, so
    // taking them must not depend on the instance running.
    InstanceFixture f;
    ASSERT_EQ(f.setup(), kResultOk);
    FakeQueue volume(0, {{0, 0.25}});
    FakeChanges changes;
    changes.queues = {&volume};
    Block block(1);
    block.data.num_samples = 0;
    block.data.input_parameter_changes = &changes;
    EXPECT_EQ(f.processor()->process(&block.data), kResultOk);
    // 0.25 passes through the float level without rounding, so the exact comparison with a double
    // holds; 0.3 would fail it.
    EXPECT_EQ(f.controller()->getParamNormalized(0), 0.25);
}

TEST(PluginProcess, ABusyOrPoisonedRendererLockAnswersSilence) {
    Playing f;
    {
        auto held = f.instance->renderer_lock().lock();
        ASSERT_TRUE(held);
        Block block(64, 0.7f);
        // process must give up at once when the lock is taken. This thread keeps it until after
        // the join, so a process that waited for it would hang the test.
        std::thread audio([&] { EXPECT_EQ(f.process(block), kResultFalse); });
        audio.join();
        EXPECT_EQ(block.bus.silence_flags, 3u);
        EXPECT_FALSE(sounds(block));
    }
    // A failure inside the render poisons the lock: silence from then on.
    std::string failing = "process";
    int kind = 0;
    Playing failing_instance(testing_support::failing_probe(failing, kind));
    Block block(64, 0.7f);
    // A failed render still has to overwrite the buffers, or the host would play the 0.7 left in
    // them.
    EXPECT_EQ(failing_instance.process(block), kInternalError);
    EXPECT_EQ(block.bus.silence_flags, 3u);
    EXPECT_FALSE(sounds(block));
    // The probe sees this change although it was built earlier, so it refers to the local
    // variable, which must outlive the instance. Kind 0 surfaced as kInternalError, kind 1 as
    // kOutOfMemory.
    kind = 1;
    EXPECT_EQ(failing_instance.process(block), kOutOfMemory);
}

// Four seconds of a playing transport at 120 BPM: the notes that come out are the prepared
// score's, at the samples its ticks give at that tempo.
TEST(PluginProcess, PlaysTheScoreInTheHostsTempoAndSendsItsNotes) {
    Playing f;
    const player::parts::SharedScore score = plugin_app_model(*f.instance->app_handle().app)->session.prepared;
    ASSERT_TRUE(score);
    constexpr std::int32_t kFrames = 512;
    constexpr int kBlocks = 48000 * 4 / kFrames;
    // A quarter note at 120 BPM lasts 24000 samples at 48 kHz. With 480 ticks to the quarter, for
    // instance, a tick would be 50 samples.
    const double samples_per_tick = 48000.0 * 60.0 / (120.0 * score->ticks_per_quarter);
    FakeEvents events(8192);
    bool finite = true, heard = false;
    std::vector<std::pair<std::int64_t, Event>> received;
    for (int b = 0; b < kBlocks; ++b) {
        Block block(kFrames);
        block.play(static_cast<double>(b) * kFrames / 24000.0, 120.0);
        block.data.output_events = &events;
        events.events.clear();
        ASSERT_EQ(f.process(block), kResultOk);
        for (float s : block.left) finite = finite && std::isfinite(s);
        heard = heard || sounds(block);
        // Offsets count from the start of their block; adding the block's first sample makes them
        // comparable with the score. Offset 10 in block 2 becomes 1034.
        for (const Event& e : events.events) received.emplace_back(std::int64_t{b} * kFrames + e.sample_offset, e);
    }
    EXPECT_TRUE(finite);
    EXPECT_TRUE(heard);
    EXPECT_EQ(f.instance->app_handle().output->host_tempo.load(), 120.0f);

    std::vector<std::tuple<std::int64_t, int, float>> expected, got;
    const std::int64_t end = std::int64_t{kBlocks} * kFrames;
    for (const auto& e : score->events) {
        if (e.kind != player::parts::ScoreEventKind::NoteOn) continue;
        const auto at = static_cast<std::int64_t>(std::llround(static_cast<double>(e.tick) * samples_per_tick));
        const auto& note = score->notes[e.note];
        // Notes at or past the last sample sent are left out, as no block was there to play them.
        if (at < end) expected.emplace_back(at, note.key, static_cast<float>(note.velocity) / 127.0f);
    }
    for (const auto& [at, e] : received) {
        if (e.type != kNoteOnEvent) continue;
        got.emplace_back(at, e.note_on.pitch, e.note_on.velocity);
        const double ppq = static_cast<double>(at) / 24000.0;
        EXPECT_NEAR(e.ppq_position, ppq, 1e-9);
    }
    // Notes on the same sample may be listed in a different order on each side, so both lists are
    // sorted before the exact comparison.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(got, expected);
}

// The host plays from quarter note 36 at 120 BPM over the 16-beat take: the engine maps that to
// beat 4 of its loop, and the editor's next frame draws from the position the engine stored.
TEST(PluginProcess, TheEditorDrawsTheHostPositionAsTheEngineMappedIt) {
    Playing f;
    AppModel& model = *plugin_app_model(*f.instance->app_handle().app);
    // The bar numbers below hold only for a loop of 16 quarter notes, shown as four bars of four.
    ASSERT_EQ(model.session.prepared->length_ticks, 16u * model.session.prepared->ticks_per_quarter);
    constexpr std::int32_t kFrames = 512;
    constexpr double kBlockBeats = kFrames / 24000.0;  // 120 BPM at 48 kHz
    gui::testing::UiHarness h;
    struct Case {
        int blocks;
        const char* bar;
    };
    double ppq = 36.0;
    // The position runs on across the cases. After 1 block it is 36.02, beat 4.02 of the loop, in
    // bar 2; after 201 blocks 40.29, beat 8.29, in bar 3; after 601 blocks 48.82, which wraps to
    // beat 0.82, in bar 1.
    for (const Case c : {Case{1, "02  /  04"}, Case{200, "03  /  04"}, Case{400, "01  /  04"}}) {
        SCOPED_TRACE(ppq);
        for (int b = 0; b < c.blocks; ++b) {
            Block block(kFrames);
            block.play(ppq, 120.0);
            ASSERT_EQ(f.process(block), kResultOk);
            ppq += kBlockBeats;
        }
        const double stored = model.session.engine->audition->position_beats.load();
        // ppq already points at the end of the last block, so a stored position from that block's
        // start is allowed for.
        EXPECT_NEAR(stored, std::fmod(ppq, 16.0), kBlockBeats);
        PlayerView drawn;
        h.run([&](gui::Ui& ui) { drawn = draw_embedded_player(model, ui); });
        EXPECT_EQ(drawn.position_beats, stored);
        EXPECT_TRUE(drawn.live);
        EXPECT_TRUE(drawn.follow_host);
        EXPECT_EQ(status_position_text(drawn), std::string("Follow host    \u00B7    ") + c.bar);
    }

    // The host stops: the engine rewinds, the editor shows the first bar.
    Block stopped(kFrames);
    // The host still reports a position near 48.8, yet the stopped transport puts the engine at 0
    // and not at the mapped beat.
    stopped.play(ppq, 120.0, /*playing=*/false);
    ASSERT_EQ(f.process(stopped), kResultOk);
    PlayerView drawn;
    h.run([&](gui::Ui& ui) { drawn = draw_embedded_player(model, ui); });
    EXPECT_FALSE(drawn.live);
    EXPECT_EQ(drawn.position_beats, 0.0);
    EXPECT_EQ(status_position_text(drawn), "Follow host    \u00B7    01  /  04");
}

TEST(PluginProcess, WithoutFollowOfflineIsSilentAndLivePlaysOnTheAppsLiveByte) {
    Playing f;
    const PluginAppHandle& app = f.instance->app_handle();
    // Both loops run with follow off and the live byte set, so the process mode separates them:
    // offline blocks stay silent, while blocks left in Block's default mode sound.
    app.follow->store(0);
    app.output->live = 1;
    bool offline_heard = false, live_heard = false;
    for (int b = 0; b < 40; ++b) {
        Block block(512);
        block.play(0.0, 120.0, /*playing=*/false);  // the host's transport is ignored
        block.data.process_mode = kOffline;
        ASSERT_EQ(f.process(block), kResultOk);
        offline_heard = offline_heard || sounds(block);
    }
    for (int b = 0; b < 40; ++b) {
        Block block(512);
        block.play(0.0, 120.0, false);
        ASSERT_EQ(f.process(block), kResultOk);
        live_heard = live_heard || sounds(block);
    }
    EXPECT_FALSE(offline_heard);
    EXPECT_TRUE(live_heard);
    EXPECT_EQ(app.output->live.load(), 1);  // not following: the host does not stop it
}

TEST(PluginProcess, ADeactivatedEventBusAndNoOutputsStillRunTheEngine) {
    Playing f;
    // Only the event output goes off. process must keep returning kResultOk and drop the notes,
    // even though the host still passes an event list.
    ASSERT_EQ(f.component()->activateBus(kEvent, kOutput, 0, 0), kResultOk);
    FakeEvents events;
    for (int b = 0; b < 94; ++b) {
        Block block(512);
        block.play(b * 512 / 24000.0, 120.0);
        block.data.output_events = &events;
        ASSERT_EQ(f.process(block), kResultOk);
    }
    EXPECT_TRUE(events.events.empty());
    ASSERT_EQ(f.component()->activateBus(kEvent, kOutput, 0, 1), kResultOk);
    // No output buses: the notes still go out, rendered into scratch in pieces of 512.
    for (int b = 0; b < 94 && events.events.empty(); ++b) {
        Block block(512);
        // Starts at quarter note 4, while the first loop ended at about 2, so the engine also has
        // to cope with a jump in position.
        block.play(4.0 + b * 512 / 24000.0, 120.0);
        block.data.num_outputs = 0;
        block.data.outputs = nullptr;
        block.data.output_events = &events;
        ASSERT_EQ(f.process(block), kResultOk);
    }
    EXPECT_FALSE(events.events.empty());
}

TEST(PluginProcess, AnInactiveAudioBusIsSilencedAfterRendering) {
    Playing f;
    ASSERT_EQ(f.component()->activateBus(kAudio, kOutput, 0, 0), kResultOk);
    for (int b = 0; b < 40; ++b) {
        Block block(512);
        block.play(b * 512 / 24000.0, 120.0);
        ASSERT_EQ(f.process(block), kResultOk);
        // An inactive bus is no error: the call succeeds, but each block has to come back with
        // zeros and both flags set.
        ASSERT_FALSE(sounds(block));
        ASSERT_EQ(block.bus.silence_flags, 3u);
    }
}

}  // namespace
}  // namespace player_kit::vst
