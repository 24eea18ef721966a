// Command sequences with the statuses and outcomes a user interface sees, waiting for the worker
// through wait_for_session_result only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_fixtures.hpp"

namespace player::session {
namespace {

using namespace testing;

// Plays command sequences against a session and checks the status after each command and the
// outcome after each wait. A script is a table of steps: act sends a step's command, check_outcome
// handles the waits, and the loop compares the rest. The expected numbers follow from counting:
// opening submits revision 1, a command that submits an edit adds one, and refusals and commands
// that submit nothing add none. Tests that need a busy worker hold it with a latch, so they do not
// depend on its speed.
enum class Act : std::uint8_t {
    Look,          // session_status only
    ApplyCurrent,  // ApplySettings with a copy of the current settings
    ApplyDenser,   // ApplySettings with the density moved
    Select,        // SelectBeats{first, end}
    Clear,         // ClearSelection
    Reset,         // ResetSettings
    FailNext,      // the next generation fails
    Wait,          // wait for a result and poll it
};

// Prepared, Identical and Failed belong to Wait steps, where Status or Refused fails the test. In
// the other steps, whatever is not Refused is checked as a status.
enum class Expect : std::uint8_t { Status, Refused, Prepared, Identical, Failed };

// Filled by position, so a step that needs a later field must also give the ones before it. A
// failing Wait passes std::nullopt for prepared just to reach message, and only Status steps
// compare prepared.
struct Step {
    Act act;
    Expect expect;
    std::uint64_t revision = 0;               // the status's or the outcome's
    std::optional<std::uint64_t> prepared{};  // the status's prepared revision after the step
    std::string message{};                    // a refusal's or a failure's text
    std::uint16_t first = 0, end = 0;
};

struct Script {
    const char* name;
    TakeEffect effect;
    int failing_first_generations;
    std::vector<Step> steps;
};

// Look and FailNext both end in the default branch and only read the status. Wait never gets here,
// because the loop handles it first.
std::expected<SessionStatus, EngineError> act(Session& session, const Step& step) {
    switch (step.act) {
        case Act::ApplyCurrent: return apply_session_command(session, ApplySettings{session.current});
        case Act::ApplyDenser: {
            Settings denser = session.current;
            // Lands on a value other than the current one, so the edit is never taken for equal
            // settings: 0.75 becomes 0.25, and 0.25 or 0.5 becomes 0.75. The density may therefore
            // go down as well as up.
            denser.density = denser.density > 0.5f ? 0.25f : 0.75f;
            return apply_session_command(session, ApplySettings{denser});
        }
        case Act::Select: return apply_session_command(session, SelectBeats{step.first, step.end});
        case Act::Clear: return apply_session_command(session, ClearSelection{});
        case Act::Reset: return apply_session_command(session, ResetSettings{});
        default: return session_status(session);
    }
}

// Takes one outcome and checks it against the step. Whatever its kind, the current settings must
// then equal the applied ones and nothing may be pending. A failed ASSERT leaves only this
// function, so the script goes on to its next step.
void check_outcome(Session& session, const Step& step) {
    const auto outcome = next_outcome(session);
    ASSERT_TRUE(outcome.has_value()) << "no result within the deadline";
    switch (step.expect) {
        case Expect::Prepared: {
            const auto* prepared = std::get_if<Prepared>(&*outcome);
            ASSERT_NE(prepared, nullptr) << describe(*outcome);
            EXPECT_EQ(prepared->revision, step.revision);
            EXPECT_GT(prepared->note_count, 0u);
            EXPECT_EQ(session.current, session.applied);
            break;
        }
        case Expect::Identical:
            ASSERT_TRUE(std::holds_alternative<Identical>(*outcome)) << describe(*outcome);
            EXPECT_EQ(std::get<Identical>(*outcome).revision, step.revision);
            EXPECT_EQ(session.current, session.applied);  // the view returns to the playing take
            break;
        case Expect::Failed:
            ASSERT_TRUE(std::holds_alternative<Failed>(*outcome)) << describe(*outcome);
            EXPECT_EQ(std::get<Failed>(*outcome), (Failed{step.message, step.revision}));
            EXPECT_EQ(session.current, session.applied);
            break;
        default: FAIL() << "a wait expects an outcome";
    }
    EXPECT_FALSE(session_status(session).pending);
}

TEST(SessionScript, CommandSequencesGiveTheExpectedStatusesAndOutcomes) {
    // In a status the first number is the latest submitted revision and the second the one that
    // plays. In the failed edit script the opening gives 1 and 1, the denser edit 2 and 1, and the
    // failure leaves 2 and 1. A later success, as in the selection script, brings both to 3.
    const Script scripts[] = {
        {"a fresh session prepares revision 1", TakeEffect::MovesKeys, 0,
         {{Act::Look, Expect::Status, 1, std::nullopt},
          {Act::Wait, Expect::Prepared, 1},
          {Act::Look, Expect::Status, 1, 1}}},
        {"equal settings submit nothing while an edit is in flight or a score exists",
         TakeEffect::MovesKeys, 0,
         {{Act::ApplyCurrent, Expect::Status, 1, std::nullopt},
          {Act::Wait, Expect::Prepared, 1},
          {Act::ApplyCurrent, Expect::Status, 1, 1}}},
        {"with no score and nothing in flight equal settings submit again", TakeEffect::MovesKeys, 1,
         {{Act::Wait, Expect::Failed, 1, std::nullopt, "Take refused"},
          {Act::Look, Expect::Status, 1, std::nullopt},
          {Act::ApplyCurrent, Expect::Status, 2, std::nullopt},
          {Act::Wait, Expect::Prepared, 2},
          {Act::Look, Expect::Status, 2, 2}}},
        {"selections are checked before anything is submitted", TakeEffect::MovesKeys, 0,
         {{Act::Wait, Expect::Prepared, 1},
          {Act::Select, Expect::Refused, 1, 1, "Select complete beats", 4, 4},
          {Act::Select, Expect::Refused, 1, 1, "Select complete beats", 0, 129},
          {Act::Select, Expect::Refused, 1, 1, "Select complete beats", 9, 3},
          {Act::Select, Expect::Status, 2, 1, "", 0, 128},  // accepted; the chart is 16 beats
          {Act::Wait, Expect::Failed, 2, std::nullopt, "Mismatched performance region"},
          {Act::Look, Expect::Status, 2, 1},
          {Act::Select, Expect::Status, 3, 1, "", 0, 16},
          {Act::Wait, Expect::Prepared, 3},
          {Act::Look, Expect::Status, 3, 3}}},
        {"a failed edit leaves the playing score", TakeEffect::MovesKeys, 0,
         {{Act::Wait, Expect::Prepared, 1},
          {Act::FailNext, Expect::Status, 1, 1},
          {Act::ApplyDenser, Expect::Status, 2, 1},
          {Act::Wait, Expect::Failed, 2, std::nullopt, "Take refused"},
          {Act::Look, Expect::Status, 2, 1}}},
        {"a region that cannot change is Identical and the settings revert", TakeEffect::None, 0,
         {{Act::Wait, Expect::Prepared, 1},
          {Act::Select, Expect::Status, 2, 1, "", 4, 8},
          {Act::Wait, Expect::Identical, 2},
          {Act::Look, Expect::Status, 2, 1}}},
        {"a re-rolled region and a cleared selection both play", TakeEffect::MovesKeys, 0,
         {{Act::Wait, Expect::Prepared, 1},
          {Act::Select, Expect::Status, 2, 1, "", 4, 8},
          {Act::Wait, Expect::Prepared, 2},
          {Act::Clear, Expect::Status, 3, 2},
          {Act::Wait, Expect::Prepared, 3}}},
        {"reset goes back to the preset's settings", TakeEffect::MovesKeys, 0,
         {{Act::ApplyDenser, Expect::Status, 2, std::nullopt},
          {Act::Wait, Expect::Prepared, 2},
          {Act::Reset, Expect::Status, 3, 2},
          {Act::Wait, Expect::Prepared, 3}}},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        Harness harness;
        // Both values have to be set before open(), which already submits revision 1. The effect
        // is not atomic and the worker reads it, so it must not change once the session runs.
        harness.takes->effect = script.effect;
        harness.takes->fail_next = script.failing_first_generations;
        Session session = harness.open();
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            SCOPED_TRACE(::testing::Message() << "step " << i);
            // Armed after a Wait in the script, so the opening generation cannot use up the
            // failure meant for the next edit.
            if (step.act == Act::FailNext) harness.takes->fail_next = 1;
            if (step.act == Act::Wait) {
                check_outcome(session, step);
                continue;
            }
            const auto before = session.current;
            const auto status = act(session, step);
            if (step.expect == Expect::Refused) {
                ASSERT_FALSE(status.has_value());
                EXPECT_EQ(status.error(), (EngineError{EngineErrorKind::InvalidArgument, step.message}));
                EXPECT_EQ(session.current, before);
                // A refusal carries no status, so the unchanged revision is asked for separately.
                EXPECT_EQ(session_status(session).revision, step.revision);
                continue;
            }
            ASSERT_TRUE(status.has_value()) << status.error().message;
            EXPECT_EQ(status->revision, step.revision);
            // The prepared revision moves when an outcome is polled, not when the worker finishes,
            // so this holds however fast the worker is.
            EXPECT_EQ(status->prepared_revision, step.prepared);
            EXPECT_EQ(status->settings, session.current);
            EXPECT_EQ(status->role, PartRole::Keys);
        }
    }
}

TEST(SessionScript, ResetReturnsTheDefaultSettings) {
    Harness harness;
    Session session = harness.open();
    // Moves the settings away from the defaults, so the reset has something to undo. The status
    // must show the defaults at once, and applied must match them once the outcome is taken.
    ASSERT_TRUE(apply_session_command(session, SelectBeats{0, 4}).has_value());
    const auto status = apply_session_command(session, ResetSettings{});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->settings, default_settings_from_preset(session.preset));
    ASSERT_TRUE(next_outcome(session).has_value());
    EXPECT_EQ(session.applied, default_settings_from_preset(session.preset));
}

TEST(SessionScript, EditsPostedWhileTheWorkerIsBusyYieldOneOutcomeForTheLast) {
    Harness harness;
    harness.latch = std::make_shared<GenerationLatch>();
    Session session = harness.open();
    // Without this wait the edits could overtake revision 1 before it started, and only one
    // generation would be counted instead of two.
    ASSERT_TRUE(harness.latch->wait_until_entered(1, kGenerous));  // revision 1 is generating
    // Three edits make revisions 2, 3 and 4. Only the last may be answered, so the outcome carries
    // revision 4 and density 0.3.
    for (float density : {0.1f, 0.2f, 0.3f}) {
        Settings next = session.current;
        next.density = density;
        ASSERT_TRUE(apply_session_command(session, ApplySettings{next}).has_value());
    }
    harness.latch->release();
    const auto outcome = next_outcome(session);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<Prepared>(*outcome));
    EXPECT_EQ(std::get<Prepared>(*outcome).revision, 4u);
    EXPECT_EQ(session.applied.density, 0.3f);
    EXPECT_FALSE(poll_session_result(session).has_value());  // nothing left for the overtaken ones
    // Revision 1's generation finished and was thrown away; revisions 2 and 3 never started.
    EXPECT_EQ(harness.counters->takes_generated, 2u);
}

TEST(SessionScript, WaitingWithNothingInFlightAnswersAtOnceAndTakesNothing) {
    Harness harness;
    Session session = harness.open();
    ASSERT_TRUE(wait_for_session_result(session, kGenerous));
    ASSERT_TRUE(wait_for_session_result(session, kGenerous));  // still there: waiting took nothing
    ASSERT_TRUE(poll_session_result(session).has_value());
    // True means there is nothing left to wait for, not that a result is there. That is why it
    // holds even with no time allowed, while the poll below comes back empty.
    EXPECT_TRUE(wait_for_session_result(session, 0ms));  // nothing in flight now
    EXPECT_FALSE(poll_session_result(session).has_value());
}

TEST(SessionScript, WaitingTimesOutWhileTheWorkerIsHeld) {
    Harness harness;
    harness.latch = std::make_shared<GenerationLatch>();
    Session session = harness.open();
    ASSERT_TRUE(harness.latch->wait_until_entered(1, kGenerous));
    // The latch keeps the generation from ending, so the wait must time out on a machine of any
    // speed.
    EXPECT_FALSE(wait_for_session_result(session, 20ms));
    // The session joins its worker when it is destroyed, so the held generation has to be let go
    // before the test ends.
    harness.latch->release();
    EXPECT_TRUE(wait_for_session_result(session, kGenerous));
}

TEST(SessionScript, TheRepaintSlotIsAskedOnceAResultIsStored) {
    auto slot = std::make_shared<support::RepaintSlot>();
    auto repaints = std::make_shared<std::atomic<int>>(0);
    support::install_repaint_notifier(*slot, [repaints] { ++*repaints; });
    Harness harness;
    auto session = open_session(preset_for(PartRole::Keys), slot, harness.seams());
    ASSERT_TRUE(session.has_value());
    ASSERT_TRUE(next_outcome(*session).has_value());
    { Session dropped = *std::move(session); }  // joins the worker, so its request has been made
    // One edit was submitted and one result stored, so exactly one request is expected. The result
    // can be polled before the request is made, which is why the count is read after the join.
    EXPECT_EQ(*repaints, 1);
}

}  // namespace
}  // namespace player::session
