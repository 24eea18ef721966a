// Dropping a session, the worker's failures, and the refusals that keep bad input from the worker.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "player/session/session_worker.hpp"
#include "player/stream/audition_stream.hpp"
#include "support/internal_error.hpp"
#include "session_fixtures.hpp"

namespace player::session {
namespace {

using namespace testing;

// Drives sessions over a fake take generator to check what a dropped session, a throwing
// generation and refused input leave behind. The session tests open through seams and then send a
// command or attach an engine, comparing the error, revision and side effects with the state
// before it. Where a later outcome is checked, the opening edit's answer is taken first, or it
// could be mistaken for the new one. The last two tests work on an engine bundle without a
// session, and close its receiving side to see what the sending side reports.
struct RepaintCounter {
    std::shared_ptr<support::RepaintSlot> slot = std::make_shared<support::RepaintSlot>();
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    RepaintCounter() {
        // The notifier holds its own shared pointer to the count, so it stays valid even if the
        // slot outlives this struct. The count is atomic because the worker can raise it while the
        // test reads it.
        support::install_repaint_notifier(*slot, [count = count] { ++*count; });
    }
};

// Holds the second edit's generation in the latch, asks the worker to stop, and only then lets the
// generation finish. The port and the repaint count must look as they did before the release.
TEST(SessionLifecycle, DroppingMidGenerationWaitsForTheWorkerAndPublishesNothing) {
    struct Case {
        const char* moment;
        SessionCommand edit;
    };
    // Settings equal to the current ones submit nothing once a score exists, so the density has to
    // move for a generation to start.
    Settings denser = default_settings_from_preset(preset_for(PartRole::Keys));
    denser.density = 0.1f;
    const Case cases[] = {{"a plain edit", ApplySettings{denser}}, {"a re-roll", SelectBeats{4, 8}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        Harness harness;
        harness.takes->effect = TakeEffect::None;  // a re-roll would want a second attempt
        // Starts open, unlike the default latch that other tests use to hold the very first
        // generation, so the opening take can be prepared before the hold.
        harness.latch = std::make_shared<GenerationLatch>(false);
        RepaintCounter repaints;
        auto opened = open_session(preset_for(PartRole::Keys), repaints.slot, harness.seams());
        ASSERT_TRUE(opened.has_value());
        auto session = std::make_unique<Session>(*std::move(opened));
        auto context = open_audio_engine(*session, 48000);
        ASSERT_TRUE(context.has_value());
        // Opening the engine submits the current edit again, and this takes its answer. The port
        // is then emptied, so that a value found there at the end could only come from the held
        // generation.
        ASSERT_TRUE(next_outcome(*session).has_value());
        { auto first = context->performances.take_newest_value(); }  // the playing take's update

        harness.latch->hold();
        // A baseline, so the check does not depend on how many generations the opening needed. If
        // it reads 2, the held one is number 3.
        const std::uint64_t entered = harness.latch->entered();
        ASSERT_TRUE(apply_session_command(*session, c.edit).has_value());
        ASSERT_TRUE(harness.latch->wait_until_entered(entered + 1, kGenerous));
        // Inside the held generation the worker is done with every earlier edit and its repaint.
        const int repaints_before = *repaints.count;
        // The stop has to come before the release. The other way round, the worker could finish
        // and publish before it saw the request.
        session->worker.request_stop();
        harness.latch->release();
        session.reset();  // joins the worker

        EXPECT_EQ(harness.latch->entered(), entered + 1);  // the held generation ran to its end...
        EXPECT_FALSE(context->performances.take_newest_value().has_value());  // ...and went nowhere
        EXPECT_EQ(*repaints.count, repaints_before);
    }
}

// Only the first generation throws. The exception must come back as a Failed outcome for revision
// 1, and a second edit must still be prepared, which shows that the worker thread survived.
TEST(SessionLifecycle, AWorkerThatThrowsFailsTheEditAndGoesOn) {
    struct Case {
        const char* thrown;
        std::function<void()> raise;
        // InternalError puts "internal error: " before its text, while bad_alloc gives its bare
        // what(). The standard leaves that text to the library, so this case relies on one that
        // answers "std::bad_alloc".
        std::string message;
    };
    const Case cases[] = {
        {"internal error", [] { throw support::InternalError("cache entry present"); },
         "internal error: cache entry present"},
        {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thrown);
        auto raise_next = std::make_shared<std::atomic<bool>>(true);
        auto takes = std::make_shared<FakeTakes>();
        auto generate = fake_generator(takes);
        SessionSeams seams;
        seams.preparation.generate = [=](const Settings& s, const chart::ChartPreset& p, std::uint32_t take) {
            // The exchange reads and clears the flag in one step: the first call sees true and
            // throws, later calls see false and generate. The flag is shared, so copies of this
            // function agree on it.
            if (raise_next->exchange(false)) c.raise();
            return generate(s, p, take);
        };
        auto session = open_session(preset_for(PartRole::Keys), nullptr, seams);
        ASSERT_TRUE(session.has_value());
        EXPECT_EQ(next_outcome(*session), (std::optional<WorkerOutcome>{Failed{c.message, 1}}));
        // The settings are already the defaults, but there is no score and nothing in flight, so
        // the reset still has to submit an edit.
        ASSERT_TRUE(apply_session_command(*session, ResetSettings{}).has_value());
        const auto after = next_outcome(*session);
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(std::holds_alternative<Prepared>(*after));
    }
}

TEST(SessionBadInputs, RefusalsCarryTheirCodeAndTextAndChangeNothing) {
    SessionSeams failing_spawn;
    // Makes the start of the worker thread fail on demand. The expected text is the system's
    // message for EAGAIN, the error for a thread that cannot be created for lack of resources.
    failing_spawn.fail_thread_spawn = true;
    const auto refused = open_session(chart::kChartPreset, nullptr, failing_spawn);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (EngineError{EngineErrorKind::WorkerStart, "Resource temporarily unavailable"}));
    EXPECT_EQ(engine_error_code(refused.error().kind), "worker_start");
    EXPECT_EQ(engine_error_code(EngineErrorKind::InvalidArgument), "invalid_argument");

    Harness harness;
    Session session = harness.open();
    ASSERT_TRUE(next_outcome(session).has_value());
    const Settings valid = session.current;
    // Each case starts from the valid settings and spoils one field, so a refusal can only be due
    // to that field.
    auto changed = [&](auto edit) {
        Settings s = valid;
        edit(s);
        return s;
    };
    struct Case {
        const char* input;
        SessionCommand command;
        std::string message;
    };
    std::vector<Variation> seventeen;
    // One-beat regions 0-1, 1-2 and so on up to 16-17, one more than the sixteen a session
    // accepts.
    for (std::uint16_t beat = 0; beat < 17; ++beat) seventeen.push_back({{beat, std::uint16_t(beat + 1)}, beat + 1u});
    const Case cases[] = {
        {"NaN density", ApplySettings{changed([](Settings& s) { s.density = std::nanf(""); })},
         "Invalid performance settings"},
        {"infinite effort",
         ApplySettings{changed([](Settings& s) { s.effort = std::numeric_limits<float>::infinity(); })},
         "Invalid performance settings"},
        {"a 2049-byte chart", ApplySettings{changed([](Settings& s) { s.chart = std::string(2049, 'C'); })},
         "Invalid performance settings"},
        {"17 regions", ApplySettings{changed([&](Settings& s) { s.variations = seventeen; })},
         "Invalid performance settings"},
        {"scene 3", ApplySettings{changed([](Settings& s) { s.scene = 3; })}, "Invalid performance settings"},
        {"balance above 1", ApplySettings{changed([](Settings& s) { s.shaping.balance = 1.5f; })},
         "Invalid performance settings"},
        {"an empty selection", SelectBeats{4, 4}, "Select complete beats"},
        {"a selection past beat 128", SelectBeats{0, 129}, "Select complete beats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::uint64_t takes = harness.counters->takes_generated;
        const auto status = apply_session_command(session, c.command);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error(), (EngineError{EngineErrorKind::InvalidArgument, c.message}));
        EXPECT_EQ(session_status(session).revision, 1u);
        EXPECT_FALSE(session.pending);
        EXPECT_EQ(session.current, valid);
        EXPECT_EQ(harness.counters->takes_generated, takes);
    }
}

TEST(SessionBadInputs, ASeventeenthSeparateRegionIsRefused) {
    Harness harness;
    Session session = harness.open();
    // Beats 0, 2, up to 30 give sixteen regions with a free beat between them. Those from beat 16
    // on lie past the chart, which only the worker notices. No outcome is polled here, since
    // taking a failure would put the settings back and lose the regions.
    for (std::uint16_t beat = 0; beat < 32; beat += 2)
        ASSERT_TRUE(apply_session_command(session, SelectBeats{beat, std::uint16_t(beat + 1)}).has_value());
    const std::uint64_t revision = session.revision;
    const auto refused = apply_session_command(session, SelectBeats{40, 41});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (EngineError{EngineErrorKind::InvalidArgument, "Too many individual regions"}));
    EXPECT_EQ(session.revision, revision);
    EXPECT_TRUE(apply_session_command(session, SelectBeats{0, 32}).has_value());  // covers them all
}

TEST(SessionBadInputs, AudioClocksOutsideTheRangeAreRefused) {
    struct Case {
        std::uint32_t rate;
        bool opens;
    };
    // Both limits belong to the range, so each is tried together with its nearest neighbour
    // outside.
    for (const Case c : {Case{15'999, false}, Case{16'000, true}, Case{192'000, true}, Case{192'001, false}}) {
        SCOPED_TRACE(c.rate);
        Harness harness;
        Session session = harness.open();
        const std::uint64_t revision = session.revision;
        auto context = open_audio_engine(session, c.rate);
        EXPECT_EQ(context.has_value(), c.opens);
        if (c.opens) {
            EXPECT_EQ(session.engine->sample_rate, c.rate);
            EXPECT_EQ(session.revision, revision + 1);  // the current edit is prepared for it
            continue;
        }
        EXPECT_EQ(context.error(), (EngineError{EngineErrorKind::InvalidArgument, "Unsupported audio clock"}));
        EXPECT_FALSE(session.engine.has_value());
        EXPECT_EQ(session.revision, revision);
    }
}

TEST(SessionBadInputs, TheWorkerRefusesTakesTheEngineCannotPlay) {
    struct Case {
        const char* problem;
        PartRole bundle_role;
        bool factory_sound;
        bool wrong_part;
        std::string message;
    };
    const Case cases[] = {
        {"a program on a drum engine", PartRole::Drums, true, false, "Incompatible instrument settings"},
        {"a bass score for a keys engine", PartRole::Keys, false, true, "Incorrect part for this instrument"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        Harness harness;
        harness.takes->wrong_role = c.wrong_part;  // without an engine nobody checks the part yet
        Session session = harness.open();
        ASSERT_TRUE(next_outcome(session).has_value());
        const auto playing = session.prepared;
        // The role comes from the case and not from the session, which is how a drum engine ends
        // up under a keys session.
        auto engine = stream::new_stream_render_state(c.bundle_role, 48000);
        ASSERT_TRUE(engine.has_value());
        if (c.factory_sound) {
            Settings programmed = session.current;
            programmed.sound.patch = companion_programs::FactoryProgram{"Crystal Studio Clean"};
            ASSERT_TRUE(apply_session_command(session, ApplySettings{programmed}).has_value());
        }
        set_engine_bundle(session, engine->bundle);
        const auto outcome = next_outcome(session);
        // The first case submits one edit more than the second, so the expected revision is read
        // from the session.
        EXPECT_EQ(outcome, (std::optional<WorkerOutcome>{Failed{c.message, session.revision}}));
        EXPECT_EQ(session.prepared, playing);
        EXPECT_FALSE(engine->context.performances.take_newest_value().has_value());
    }
}

TEST(SessionBadInputs, PublishingToAClosedPortFails) {
    auto score = std::make_shared<const parts::PreparedScore>(player::testing::default_take(PartRole::Keys, 4));
    struct Case {
        const char* closed;
        bool close_instruments, close_performance, with_update;
    };
    // The instrument port matters only when an update is sent, so the first case carries one. The
    // second sends none and must fail on the performance port alone.
    for (const Case c : {Case{"the instrument port", true, false, true},
                         Case{"the performance port", false, true, false}}) {
        SCOPED_TRACE(c.closed);
        auto engine = stream::new_stream_render_state(PartRole::Keys, 48000);
        ASSERT_TRUE(engine.has_value());
        // The local takes over the receiving end and dies with the if statement, which closes the
        // port while the bundle's sending side lives on.
        if (c.close_instruments) auto gone = std::move(engine->context.instrument_sets);
        if (c.close_performance) auto gone = std::move(engine->context.performances);
        std::optional<InstrumentUpdate> update;
        if (c.with_update) {
            auto set = stream::build_instrument_set(PartRole::Keys, 48000, Sound{});
            ASSERT_TRUE(set.has_value()) << set.error().message;
            update = InstrumentUpdate{SoundPatch{}, std::make_unique<stream::InstrumentSet>(*std::move(set))};
        }
        const auto published = publish_take(engine->bundle, score, 7, KitMix{}, std::move(update));
        ASSERT_FALSE(published.has_value());
        EXPECT_EQ(published.error(), "Audio port closed");
    }
}

TEST(SessionAudition, NotesReachTheRingOnlyWhileTheStreamLives) {
    const auto note = [](std::uint8_t key, std::uint16_t ms) {
        return stream::pack_audition_note({ms, key, 0, 100});
    };
    auto engine = stream::new_stream_render_state(PartRole::Keys, 48000);
    ASSERT_TRUE(engine.has_value());
    EXPECT_TRUE(queue_audition_note(engine->bundle, note(60, 500)));
    EXPECT_FALSE(queue_audition_note(engine->bundle, note(10, 500)));  // below the keyboard
    EXPECT_FALSE(queue_audition_note(engine->bundle, note(60, 10)));   // too short to hear
    // Of the three notes only the first was queued. The bundle still reaches the ring after the
    // context is gone, so the same count can be read again below.
    EXPECT_EQ(engine->bundle.audition->ring.waiting(), 1u);
    { auto gone = std::move(engine->context); }
    EXPECT_FALSE(queue_audition_note(engine->bundle, note(60, 500)));
    EXPECT_EQ(engine->bundle.audition->ring.waiting(), 1u);  // the ring was not touched
}

}  // namespace
}  // namespace player::session
