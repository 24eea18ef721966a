// The sound panel under scripted input. The program rack runs over a scripted scan of the same
// shape as the companion scan (the factory list at once, a thread that publishes the full list
// when the test lets it, cancelled and joined when the last holder lets go): the encoder's wrap,
// double-click, drag and keys, the program list popup with its headings and its direct row, the
// scan's repaints and its join on close, "refresh"; then the standalone page's insert controls and
// the menu-bar toggle.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/popup.hpp"
#include "gui/testing/golden.hpp"
#include "panel_fixture.hpp"
#include "panel_render.hpp"
#include "player_kit/panel/finish.hpp"
#include "player_kit/panel/sound.hpp"

namespace {

namespace cp = companion_programs;
using gui::Role;
using player::session::PartRole;
using player_kit::AppAction;
using player_kit::PlayerAction;
namespace pt = player_kit::panel_testing;

// Both fixtures hand this one rectangle to the panel on every frame, so a node's place depends on
// the view and settings and not on a changing layout.
constexpr gui::Rect kPanel{{0, 0}, {900, 190}};

// The one string is both the label on show and the identity inside the ref, so a test can select
// an entry later by building a FactoryProgram with the same name.
cp::ProgramEntry factory(std::string name) { return {name, cp::FactoryProgram{name}}; }
// The tag fills the whole digest, which is what sets apart user programs that share a name. A
// second call with the same name and tag yields an equal ref, so tests rebuild a ref instead of
// keeping the entry.
cp::ProgramEntry user(std::string name, std::uint8_t tag) {
    cp::UserProgram program;
    program.digest.fill(tag);
    return {std::move(name), program};
}

using Text = std::optional<std::string>;
// Arguments are positional: name, display, problem, notice, busy, bypassed. An argument given as
// {} becomes an empty optional, meaning the field is absent, which is different from an empty
// string.
player_kit::InsertView insert_view(Text name, Text display = {}, Text problem = {}, Text notice = {},
                                   bool busy = false, bool bypassed = false) {
    player_kit::InsertView v;
    v.name = std::move(name);
    v.display = std::move(display);
    v.problem = std::move(problem);
    v.notice_key = std::move(notice);
    v.busy = busy;
    v.bypassed = bypassed;
    return v;
}

// Holds the scripted thread until the test lets it publish; it also ends on the scan's cancel.
struct ScanGate {
    // Guards opened only; saw_cancel is atomic because the test reads it without taking this lock.
    std::mutex mutex;
    std::condition_variable opened_cv;
    bool opened = false;
    std::atomic<bool> saw_cancel{false};
    void open() {
        {
            // The flag changes under the mutex, so the thread cannot test it and then start
            // waiting between the change and the notify. The inner block ends the lock before the
            // notify, so the woken thread does not run straight into a held mutex.
            const std::lock_guard lock(mutex);
            opened = true;
        }
        opened_cv.notify_all();
    }
};

// The first list is readable as soon as this returns, while the full list appears in the result
// cell only after the gate opens or the scan is cancelled. Passing the same list twice gives a
// scan whose content does not change when it finishes.
player_kit::SharedProgramScan scripted_scan(std::vector<cp::ProgramEntry> first, std::vector<cp::ProgramEntry> full,
                                            const std::shared_ptr<ScanGate>& gate) {
    auto scan = std::make_shared<cp::ProgramScan>();
    scan->initial = std::make_shared<const std::vector<cp::ProgramEntry>>(std::move(first));
    scan->result = std::make_shared<cp::ProgramListCell>();
    scan->cancel = std::make_shared<std::atomic<bool>>(false);
    // The thread captures the gate, the cell and the flag, never the scan itself. Holding the scan
    // would make the thread keep its own owner alive, so the last outside holder could not trigger
    // the cancel and join. The lambda is mutable so that the full list can be moved out.
    scan->thread.emplace([gate, result = scan->result, cancel = scan->cancel, full = std::move(full)]() mutable {
        std::unique_lock lock(gate->mutex);
        // The cancel flag is an atomic without a wake-up, so the wait looks at it every few ms.
        while (!gate->opened && !cancel->load())
            gate->opened_cv.wait_for(lock, std::chrono::milliseconds(5));
        // A cancel is only noted here. The list is still published afterwards, so a waiter on the
        // result cell is released on both ways out of the loop.
        if (cancel->load()) gate->saw_cancel = true;
        result->set(std::move(full));
    });
    return scan;
}

// Tests change view and settings between frames, and the panel reads them by reference on the next
// one. Edits come back in two ways: the panel writes into settings itself, and the action it
// reports is appended to actions.
struct SoundPanel : ::testing::Test {
    gui::testing::UiHarness h;
    player_kit::PlayerView view = pt::view_of(PartRole::Guitar);
    player::session::Settings settings;
    std::vector<PlayerAction> actions;
    std::shared_ptr<ScanGate> gate = std::make_shared<ScanGate>();
    // Captured anew in each frame, because control ids are derived from the id of the Ui the panel
    // was drawn in. It is not usable before a first frame has run.
    gui::Id root;

    // Runs no frame of its own, which leaves room for use_scan to store its scan first.
    void SetUp() override {
        pt::install_fonts(h);
        view.plugin_mode = true;
        h.set_ui([this](gui::Ui& ui) {
            root = ui.id();
            // A fresh action per frame, so one frame adds at most one entry and an old action is
            // not counted twice. The exact counts in the tests rest on this.
            PlayerAction action;
            player_kit::show_sound_panel(ui, kPanel, view, settings, action);
            if (!action.none()) actions.push_back(action);
        });
    }
    // Lets a scan thread that is still waiting run to its end before the harness and its memory
    // are destroyed.
    void TearDown() override { gate->open(); }
    // Stores a scripted scan for the role before the first frame, as the panel would a real one.
    void use_scan(std::vector<cp::ProgramEntry> first, std::vector<cp::ProgramEntry> full) {
        // The key depends on the role, so view.preset.role must not change between storing a scan
        // and looking it up again.
        h.ctx().memory().insert_temp(player_kit::program_scan_id(h.ctx(), view.preset.role),
                                     scripted_scan(std::move(first), std::move(full), gate));
        h.frame();
    }
    // Leaves the panel with a finished scan, for tests that are not about the running state.
    void use_list(std::vector<cp::ProgramEntry> list) {
        use_scan(list, list);
        finish_scan();
    }
    // Opens the gate, waits for the published list and only then runs frames, so those frames
    // already see the full list. The ASSERT macros leave this helper but not the calling test,
    // which goes on after a failure here.
    void finish_scan() {
        gate->open();
        const auto* held = h.ctx().memory().find<player_kit::SharedProgramScan>(
            player_kit::program_scan_id(h.ctx(), view.preset.role));
        ASSERT_NE(held, nullptr);
        ASSERT_TRUE((*held)->result->wait_for(std::chrono::seconds(10)));
        h.run_until_idle();
    }
    const gui::AccessNode* find(Role role, std::string_view label) { return h.a11y().find(role, label); }
    // Throws instead of returning null, so a missing control fails the test with its label. Use
    // find where absence is the expected result.
    const gui::AccessNode& node(Role role, std::string_view label) {
        const gui::AccessNode* n = find(role, label);
        if (!n) throw std::runtime_error("no node " + std::string(label));
        return *n;
    }
    // Position 0 is the direct patch and 1 to n are the listed programs, so -1 for a slider
    // without a value cannot be mistaken for a real position. Without a slider at all, node
    // throws.
    double position() { return node(Role::Slider, "Choose a sound").info.value.value_or(-1.0); }
    std::string shown_name() {
        for (const auto& n : h.a11y().nodes)
            if (n.info.role == Role::ComboBox && n.info.label.starts_with("Choose a sound \u00B7 "))
                return n.info.label.substr(std::string_view("Choose a sound \u00B7 ").size());
        return "<none>";
    }
    // Mint discs of the lamps' radius: the bypass lamp lit.
    std::size_t lit_lamps() {
        return pt::shapes_where(h, [](const gui::ShapeRecord& r) {
            // The width is the diameter, 7.2 points for a radius of 3.6, compared with a small
            // tolerance because it is a computed float.
            return r.kind == gui::ShapeKind::Circle && r.fill == player_kit::kMint && std::abs(r.rect.width() - 7.2f) < 0.01f;
        }).size();
    }
    // Needs an earlier frame, since the control's id is built from root.
    void focus_encoder() {
        h.ctx().interaction().request_focus(player_kit::sound_control_id(root, "program-encoder"));
        h.frame();
        h.frame();
    }
    void open_list() {
        // The combo box label contains the current name, so it has to be read from the last frame
        // and cannot be a constant.
        h.click(node(Role::ComboBox, "Choose a sound \u00B7 " + shown_name()));
        h.run_until_idle();
    }
};

TEST_F(SoundPanel, EncoderWrapsDoubleClicksDragsAndStepsByKeys) {
    use_list({factory("Clean"), factory("Crunch"), factory("Lead")});
    settings.sound.patch = cp::FactoryProgram{"Lead"};
    h.run_until_idle();
    EXPECT_EQ(position(), 3.0);
    // Copied by value, because the pointer moves below need the place after later frames have
    // replaced the node.
    const gui::Rect encoder = node(Role::Slider, "Choose a sound").rect;
    h.click(node(Role::Slider, "Choose a sound"));  // n wraps to 0, the direct patch
    EXPECT_TRUE(std::holds_alternative<cp::DirectProgram>(settings.sound.patch));
    EXPECT_EQ(position(), 0.0);

    settings.sound.patch = cp::FactoryProgram{"Crunch"};
    h.run_until_idle();
    // A second of scripted time separates this press from the earlier click, which would otherwise
    // count as the first half of a double click.
    h.advance(1.0);
    h.move(encoder.center().x, encoder.center().y).press().release().run_until_idle();
    h.advance(0.1);
    h.press().release().run_until_idle();  // the second click of a double click
    EXPECT_TRUE(std::holds_alternative<cp::DirectProgram>(settings.sound.patch));

    // Nine points right of the press point is one step; up counts like right; never past n.
    struct Drag {
        // Offsets from the press point in points; y grows downwards, so a negative dy is an upward
        // drag.
        float dx, dy;
        double expected;
    };
    // The steps are the sum of right and up divided by nine, rounded to the nearest: 13 / 9 = 1.44
    // gives 1 and 14 / 9 = 1.56 gives 2. The last two rows run past the ends and stop at 0 and 3;
    // unlike a click, a drag does not wrap.
    const Drag drags[] = {{9, 0, 1}, {0, -9, 1}, {13, 0, 1}, {14, 0, 2}, {-40, 0, 0}, {200, -200, 3}};
    for (const Drag& d : drags) {
        // Each row starts from position 0, so the expected value is the clamped step count itself.
        settings.sound.patch = cp::DirectProgram{};
        h.advance(1.0);
        h.move(encoder.center().x, encoder.center().y).press();
        h.frame();
        // The way is covered in quarters to show that steps are counted from the press point. For
        // nine points each move is 2.25, which rounded on its own would be no step at all, yet the
        // whole drag must give one.
        for (int i = 1; i <= 4; ++i) {
            h.move(encoder.center().x + d.dx * float(i) / 4.0f, encoder.center().y + d.dy * float(i) / 4.0f);
            h.frame();
        }
        h.release().run_until_idle();
        EXPECT_EQ(position(), d.expected) << d.dx << "," << d.dy;
    }

    settings.sound.patch = cp::FactoryProgram{"Clean"};
    focus_encoder();
    h.key(gui::Key::PageUp).run_until_idle();  // one position whatever the step's size
    EXPECT_EQ(settings.sound.patch, (player::session::SoundPatch{cp::FactoryProgram{"Crunch"}}));
    // Home goes to position 1, the first program, and not to the direct patch at 0.
    h.key(gui::Key::Home).run_until_idle();
    EXPECT_EQ(settings.sound.patch, (player::session::SoundPatch{cp::FactoryProgram{"Clean"}}));
    const std::size_t before = actions.size();
    settings.sound.patch = cp::FactoryProgram{"Lead"};
    h.key(gui::Key::End).run_until_idle();  // already at n: nothing is written
    EXPECT_EQ(actions.size(), before);
    // The new patch is already in settings when the action arrives; the action only says that
    // something was edited.
    for (const auto& a : actions) EXPECT_EQ(a.code(), AppAction::SettingsEdited);
}

TEST_F(SoundPanel, ListShowsHeadingsAndKeepsSameNamedProgramsApart) {
    use_list({factory("Clean"), factory("Glass"), user("Clean", 7), user("Mine", 9)});
    // The ref carries digest 7, so it matches the third entry and not the factory program with the
    // same label at position 1.
    settings.sound.patch = user("Clean", 7).ref;
    // Set so that the choice further down can show that picking a program also ends the bypass.
    settings.sound.bypass = true;
    h.run_until_idle();
    EXPECT_EQ(position(), 3.0);
    open_list();
    EXPECT_NE(find(Role::Label, "Factory presets"), nullptr);
    EXPECT_NE(find(Role::Label, "My presets"), nullptr);
    std::vector<std::pair<std::string, bool>> rows;
    // Only program rows carry a selected state; other buttons, such as the refresh one, leave it
    // empty and drop out here. Rows keep their order in the tree: direct, factory, then user.
    for (const auto& n : h.a11y().nodes)
        if (n.info.role == Role::Button && n.info.selected) rows.push_back({n.info.label, *n.info.selected});
    const std::vector<std::pair<std::string, bool>> expected{
        {"Direct", false}, {"Clean", false}, {"Glass", false}, {"Clean", true}, {"Mine", false}};
    EXPECT_EQ(rows, expected);

    // The factory "Clean" is another choice than the user preset of that name.
    const gui::AccessNode* factory_clean = nullptr;
    // The label fits two rows. The user preset is the selected one, so the unselected match must
    // be the factory program.
    for (const auto& n : h.a11y().nodes)
        if (n.info.role == Role::Button && n.info.label == "Clean" && n.info.selected == false) factory_clean = &n;
    ASSERT_NE(factory_clean, nullptr);
    h.click(*factory_clean);
    EXPECT_EQ(settings.sound.patch, (player::session::SoundPatch{cp::FactoryProgram{"Clean"}}));
    EXPECT_FALSE(settings.sound.bypass);
    EXPECT_FALSE(gui::open_popup_id(h.ctx()).has_value());
    EXPECT_EQ(position(), 1.0);
}

TEST_F(SoundPanel, ChoosingFromTheListRewritesEvenTheCurrentProgram) {
    use_list({factory("Clean"), factory("Glass")});
    settings.sound.patch = cp::FactoryProgram{"Glass"};
    settings.sound.bypass = true;
    h.run_until_idle();
    open_list();
    h.click(node(Role::Button, "Glass"));
    // The patch was already this program, yet the choice is reported, because it also clears the
    // bypass and so does change the settings.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].code(), AppAction::SettingsEdited);
    EXPECT_FALSE(settings.sound.bypass);

    // Switched on again so that the direct row is tested for the same clearing on its own.
    settings.sound.bypass = true;
    open_list();
    h.click(node(Role::Button, "Direct"));
    EXPECT_TRUE(std::holds_alternative<cp::DirectProgram>(settings.sound.patch));
    EXPECT_FALSE(settings.sound.bypass);
    EXPECT_EQ(actions.size(), 2u);
}

TEST_F(SoundPanel, BypassLeverFlipsTheTakesBypass) {
    use_list({factory("Clean")});
    EXPECT_EQ(lit_lamps(), 0u);  // the direct patch is no listed program
    settings.sound.patch = cp::FactoryProgram{"Clean"};
    h.run_until_idle();
    EXPECT_EQ(lit_lamps(), 1u);
    h.click(node(Role::Checkbox, "Bypass"));
    EXPECT_TRUE(settings.sound.bypass);
    EXPECT_EQ(lit_lamps(), 0u);
    // The checkbox shows the bypass and the lamp shows the opposite: ticked means dark.
    EXPECT_EQ(node(Role::Checkbox, "Bypass").info.selected, true);
    h.click(node(Role::Checkbox, "Bypass"));
    EXPECT_FALSE(settings.sound.bypass);
    EXPECT_EQ(actions.size(), 2u);
}

TEST_F(SoundPanel, RunningScanRepaintsShowsWhatItHasAndIsJoinedOnClose) {
    // The second program is missing from the first list, so the panel meets a patch it cannot
    // resolve until the gate opens.
    use_scan({factory("Clean")}, {factory("Clean"), user("Later", 3)});
    settings.sound.patch = user("Later", 3).ref;
    h.frame();
    EXPECT_EQ(shown_name(), "Preparing");  // not listed yet, the scan still runs
    // An unresolved program puts the encoder at 0, the same place as the direct patch; only the
    // display's text tells the two apart.
    EXPECT_EQ(position(), 0.0);
    const auto& causes = h.output().repaint_causes;
    EXPECT_TRUE(std::any_of(causes.begin(), causes.end(), [](const gui::RepaintCause& c) {
        // While the scan runs, the panel asks for another frame after 0.04 seconds, that is 25
        // looks a second, since nothing else would tell it that the list has arrived.
        return c.cause == "program scan" && std::abs(c.after - 0.04) < 1e-9;
    }));
    EXPECT_TRUE(actions.empty());  // a program not listed is left as it is
    finish_scan();
    EXPECT_EQ(shown_name(), "Later");
    EXPECT_EQ(position(), 2.0);
    h.frame();
    const auto& later = h.output().repaint_causes;
    EXPECT_FALSE(std::any_of(later.begin(), later.end(), [](const gui::RepaintCause& c) { return c.cause == "program scan"; }));
}

TEST_F(SoundPanel, ClosingThePanelCancelsAndJoinsAScanThatNeverEnds) {
    // The gate stays shut for the whole test body, so cancelling is the one way this thread can
    // end in time.
    use_scan({factory("Clean")}, {});
    settings.sound.patch = cp::FactoryProgram{"Gone"};
    h.frame();
    EXPECT_EQ(shown_name(), "Preparing");
    // Watched through a weak pointer, because a shared copy held by the test would keep the scan
    // alive and prevent the very join being checked.
    std::weak_ptr<cp::ProgramScan> watched =
        *h.ctx().memory().find<player_kit::SharedProgramScan>(player_kit::program_scan_id(h.ctx(), view.preset.role));
    player_kit::set_voice_panel_open(h.ctx(), view.preset.role, true);
    EXPECT_TRUE(player_kit::voice_panel_open(h.ctx(), view.preset.role));
    player_kit::set_voice_panel_open(h.ctx(), view.preset.role, false);
    EXPECT_FALSE(player_kit::voice_panel_open(h.ctx(), view.preset.role));
    EXPECT_TRUE(watched.expired());  // joined right here
    // The thread sets this before it ends, so after the join the value is final and needs no wait.
    EXPECT_TRUE(gate->saw_cancel);
}

TEST_F(SoundPanel, AProgramTheFinishedScanLacksIsUnavailable) {
    use_list({factory("Clean")});
    settings.sound.patch = cp::FactoryProgram{"Deleted"};
    h.run_until_idle();
    // With the same unlisted patch, a running scan shows "Preparing" and a finished one shows
    // this. The stored patch stays as it was, as the empty action list confirms.
    EXPECT_EQ(shown_name(), "Unavailable \u00B7 playing direct");
    EXPECT_TRUE(actions.empty());
}

TEST_F(SoundPanel, AnEmptyListHasNoEncoderAndOnlyTheDirectRow) {
    use_list({});
    // With no programs there is no range to turn through, so the slider is left out altogether and
    // position() would throw here.
    EXPECT_EQ(find(Role::Slider, "Choose a sound"), nullptr);
    EXPECT_EQ(shown_name(), "Direct");
    open_list();
    EXPECT_NE(find(Role::Button, "Direct"), nullptr);
    EXPECT_EQ(find(Role::Label, "Factory presets"), nullptr);
    h.click(node(Role::Button, "Direct"));
    // The patch was direct already; choosing its row is still reported, as with any other row.
    EXPECT_EQ(actions.size(), 1u);
}

TEST_F(SoundPanel, RefreshDropsTheScanAndTheNextFrameStartsAnother) {
    // The real scan behind the refresh walks this empty folder, not the user's.
    const auto folder = std::filesystem::temp_directory_path() / ("sound-panel-" + std::to_string(::getpid()));
    // The process id in the name keeps test processes running side by side out of each other's
    // folder.
    std::filesystem::create_directories(folder);
    ::setenv("PELMORA_DATA_HOME", folder.c_str(), 1);
    use_list({factory("Clean")});
    const gui::Id id = player_kit::program_scan_id(h.ctx(), view.preset.role);
    // Held, so the fresh scan cannot take the dropped one's address.
    const player_kit::SharedProgramScan scripted = *h.ctx().memory().find<player_kit::SharedProgramScan>(id);
    open_list();
    h.click(node(Role::Button, "Refresh presets"));
    const auto* fresh = h.ctx().memory().find<player_kit::SharedProgramScan>(id);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->get(), scripted.get());
    EXPECT_FALSE(gui::open_popup_id(h.ctx()).has_value());
    // Holds whether or not the fresh scan has finished: the factory names are there at once, and
    // walking an empty folder adds no user programs.
    EXPECT_EQ((*fresh)->current().size(), cp::factory_program_names(cp::CompanionProduct::Pelmora).size());
    // Closing the panel lets go of the fresh scan, so its thread is joined before the folder it
    // walks is removed.
    player_kit::set_voice_panel_open(h.ctx(), view.preset.role, false);
    std::filesystem::remove_all(folder);
}

TEST_F(SoundPanel, ManyAndStrangeNamesDrawSoundFrames) {
    std::vector<cp::ProgramEntry> list;
    for (int i = 0; i < 10000; ++i) list.push_back(factory("Program " + std::to_string(i)));
    list.push_back(factory("\u6E05\u97F3 \u5409\u4ED6"));
    // Not valid UTF-8: C3 opens a two-byte sequence but 28 cannot continue it, and FF never occurs
    // in UTF-8. Being last in the list, this name is also the one selected and drawn in the
    // display.
    list.push_back(factory(std::string("Bad \xC3\x28 bytes \xFF")));
    use_list(list);
    settings.sound.patch = list.back().ref;
    h.run_until_idle();
    // 10000 numbered programs and two odd names make n = 10002, and the last of them is selected.
    EXPECT_EQ(position(), 10002.0);
    open_list();
    EXPECT_TRUE(h.problems().empty());
    EXPECT_NE(find(Role::Button, "Program 0"), nullptr);
    // The list scrolls inside at most 228 points; the popup is as wide as the display.
    const gui::Rect display = node(Role::ComboBox, "Choose a sound \u00B7 " + shown_name()).rect;
    const gui::Rect direct = node(Role::Button, "Direct").rect;
    const gui::Rect refresh = node(Role::Button, "Refresh presets").rect;
    // From the top of the direct row to the top of the refresh button lies the scrolling list plus
    // a small gap. The two bounds show that the list fills its maximum height but does not grow
    // with the 10002 rows.
    EXPECT_LE(refresh.min.y - direct.min.y, player_kit::kProgramListMaxHeight + 16.0f);
    EXPECT_GE(refresh.min.y - direct.min.y, player_kit::kProgramListMaxHeight);
    EXPECT_LE(refresh.width(), display.width());
    // The button may be narrower than the display by the popup's inner margins, but by less than
    // 30 points.
    EXPECT_GT(refresh.width(), display.width() - 30.0f);
}

// The standalone page: the insert's controls write insert commands and never edit the take.
struct InsertPage : SoundPanel {
    void SetUp() override {
        SoundPanel::SetUp();
        // Switched before the first frame, so the program rack is never drawn and no scan is
        // started by it.
        view.plugin_mode = false;
        h.frame();
    }
    // The first payload byte tells which insert command was sent. The checked at() makes a missing
    // action throw instead of reading past the end.
    std::uint8_t command(std::size_t i) const { return actions.at(i).payload[0]; }
};

TEST_F(InsertPage, NothingLoadedShowsChooseAndDirectAndItsBypassIsInert) {
    EXPECT_EQ(player_kit::insert_source_text(view, false),
              (player_kit::InsertSourceText{"Choose VST3\u2026", "Direct", false}));
    EXPECT_FALSE(node(Role::Checkbox, "Bypass").info.enabled);
    EXPECT_EQ(lit_lamps(), 0u);
    h.click(node(Role::Checkbox, "Bypass"));
    EXPECT_TRUE(actions.empty());
    h.click(node(Role::Button, "Choose VST3\u2026"));
    h.click(node(Role::Button, "Open plug-in"));
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].code(), AppAction::InsertCommand);
    // Choosing a plug-in sends 1 and opening its window sends 0; the bypass sends 3 in the test
    // below.
    EXPECT_EQ(command(0), 1);
    EXPECT_EQ(command(1), 0);
    // No program scan is started for the standalone page.
    EXPECT_EQ(h.ctx().memory().find<player_kit::SharedProgramScan>(player_kit::program_scan_id(h.ctx(), view.preset.role)),
              nullptr);
}

TEST_F(InsertPage, ClicksAreIgnoredWhileBusyAndBypassNeedsAPlugIn) {
    view.insert = insert_view("Pelmora", {}, {}, {}, true);
    h.frame();
    h.click(node(Role::Button, "Choose VST3\u2026"));
    h.click(node(Role::Button, "Open plug-in"));
    EXPECT_TRUE(actions.empty());
    EXPECT_FALSE(node(Role::Button, "Open plug-in").info.enabled);
    // Being busy blocks choosing and opening only. The bypass needs just a loaded plug-in, which
    // the name supplies, so its command still goes out.
    h.click(node(Role::Checkbox, "Bypass"));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(command(0), 3);
    EXPECT_EQ(lit_lamps(), 1u);  // loaded and not bypassed
}

TEST(InsertSourceText, CaptionAndNameFollowTheInsertsState) {
    using player_kit::InsertView;
    struct Case {
        const char* name;
        std::optional<InsertView> insert;
        bool attention;
        player_kit::InsertSourceText expected;
    };
    // With everything set, the order of precedence shows: busy decides the caption over notice and
    // bypass, and the problem decides the name over the notice and the display text.
    const InsertView every = insert_view("Pelmora", "Pelmora Amp", "Missing bundle", "vstRelink", true, true);
    // The warning is set by a problem or a notice. A notice that comes with a problem picks the
    // caption, while one that comes alone supplies the name and leaves the caption at choosing.
    const Case cases[] = {
        {"hovered, nothing loaded", std::nullopt, true, {"Choose VST3\u2026", "Direct", false}},
        {"busy", insert_view({}, {}, {}, {}, true), false, {"Looking for plug-in\u2026", "Direct", false}},
        {"a problem without a notice", insert_view({}, {}, "Not found"), false, {"Locate plug-in", "Not found", true}},
        {"a problem with a notice", insert_view({}, {}, "Not found", "device"), false,
         {"Audio unavailable", "Not found", true}},
        {"a notice alone names the source", insert_view({}, {}, {}, "vstFind"), false,
         {"Choose VST3\u2026", "Looking for plug-in\u2026", true}},
        {"bypassed", insert_view("Pelmora", {}, {}, {}, false, true), false, {"Bypass", "Pelmora", false}},
        {"active, the display text preferred", insert_view("Pelmora", "Pelmora Amp"), false,
         {"Connected", "Pelmora Amp", false}},
        {"every field set", every, false, {"Looking for plug-in\u2026", "Missing bundle", true}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure, since all rows share the same expectations.
        SCOPED_TRACE(c.name);
        player_kit::PlayerView view = pt::view_of(PartRole::Bass);
        view.insert = c.insert;
        const auto shown = player_kit::insert_source_text(view, c.attention);
        EXPECT_EQ(std::string(shown.caption), std::string(c.expected.caption));
        EXPECT_EQ(std::string(shown.name), std::string(c.expected.name));
        EXPECT_EQ(shown.warning, c.expected.warning);
    }
}

TEST(SoundPanelToggle, HiddenBelowFortyFourPointsAndFlipsTheOpenFlag) {
    gui::testing::UiHarness h;
    pt::install_fonts(h);
    const auto catalog = pt::view_of(PartRole::Guitar).catalogue;
    // Just under the limit of 44. The callback reads it by reference, so the later assignment
    // takes effect on the next frame.
    float width = 43.9f;
    h.set_ui([&](gui::Ui& ui) {
        gui::Ui bar = ui.child({{0, 0}, {width, 28}});
        player_kit::sound_panel_menu_toggle(bar, PartRole::Guitar, catalog);
    });
    h.frame();
    EXPECT_TRUE(h.log().shapes().empty());
    EXPECT_TRUE(h.a11y().nodes.empty());
    width = 300.0f;
    h.frame();
    // The button is labelled with the place it leads to: the instrument's title while the panel is
    // closed, "Playing style" once it is open.
    h.click(*h.a11y().find(Role::Button, "Pelmora"));
    EXPECT_TRUE(player_kit::voice_panel_open(h.ctx(), PartRole::Guitar));
    EXPECT_FALSE(player_kit::voice_panel_open(h.ctx(), PartRole::Bass));  // each role has its own flag
    const gui::AccessNode* back = h.a11y().find(Role::Button, "Playing style");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->info.selected, true);
    h.click(*back);
    EXPECT_FALSE(player_kit::voice_panel_open(h.ctx(), PartRole::Guitar));
}

TEST(SoundRoles, TitlesAndVoicePanelIds) {
    const auto catalog = pt::view_of(PartRole::Keys).catalogue;
    EXPECT_EQ(player_kit::instrument_title(PartRole::Keys, catalog), "Sorvane");
    EXPECT_EQ(player_kit::instrument_title(PartRole::Bass, catalog), "Brandeck");
    EXPECT_EQ(player_kit::instrument_title(PartRole::Drums, catalog), "Drum mixer");
    EXPECT_EQ(player_kit::instrument_title(PartRole::Guitar, catalog), "Pelmora");
    EXPECT_EQ(player_kit::sound_role(PartRole::Guitar).model_code, "TS\u201301");
    gui::Context ctx;
    // A child context with an id of its own; the same role must get another id in it, so the open
    // flags of two contexts do not mix.
    gui::Context child(ctx, gui::Id(99));
    EXPECT_NE(player_kit::voice_panel_id(ctx, PartRole::Keys), player_kit::voice_panel_id(ctx, PartRole::Bass));
    EXPECT_NE(player_kit::voice_panel_id(ctx, PartRole::Keys), player_kit::voice_panel_id(child, PartRole::Keys));
    EXPECT_EQ(player_kit::voice_panel_id(ctx, PartRole::Guitar),
              gui::Id::from("voice-panel").with(std::uint64_t{0}).with("TS\u201301"));
    // The drums get no program scan, so callers have to accept null.
    EXPECT_EQ(player_kit::program_scan_for(ctx, PartRole::Drums), nullptr);
}

// Both pages: the rack with a found program (lit LED) over a finished scan, and the insert block
// with a loaded plug-in.
TEST(SoundPanelGolden, ProgramRackAndInsertPages) {
    gui::testing::UiHarness h;
    pt::install_fonts(h);
    player_kit::PlayerView rack = pt::view_of(PartRole::Guitar);
    rack.plugin_mode = true;
    player_kit::PlayerView insert = pt::view_of(PartRole::Bass);
    insert.insert = insert_view("Brandeck", "Brandeck Bass Amp");
    // Only the initial list is filled in. With no thread behind it the scan counts as finished, so
    // the picture does not depend on timing.
    auto finished = std::make_shared<cp::ProgramScan>();
    finished->initial = std::make_shared<const std::vector<cp::ProgramEntry>>(
        std::vector<cp::ProgramEntry>{factory("Crystal Studio Clean"), factory("Warm Drive"), user("Late Night", 4)});
    h.ctx().memory().insert_temp(player_kit::program_scan_id(h.ctx(), PartRole::Guitar), finished);
    player::session::Settings rack_settings;
    rack_settings.sound.patch = cp::FactoryProgram{"Warm Drive"};
    player::session::Settings insert_settings;
    const gui::ColorImage image = pt::render_frame(h, {900, 400}, [&](gui::Ui& ui) {
        // Painted first, because the two panels are drawn over it in call order.
        ui.painter().rect_filled({{0, 0}, {900, 400}}, {}, gui::Color32::from_rgb(14, 15, 16));
        PlayerAction action;
        player_kit::show_sound_panel(ui, {{4, 4}, {896, 194}}, rack, rack_settings, action);
        // A named child gives the second panel its own id space, so its controls do not share ids
        // with those of the first in the same frame.
        gui::Ui second = ui.child({{0, 0}, {900, 400}}, "insert");
        player_kit::show_sound_panel(second, {{4, 204}, {896, 394}}, insert, insert_settings, action);
    });
    gui::testing::expect_golden(image, "sound-panel-pages");
}

}  // namespace
