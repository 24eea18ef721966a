// The insert panel over a scripted slot: the status code → notice table, a notice kept through
// quiet polls, a failure reported between two frames shown once, one preparation per output
// stream, applied file states, and the texts the summary copies.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>

#include "player_kit/native/insert_panel.hpp"
#include "support/internal_error.hpp"

namespace player_kit {
namespace {

using audio_out::InsertStatus;

// The scripted slot's answers and call counts. The panel owns the slot, so this part stays outside
// it and is shared by reference; it must outlive the panel.
struct Script {
    std::deque<InsertStatus> polls;  // Ok once empty
    InsertStatus prepare = InsertStatus::Ok;
    InsertStatus apply = InsertStatus::Ok;
    std::atomic<bool> failed{false};
    InsertView view;
    int prepares = 0;
    // Counts how often the failure flag was read, whether or not it was set.
    int exchanges = 0;
    int applies = 0;
};

class ScriptedSlot final : public InsertPanelSlot {
public:
    explicit ScriptedSlot(Script& s) : s_(s) {}
    InsertStatus prepare(audio_out::InsertOutput&) override {
        ++s_.prepares;
        return s_.prepare;
    }
    InsertStatus poll(audio_out::InsertOutput*, float) override {
        if (s_.polls.empty()) return InsertStatus::Ok;
        const InsertStatus st = s_.polls.front();
        s_.polls.pop_front();
        return st;
    }
    bool take_failure() override {
        ++s_.exchanges;
        // Reads and clears in one step, so a failure is reported once and one raised after the
        // exchange stays for the next frame.
        return s_.failed.exchange(false);
    }
    InsertStatus apply_state(player::session::PartRole, const std::optional<player::session::InsertState>&,
                             audio_out::InsertOutput*) override {
        ++s_.applies;
        return s_.apply;
    }
    InsertView summary() const override { return s_.view; }

private:
    Script& s_;
};

struct StreamOutput final : audio_out::InsertOutput {
    // Empty means that no stream is open, and the panel then prepares nothing.
    std::optional<std::uint32_t> rate;
    std::optional<std::uint32_t> stream_rate() const override { return rate; }
    std::expected<void, std::string> set_insert(std::unique_ptr<player::hosting::InsertProcessor>) override {
        return {};
    }
};

// The order of the members matters: the panel's slot refers to `script`, which must be built
// before it and destroyed after it.
struct PanelFixture {
    Script script;
    InsertPanel panel = new_insert_panel("Tessaly", std::make_unique<ScriptedSlot>(script));
    StreamOutput output;
    std::optional<std::string> notice(audio_out::InsertOutput* out = nullptr) {
        return service_insert_panel(panel, out, 1.0f).notice_key;
    }
};

// Uses raw numbers rather than enumerator names, so renumbering a status would show up here.
// Values from 5 up give no notice, including 255, which lies far outside the named ones.
TEST(InsertPanel, StatusCodesSelectTheirNoticeKeys) {
    const std::pair<std::uint8_t, std::optional<std::string_view>> table[] = {
        {0, "vstMissing"}, {1, "vstIncompatible"}, {2, "vstError"}, {3, "vstWindow"}, {4, "device"},
        {5, std::nullopt}, {6, std::nullopt},     {255, std::nullopt},
    };
    for (const auto& [code, key] : table) {
        SCOPED_TRACE(int(code));
        EXPECT_EQ(insert_notice_key(static_cast<InsertStatus>(code)), key);
    }
}

// The empty queue answers Ok as well, so the first and last calls are quiet polls too: one shows
// that there is no notice to begin with, the other that "vstWindow" stays.
TEST(InsertPanel, QuietPollsKeepTheNoticeUntilAnotherCodeReplacesIt) {
    PanelFixture f;
    EXPECT_EQ(f.notice(), std::nullopt);
    f.script.polls = {InsertStatus::Missing, InsertStatus::Ok, InsertStatus::Ok, InsertStatus::Window};
    EXPECT_EQ(f.notice(), "vstMissing");
    EXPECT_EQ(f.notice(), "vstMissing");
    EXPECT_EQ(f.notice(), "vstMissing");
    EXPECT_EQ(f.notice(), "vstWindow");
    EXPECT_EQ(f.notice(), "vstWindow");
}

TEST(InsertPanel, AFailureBetweenFramesIsShownOnce) {
    PanelFixture f;
    f.script.failed = true;
    EXPECT_EQ(f.notice(), std::nullopt);  // nothing loaded: the flag is not read
    EXPECT_EQ(f.script.exchanges, 0);
    // Giving the view a name is enough for the panel to treat the slot as loaded. The failure
    // raised before that is still set, so this next frame reports it.
    f.script.view.name = "Crystal";
    EXPECT_EQ(f.notice(), "vstError");
    EXPECT_FALSE(f.script.failed);
    f.script.polls = {InsertStatus::Missing};
    EXPECT_EQ(f.notice(), "vstMissing");  // the failure is not raised again
    f.script.failed = true;
    EXPECT_EQ(f.notice(), "vstError");
    // One read for each of the three frames since the name was set, including the middle one,
    // which found the flag clear and showed the polled status.
    EXPECT_EQ(f.script.exchanges, 3);
}

// A preparation counts as done even when it fails: three frames with the same stream make one
// prepare call, and its "device" notice stays up without a retry.
TEST(InsertPanel, EachOutputStreamIsPreparedOnce) {
    PanelFixture f;
    f.notice(&f.output);  // no stream yet
    EXPECT_EQ(f.script.prepares, 0);
    f.output.rate = 48000;
    f.script.prepare = InsertStatus::Device;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.notice(&f.output), "device");
    EXPECT_EQ(f.script.prepares, 1);
    // Makes the panel forget that the stream was prepared. Without this the new script value would
    // not be asked for, as the stream itself has not changed.
    restart_insert_stream(f.panel);
    f.script.prepare = InsertStatus::Ok;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.notice(&f.output), std::nullopt);  // a good preparation clears it
    EXPECT_EQ(f.script.prepares, 2);
}

// Here Ok clears the notice, unlike an Ok from a poll, which leaves it standing.
TEST(InsertPanel, AnAppliedStateReplacesTheNotice) {
    PanelFixture f;
    f.script.apply = InsertStatus::Incompatible;
    apply_insert_panel_state(f.panel, player::session::PartRole::Guitar, std::nullopt, nullptr);
    EXPECT_EQ(f.notice(), "vstIncompatible");
    f.script.apply = InsertStatus::Ok;
    apply_insert_panel_state(f.panel, player::session::PartRole::Guitar, std::nullopt, nullptr);
    EXPECT_EQ(f.notice(), std::nullopt);
}

TEST(InsertPanel, SummaryCarriesTheSlotsTextsAndFlags) {
    PanelFixture f;
    f.script.view.name = "Crystal";
    f.script.view.display = "Clean";
    f.script.view.bypassed = true;
    f.script.view.busy = true;
    const InsertView v = service_insert_panel(f.panel, nullptr, 1.0f);
    EXPECT_EQ(v.name, "Crystal");
    EXPECT_EQ(v.display, "Clean");
    EXPECT_TRUE(v.bypassed);
    EXPECT_TRUE(v.busy);
    EXPECT_EQ(v.problem, std::nullopt);
}

// The limit is 64 characters, not bytes: 70 three-byte characters (210 bytes) are cut to 64 whole
// ones. The ellipsis comes on top of the 64, and a text of exactly 64 is left alone.
TEST(InsertPanel, ShownTextsAreCleanAndShort) {
    EXPECT_EQ(shown_insert_text("Crystal"), "Crystal");
    // Each bad byte becomes one replacement character, also the lone lead byte at the end. The
    // literal is split because a hex escape takes as many hex digits as follow, and the "a" of
    // "amp" is one.
    EXPECT_EQ(shown_insert_text("\xFF\xFE" "amp\xC3"), "\uFFFD\uFFFDamp\uFFFD");
    EXPECT_EQ(shown_insert_text(std::string(300, 'a')), std::string(64, 'a') + "\u2026");
    std::string cjk;
    for (int i = 0; i < 70; ++i) cjk += "\u97F3";
    std::string cut;
    for (int i = 0; i < 64; ++i) cut += "\u97F3";
    EXPECT_EQ(shown_insert_text(cjk), cut + "\u2026");
    EXPECT_EQ(shown_insert_text(std::string(64, 'b')), std::string(64, 'b'));
}

}  // namespace
}  // namespace player_kit

namespace player_kit {
namespace {

TEST(InsertPanel, AnAudioOutSlotNeedsItsHost) {
    EXPECT_THROW(new_insert_panel("Tessaly", nullptr, nullptr), support::InternalError);
}

// Commands that are never run: the hooks only hand them out.
struct IdleCommands final : InsertCommands {
    bool live() const override { return false; }
    bool idle() const override { return true; }
    InsertStatus open_editor(float) override { return InsertStatus::Ok; }
    InsertStatus start_load(const std::optional<std::filesystem::path>&) override { return InsertStatus::Ok; }
    void toggle_bypass() override {}
    InsertStatus close(audio_out::OutputWorker*) override { return InsertStatus::Ok; }
    std::expected<std::optional<player::session::InsertState>, InsertStatus> state_snapshot() override {
        return std::nullopt;
    }
    std::expected<InsertFactory, InsertStatus> offline_renderer() override { return InsertFactory{}; }
};

TEST(InsertPanel, WindowHooksStoreCommandStatusesAndEmptyTheSlotForANewPerformance) {
    Script script;
    auto hooks = new_insert_panel_hooks(new_insert_panel("Tessaly", std::make_unique<ScriptedSlot>(script)),
                                        std::make_unique<IdleCommands>());
    hooks->set_status(InsertStatus::Window);
    EXPECT_EQ(hooks->service(1.0f, nullptr).notice_key, "vstWindow");
    // A command's Ok clears the notice, whereas a quiet poll would have kept "vstWindow".
    hooks->set_status(InsertStatus::Ok);
    EXPECT_EQ(hooks->service(1.0f, nullptr).notice_key, std::nullopt);

    // A document without an insert empties the slot; its status is the notice.
    script.apply = InsertStatus::Incompatible;
    // An empty request is not skipped: it still reaches the slot as one apply_state call.
    hooks->apply_request(InsertRequest{}, nullptr);
    EXPECT_EQ(script.applies, 1);
    EXPECT_EQ(hooks->service(1.0f, nullptr).notice_key, "vstIncompatible");
    // One carrying a saved insert restores it into the slot.
    hooks->apply_request(InsertRequest{player::session::InsertState{}}, nullptr);
    EXPECT_EQ(script.applies, 2);

    // Without an audio-out slot behind it a panel has no commands of its own.
    Script other;
    EXPECT_THROW(new_insert_panel_hooks(new_insert_panel("Tessaly", std::make_unique<ScriptedSlot>(other))),
                 support::InternalError);
}

}  // namespace
}  // namespace player_kit
