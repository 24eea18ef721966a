/*
 * Checks how an output device, its format and its buffer size are chosen, and how a stream is
 * opened on a thread of its own within a time budget. A FakeBackendScript says what the fake
 * devices offer or refuse, and the results are compared down to the exact message text. The thread
 * tests hand an opener to start_output_stream_thread; the opener reports over a startup channel,
 * where Suspend and Resume stop and restart the budget, and ends with a playing stream or an
 * error. Where a start fails after a stream was built, the tests also look at the fake stream
 * itself, because the error alone does not show that the device was let go.
 */
#include "audio_out/device/output_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio_out/device/fake_backend.hpp"
#include "stream_fixture.hpp"

namespace {

using namespace audio_out;
using namespace std::chrono_literals;
using player::session::PartRole;

// A deadline for work that finishes on another thread, long enough that a slow machine does not
// fail the test.
constexpr auto kGenerous = 10s;

// Everything but the name keeps FakeDevice's defaults, so a device made here counts as usable
// until a test spoils one of its fields.
FakeDevice named(std::string name) {
    FakeDevice device;
    device.name = std::move(name);
    return device;
}

TEST(OutputDeviceSelection, FindsNamedDevicesAndListsAtMostEightOthers) {
    FakeBackendScript script;
    // The default script already holds a device; without the clear, index i and the name "Out i"
    // would no longer match.
    script.devices.clear();
    for (int i = 0; i < 11; ++i) script.devices.push_back(named("Out " + std::to_string(i)));
    script.devices[1].name_unreadable = true;             // skipped: no name
    script.devices[2].configs_error = "busy";             // skipped: no configurations
    script.devices[3].supported.clear();                  // skipped: offers nothing
    // Eleven devices less the three skipped ones leave eight usable, so the message below names
    // them all, with Desk last although it sits at index 10.
    script.devices[10].name = "Desk";
    FakeBackend fake(script);

    EXPECT_EQ(select_output_device(fake, std::string("Desk")).value(), AudioDevice{10});
    EXPECT_EQ(select_output_device(fake, std::nullopt).value(), AudioDevice{0});
    // Out 2 exists, but its configurations cannot be read. It is therefore not just missing from
    // the list: asking for it by its own name fails as well.
    EXPECT_EQ(select_output_device(fake, std::string("Out 2")).error().message,
              "audio device error: output device not found: Out 2; available output devices: Out 0, Out 4, Out 5, "
              "Out 6, Out 7, Out 8, Out 9, Desk");
}

TEST(OutputDeviceSelection, ReportsEveryWayOfNotFindingADevice) {
    // An empty name asks for the default device; a set name makes the selection go through the
    // listing.
    struct Case {
        const char* what;
        FakeBackendScript script;
        std::optional<std::string> name;
        std::string message;
    };
    FakeBackendScript no_default;
    no_default.default_device.reset();
    FakeBackendScript unlisted;
    unlisted.listing_error = "driver gone";
    // The script's one device has no readable name, so nothing usable remains and the message ends
    // after the requested name, without the list of available devices.
    FakeBackendScript nameless;
    nameless.devices[0].name_unreadable = true;
    const std::vector<Case> cases{
        {"no default", no_default, std::nullopt, "audio device error: no default output device available"},
        {"listing fails", unlisted, "X", "audio device error: could not enumerate output devices: driver gone"},
        {"no name seen", nameless, "X", "audio device error: output device not found: X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackend fake(c.script);
        const auto device = select_output_device(fake, c.name);
        // ASSERT rather than EXPECT, because error() may only be read on an expected that holds no
        // value.
        ASSERT_FALSE(device);
        EXPECT_EQ(device.error().kind, StreamStartErrorKind::DeviceError);
        EXPECT_EQ(device.error().message, c.message);
    }
}

TEST(OutputConfigChoice, PrefersTheDefaultsShapeAmongRangesHoldingTheRate) {
    FakeDevice device;
    // Channel count and sample format form the shape to be matched: stereo F32. The second and
    // third ranges below have it, the first and fourth do not.
    device.default_config = {std::nullopt, 48000, 2, SampleFormat::F32};
    const BufferSizeRange small{64, 1024};
    device.supported = {
        {1, 8000, 96000, std::nullopt, SampleFormat::I16},
        {2, 8000, 48000, std::nullopt, SampleFormat::F32},
        {2, 44100, 192000, small, SampleFormat::F32},
        {6, 8000, 192000, std::nullopt, SampleFormat::I32},
    };
    struct Case {
        std::optional<std::uint32_t> rate;
        OutputConfig expected;
    };
    // At 96000 the first, third and fourth ranges hold the rate and the third wins by its shape.
    // At 22050 the second wins over the first and fourth, and its unknown buffer range comes along
    // into the result. 192000 shows that a range includes its upper end.
    const std::vector<Case> cases{
        {std::nullopt, device.default_config},
        {48000, device.default_config},
        {96000, {small, 96000, 2, SampleFormat::F32}},                 // exact shape beats the earlier mono range
        {22050, {std::nullopt, 22050, 2, SampleFormat::F32}},
        {192000, {small, 192000, 2, SampleFormat::F32}},
        {400000, device.default_config},                               // no range holds it
    };
    FakeBackend fake(FakeBackendScript{{device}, 0, std::nullopt});
    for (const auto& c : cases) {
        // The trace shows 0 for the case that asks for no rate.
        SCOPED_TRACE(c.rate.value_or(0));
        EXPECT_EQ(choose_output_config(fake, AudioDevice{0}, c.rate).value(), c.expected);
    }

    // With no stereo F32 range left, the range that holds 96000 is taken as it is: the rate is
    // kept, while channel count and format give way to mono I16.
    FakeDevice mono_only = device;
    mono_only.supported = {{1, 8000, 96000, std::nullopt, SampleFormat::I16}};
    FakeBackend first_containing(FakeBackendScript{{mono_only}, 0, std::nullopt});
    EXPECT_EQ(choose_output_config(first_containing, AudioDevice{0}, 96000).value(),
              (OutputConfig{std::nullopt, 96000, 1, SampleFormat::I16}));

    // A list of configurations that cannot be read is no error at this step. The default
    // configuration is used, so the requested 96000 is dropped in favour of 48000.
    FakeDevice unreadable = device;
    unreadable.configs_error = "nope";
    FakeBackend fallback(FakeBackendScript{{unreadable}, 0, std::nullopt});
    EXPECT_EQ(choose_output_config(fallback, AudioDevice{0}, 96000).value(), device.default_config);

    // The default format has no such fallback: if it cannot be read, the choice fails even though
    // no rate was asked for.
    FakeDevice no_default = device;
    no_default.default_config_error = "unplugged";
    FakeBackend failing(FakeBackendScript{{no_default}, 0, std::nullopt});
    EXPECT_EQ(choose_output_config(failing, AudioDevice{0}, std::nullopt).error().message,
              "audio device error: could not read the default output format: unplugged");
}

TEST(OutputBufferFrames, ClampTheRequestThenFitTheDevicesRange) {
    struct Case {
        std::uint32_t requested;
        std::optional<BufferSizeRange> range;
        std::uint32_t expected;
    };
    // The request is first brought into 16 to 16384, with 0 read as 512, and only then into the
    // device's range. So 20000 with 64 to 32768 becomes 16384 and stays there, although the device
    // would take more, and 0 with 1024 to 4096 becomes 512 and is then raised to 1024.
    const std::vector<Case> cases{
        {256, BufferSizeRange{441, 441}, 441},   // the device's only size wins over the request
        {0, std::nullopt, 512},                  // 0 asks for the default
        {20000, std::nullopt, 16384},
        {3, std::nullopt, 16},
        {256, BufferSizeRange{0, 0}, 256},       // an upper bound of 0 means the range is unknown
        {256, BufferSizeRange{0, 128}, 128},
        {8, BufferSizeRange{0, 128}, 16},        // a lower bound of 0 counts as 1
        {20000, BufferSizeRange{64, 32768}, 16384},
        {0, BufferSizeRange{1024, 4096}, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.requested);
        EXPECT_EQ(audio_out::choose_buffer_frames(c.requested, c.range), c.expected);
    }
}

TEST(StreamStartErrors, DisplayTheirWrappedTexts) {
    EXPECT_EQ(device_error("x").message, "audio device error: x");
    EXPECT_EQ(stream_error("y").message, "audio stream error: y");
    EXPECT_EQ(start_timed_out(5000).message, "audio stream start timed out after 5000 ms");
    StreamErrorState state;
    // A fresh state has no description; callers read that empty result as a stream without a
    // fault.
    EXPECT_EQ(describe_stream_error(state), std::nullopt);
    record_stream_fault(state, BackendStreamFault::Other);
    EXPECT_EQ(describe_stream_error(state), "audio output backend reported a stream error");
    // Recorded into the same state as the general fault before it: the lost device replaces that
    // fault in the description.
    record_stream_fault(state, BackendStreamFault::DeviceNotAvailable);
    EXPECT_EQ(describe_stream_error(state), "audio output device is no longer available");
}

TEST(StartupReports, FailOnceTheCallerHasStoppedWaiting) {
    auto [start, waiting] = support::make_channel<StartupMessage>(0);
    // Dropping the receiving end is what a caller that gave up looks like from the opener's side.
    // Sends must now fail, since nobody is left to take them.
    waiting.reset();
    const auto suspended = send_startup_report(start, StartupProgress::Suspend);
    ASSERT_FALSE(suspended);
    EXPECT_EQ(suspended.error().message, "audio stream error: output startup is no longer being awaited");
    // The final report takes the sender by move, as nothing can follow it. Its failure tells the
    // thread that the stream it holds will not be collected.
    EXPECT_FALSE(try_send_startup_report(std::move(start), StreamInfo{}));
}

TEST(StreamLatency, IsTheGrantedBufferOverTheRate) {
    // The last field, the granted buffer, counts and the requested 256 does not: 480 frames at
    // 48000 per second are 10 ms.
    EXPECT_DOUBLE_EQ(output_latency_ms({"d", 48000, 256, 2, 480}), 10.0);
    EXPECT_DOUBLE_EQ(output_latency_ms({"d", 44100, 256, 2, 441}), 10.0);
    // A rate of 0 gives a latency of 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(output_latency_ms({"d", 0, 256, 2, 441}), 0.0);
}

// An opener that sleeps around its suspended stretch, then opens a fake stream.
StreamOpener timed_opener(std::shared_ptr<FakeBackend> fake, std::chrono::milliseconds before,
                          std::chrono::milliseconds suspended, std::chrono::milliseconds after) {
    // Captures by copy, because the opener runs on the stream's thread and must not refer to this
    // function's parameters; the copied pointer also keeps the fake alive for a thread that
    // outlasts its caller.
    return [=](const OutputStreamOptions&, StartupSender& start,
               const std::shared_ptr<StreamErrorState>& errors) -> std::expected<OpenedStream, StreamStartError> {
        std::this_thread::sleep_for(before);  // stands for work the budget counts
        // A failed send means that the caller has stopped waiting, so the opener returns before it
        // has opened anything.
        if (auto s = send_startup_report(start, StartupProgress::Suspend); !s) return std::unexpected(s.error());
        std::this_thread::sleep_for(suspended);  // a long preparation outside the budget
        if (auto s = send_startup_report(start, StartupProgress::Resume); !s) return std::unexpected(s.error());
        std::this_thread::sleep_for(after);
        // The hand-over carries nullptr instead of a render state, since the budget tests look at
        // timing and release and not at sound.
        auto stream = build_output_stream(*fake, AudioDevice{0}, {2, 48000, 256}, SampleFormat::F32,
                                          std::make_shared<StreamHandOver>(nullptr), errors);
        if (!stream) return std::unexpected(stream.error());
        // On a refused play the early return destroys the stream, which is still owned here.
        if (auto played = (*stream)->play(); !played) return std::unexpected(stream_error(played.error()));
        return OpenedStream{std::move(*stream), StreamInfo{"fake", 48000, 256, 2, 256}};
    };
}

TEST(StreamStartBudget, DoesNotRunWhileSuspended) {
    auto fake = std::make_shared<FakeBackend>(FakeBackendScript{});
    // The 1500 ms pause is longer than the whole 1000 ms budget, so this start would time out if
    // suspended time were counted.
    auto running = start_output_stream_thread({}, timed_opener(fake, 0ms, 1500ms, 0ms), 1000ms);
    ASSERT_TRUE(running) << running.error().message;
    EXPECT_EQ(running->info().device_label, "fake");
}

TEST(StreamStartBudget, CountsTheTimeOnBothSidesOfASuspension) {
    auto fake = std::make_shared<FakeBackend>(FakeBackendScript{});
    // Each half of 600 ms fits into the budget but their sum of 1200 ms does not. If Resume
    // started a new budget instead of continuing the old one, this start would succeed.
    auto running = start_output_stream_thread({}, timed_opener(fake, 600ms, 0ms, 600ms), 1000ms);
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error().kind, StreamStartErrorKind::StartTimedOut);
    EXPECT_EQ(running.error().message, "audio stream start timed out after 1000 ms");
    // The detached thread finds nobody waiting and releases its stream at once.
    ASSERT_TRUE(fake->wait_for_streams(1, false, kGenerous));
    // The stream is built about 1200 ms in, after the caller has already timed out, so the wait
    // above has to succeed before back() has an element to return.
    EXPECT_TRUE(fake->streams().back()->wait_released(kGenerous));
}

TEST(StreamStartBudget, ASilentDeviceTimesOutAfterFiveSecondsAndIsReleasedWhenItAnswers) {
    FakeBackendScript script;
    // The start of the stream then blocks until release_silent_starts() is called.
    script.devices[0].silent_start = true;
    auto fake = std::make_shared<FakeBackend>(script);
    auto captured = audio_out::testing::make_captures(PartRole::Guitar);
    // No budget is passed, so the default of 5000 ms applies and this test takes that long.
    auto running = start_output_stream_thread(audio_out::testing::kWorkerOptions,
                                              audio_out::testing::program_opener(fake, captured.captures));
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error().message, "audio stream start timed out after 5000 ms");
    EXPECT_EQ(running.error().timed_out_ms, 5000u);
    // Lets the blocked start return. Its thread then finds that nobody is waiting and gives the
    // stream up.
    fake->release_silent_starts();
    ASSERT_EQ(fake->streams().size(), 1u);
    // Waits instead of reading the state at once, because the release happens on the detached
    // thread.
    EXPECT_TRUE(fake->streams()[0]->wait_released(kGenerous));
}

TEST(OutputStreamThread, OpensWithTheProgramsOpenerAndSendsTheBundle) {
    struct Case {
        const char* what;
        PartRole role;
        OutputConfig config;
        std::uint16_t render_channels;
        std::uint8_t neutral_sound;
    };
    // The rendered channel count follows the device from 1 to 6, and only the drums expect a
    // neutral sound of 0. The rows also vary rate and sample format, which have to reach the
    // stream unchanged.
    const std::vector<Case> cases{
        {"guitar stereo", PartRole::Guitar, {std::nullopt, 48000, 2, SampleFormat::F32}, 2, 1},
        {"drums keep their sound", PartRole::Drums, {std::nullopt, 44100, 2, SampleFormat::I16}, 2, 0},
        {"mono device", PartRole::Bass, {std::nullopt, 48000, 1, SampleFormat::U8}, 1, 1},
        {"six channels", PartRole::Keys, {BufferSizeRange{441, 441}, 48000, 6, SampleFormat::I32}, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBackendScript script;
        script.devices[0].name = "Studio Out";
        script.devices[0].default_config = c.config;
        auto fake = std::make_shared<FakeBackend>(script);
        auto captured = audio_out::testing::make_captures(c.role);
        auto running = start_output_stream_thread(audio_out::testing::kWorkerOptions,
                                                  audio_out::testing::program_opener(fake, captured.captures));
        ASSERT_TRUE(running) << running.error().message;
        // Only the last row has a buffer range, 441 to 441, which overrides the 256 that the
        // worker options otherwise lead to.
        const std::uint32_t frames = c.config.buffer_size ? 441 : 256;
        EXPECT_EQ(running->info(), (StreamInfo{"Studio Out", c.config.sample_rate, frames, c.render_channels, frames}));
        // A receive that does not block is enough: the bundle has to be there by the time the
        // start call returns.
        const auto bundle = captured.bundles.try_recv();
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->neutral_sound, c.neutral_sound);
        EXPECT_EQ(bundle->role, c.role);
        EXPECT_EQ(bundle->sample_rate, c.config.sample_rate);
        // Shares ownership of the fake stream, so that its state can still be read after the
        // running stream has been given away.
        const auto stream = fake->streams().back();
        EXPECT_EQ(stream->config(), (StreamConfig{c.config.channels, c.config.sample_rate, frames}));
        EXPECT_EQ(stream->format(), c.config.format);
        EXPECT_TRUE(stream->playing());
        stop_output_stream(std::move(*running));
        // Read without a wait: stop_output_stream has to return only after the stream is released.
        EXPECT_TRUE(stream->released());
    }
}

TEST(OutputStreamThread, FallsBackToTheDefaultBufferWithoutAMessage) {
    FakeBackendScript script;
    // Refuses the fixed buffer only, so a second attempt with the device's default buffer can
    // still succeed.
    script.devices[0].fixed_buffer_refusal = "period not supported";
    script.devices[0].default_buffer_frames = 1024;
    auto fake = std::make_shared<FakeBackend>(script);
    auto captured = audio_out::testing::make_captures(PartRole::Guitar);
    auto running = start_output_stream_thread(audio_out::testing::kWorkerOptions,
                                              audio_out::testing::program_opener(fake, captured.captures));
    ASSERT_TRUE(running) << running.error().message;
    // The info keeps the requested size beside the granted one. Latency follows the granted size:
    // 1024 frames at 48000 are about 21.3 ms, not the 5.3 ms that 256 would give.
    EXPECT_EQ(running->info().buffer_frames, 256u);
    EXPECT_EQ(running->info().granted_buffer_frames, 1024u);
    EXPECT_DOUBLE_EQ(output_latency_ms(running->info()), 1024.0 * 1000.0 / 48000.0);
    // No fixed size in the configuration shows that the stream left running is the one from the
    // second attempt.
    EXPECT_EQ(fake->streams().back()->config().fixed_buffer_frames, std::nullopt);
}

TEST(OutputStreamThread, ReportsTheOpenersFailures) {
    struct Case {
        const char* what;
        FakeBackendScript script;
        OutputStreamOptions options;
        std::string message;
    };
    // The letters A and B make it visible which refusal ends up where: the message has to quote
    // the fixed buffer's error first and the default buffer's second.
    FakeBackendScript both_refused;
    both_refused.devices[0].fixed_buffer_refusal = "A";
    both_refused.devices[0].default_buffer_refusal = "B";
    FakeBackendScript no_play;
    no_play.devices[0].play_refusal = "device busy";
    FakeBackendScript slow_clock;
    // The fake device refuses nothing here; 8000 is turned down by the engine, and its text
    // arrives wrapped as a stream error.
    slow_clock.devices[0].default_config.sample_rate = 8000;
    OutputStreamOptions absent_device = audio_out::testing::kWorkerOptions;
    absent_device.device_name = "Nope";
    const std::vector<Case> cases{
        {"both buffers refused", both_refused, audio_out::testing::kWorkerOptions,
         "audio stream error: output stream failed with fixed buffer (audio stream error: A); default buffer also "
         "failed: audio stream error: B"},
        {"play refused", no_play, audio_out::testing::kWorkerOptions,
         "audio stream error: could not start the output stream: device busy"},
        {"absent device", FakeBackendScript{}, absent_device,
         "audio device error: output device not found: Nope; available output devices: Fake Output"},
        {"clock the engine refuses", slow_clock, audio_out::testing::kWorkerOptions,
         "audio stream error: Unsupported audio clock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fake = std::make_shared<FakeBackend>(c.script);
        auto captured = audio_out::testing::make_captures(PartRole::Guitar);
        auto running = start_output_stream_thread(c.options, audio_out::testing::program_opener(fake, captured.captures));
        ASSERT_FALSE(running);
        EXPECT_EQ(running.error().message, c.message);
        // A stream built before the failure, as when play is refused, must already be released
        // when the start call returns. Where none was built, the loop has nothing to check.
        for (const auto& stream : fake->streams()) EXPECT_TRUE(stream->released());
    }
}

TEST(OutputStreamThread, AThreadThatDiesWithoutAnswerIsReported) {
    StreamOpener throwing = [](const OutputStreamOptions&, StartupSender&,
                               const std::shared_ptr<StreamErrorState>&) -> std::expected<OpenedStream, StreamStartError> {
        // An exception leaving a thread's function would end the process, so it has to be stopped
        // inside the thread. The caller learns of it only because the thread ends without having
        // sent a result.
        throw support::InternalError("opener invariant");
    };
    auto running = start_output_stream_thread({}, throwing);
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error().message, "audio stream error: output worker exited before the stream became ready");
}

TEST(OutputStreamThread, ReportsADisconnectedDeviceAndABackendFault) {
    for (const bool disconnect : {true, false}) {
        auto fake = std::make_shared<FakeBackend>(FakeBackendScript{});
        auto captured = audio_out::testing::make_captures(PartRole::Guitar);
        auto running = start_output_stream_thread(audio_out::testing::kWorkerOptions,
                                                  audio_out::testing::program_opener(fake, captured.captures));
        ASSERT_TRUE(running);
        EXPECT_EQ(describe_stream_error(*running->error_state()), std::nullopt);
        if (disconnect) {
            fake->streams().back()->disconnect();
        } else {
            fake->streams().back()->report_fault(BackendStreamFault::Other);
        }
        // Blocks while the kind is still kNone and returns at once if the fault is already
        // recorded, so it does not matter which side gets there first.
        running->error_state()->kind.wait(StreamErrorState::kNone);
        EXPECT_EQ(describe_stream_error(*running->error_state()),
                  disconnect ? "audio output device is no longer available"
                             : "audio output backend reported a stream error");
    }
}

}  // namespace
