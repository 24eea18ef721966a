/*
 * Runs the whole player window without a screen or sound device and checks its model, view, trace
 * lines and output streams. A Window joins the UI harness, a fake audio backend and the app; its
 * step() runs the app's logic and then draws a frame. Tests put an action into the model's queue
 * or click a control, step, and look at the result. Output workers and dialogs run beside the
 * frames, so what they deliver is awaited with wait_for_streams or step_until before it is
 * checked. Later tests add a scripted insert panel and scripted dialogs.
 */
#include "player_kit/native/player_app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio_out/device/fake_backend.hpp"
#include "file_test_support.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player/session/performance_file.hpp"
#include "player/testing/default_takes.hpp"
#include "scripted_file_dialogs.hpp"

namespace player_kit {
namespace {

using namespace std::chrono_literals;
using audio_out::FakeBackend;
using audio_out::FakeBackendScript;

// Takes built by hand, so the window's tests do not compose a band.
AppModelSeams hand_built_takes() {
    AppModelSeams seams;
    // Only the preset's role reaches the take; the settings and the number are ignored, so
    // preparing again for the same role asks for the same take.
    seams.session.preparation.generate = [](const player::session::Settings&, const player::chart::ChartPreset& preset,
                                            std::uint32_t) -> std::expected<player::parts::PreparedScore, std::string> {
        return player::testing::default_take(preset.role, 4);
    };
    return seams;
}

// Starts output workers on one shared backend, so the streams of successive starts gather in one
// list, and refuses the next `refusals` starts.
struct Starts {
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(FakeBackendScript{});
    int refusals = 0;  // the next starts that cannot spawn their thread
    int count = 0;

    OutputStarter starter() {
        // Captures `this`, so the object must stay in place for as long as the app may start an
        // output.
        return [this](player::session::PartRole role, std::shared_ptr<player::stream::OutputLevelState> level,
                      std::shared_ptr<support::RepaintSlot> repaint)
                   -> std::expected<audio_out::OutputWorker, std::string> {
            // Counted before the refusal check, so failed starts are included: one refusal and one
            // successful retry make 2.
            ++count;
            if (refusals > 0) {
                --refusals;
                return std::unexpected(std::string("Resource temporarily unavailable"));
            }
            return audio_out::start_output_worker(backend, role, std::move(level), std::move(repaint));
        };
    }
};

PlayerAppOptions test_options(Starts& starts) {
    PlayerAppOptions options;
    options.identity = ProductIdentity{"Tessaly", "TS\u201301", 0x4AA9FD};
    options.seams = {};
    options.start_output = starts.starter();
    options.model_seams = hand_built_takes();
    return options;
}

// `app` is declared after `starts` and is therefore destroyed first, while the starter it holds is
// still valid. The UI callback and the starter point into this object, so it must not be moved.
struct Window {
    gui::testing::UiHarness harness;
    Starts starts;
    std::unique_ptr<PlayerApp> app;
    gui::sdl::Frame frame;

    explicit Window(WindowSeams seams = {}, int refusals = 0, std::shared_ptr<FileDialogs> dialogs = nullptr,
                    ViewTraceSink trace = [](std::string_view) {}) {
        // Must be set before new_player_app, which already makes the first start.
        starts.refusals = refusals;
        PlayerAppOptions options = test_options(starts);
        options.seams = std::move(seams);
        options.dialogs = std::move(dialogs);
        options.trace_view = std::move(trace);
        auto made = new_player_app(harness.ctx(), std::move(options));
        // A constructor cannot return the error, so it is thrown and fails the test with the app's
        // own text.
        if (!made) throw std::runtime_error(made.error());
        app = std::move(*made);
        harness.set_ui([this](gui::Ui& ui) { app->ui(ui, frame); });
    }

    // Logic and drawing share one Frame, so a close request made while drawing can be read from
    // `frame` afterwards.
    void step() {
        app->logic(harness.ctx(), frame);
        harness.frame();
    }

    // Frames until `done`; a deadline, never a pause.
    template <typename Done>
    bool step_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Tested before the first step, so a condition that already holds draws no frame.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            step();
            std::this_thread::yield();
        }
        return true;
    }
};

TEST(PlayerApp, ClearColourIsTheScrimPremultipliedInEitherTheme) {
    Window w;
    // The three 8s are already scaled by the alpha of 180/255, about 0.71, and must not be
    // multiplied by it again.
    const std::array<float, 4> expected{8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f};
    EXPECT_EQ(app_clear_color(), expected);
    for (auto theme : {gui::ThemePreference::Dark, gui::ThemePreference::Light})
        EXPECT_EQ(w.app->clear_color(w.harness.ctx().style_of(theme)->visuals), expected);
    EXPECT_EQ(w.app->auto_save_interval(), 30.0);
    EXPECT_TRUE(w.app->persist_ui_memory());
}

TEST(PlayerApp, ReconnectDropsTheOldStreamBeforeStartingTheNext) {
    Window w;
    ASSERT_TRUE(w.starts.backend->wait_for_streams(1, true, 30s));
    ASSERT_TRUE(w.step_until([&] { return !w.app->output_worker()->reply; }));  // the bundle arrived
    const auto first = w.starts.backend->streams().front();
    ASSERT_FALSE(first->released());

    w.app->restart_output_worker();
    // Checked without waiting: the old stream has to be gone by the time restart_output_worker
    // returns. Only the new one is waited for, as it opens on the worker's side.
    EXPECT_TRUE(first->released());
    ASSERT_TRUE(w.starts.backend->wait_for_streams(2, false, 30s));
    EXPECT_FALSE(w.starts.backend->streams()[1]->released());
    EXPECT_FALSE(w.app->model().device_failed);
}

// A refused first start does not stop the window from being made: it opens without a worker and
// with device_failed set, and a later reconnect can recover.
TEST(PlayerApp, FailedStartMarksTheDeviceAndRetryRecovers) {
    bool offer_retry = false;
    int areas = 0;
    WindowSeams seams;
    seams.instrument_area = [&areas](gui::Ui&, const PlayerView&, AppModel&) {
        ++areas;
        return PlayerAction{};
    };
    seams.status_strip = [&offer_retry](gui::Ui&, const PlayerView&, AppModel&) {
        // The exchange offers the retry for a single frame. Left set, it would restart the output
        // in each further frame.
        return std::exchange(offer_retry, false) ? make_action(AppAction::Reconnect) : PlayerAction{};
    };
    Window w(std::move(seams), 1);
    AppModel& model = w.app->model();
    EXPECT_FALSE(w.app->output_worker());
    EXPECT_TRUE(model.device_failed);
    EXPECT_EQ(model.output->live.load(), 0);

    // Play cannot start on a failed device.
    model.queued_action = make_action(AppAction::PlayStop);
    w.step();
    EXPECT_EQ(model.output->live.load(), 0);
    EXPECT_EQ(model.notice, std::optional<std::string_view>("device"));

    w.step();  // the view of a frame is built before its action runs
    EXPECT_EQ(w.app->view().status_key, "device");

    // The status strip's retry is a reconnect, which the window runs itself; the instrument
    // area is not drawn in that frame.
    const int areas_before = areas;
    offer_retry = true;
    w.step();
    EXPECT_EQ(areas, areas_before);
    // The refused start during construction and the reconnect.
    EXPECT_EQ(w.starts.count, 2);
    EXPECT_TRUE(w.app->output_worker());
    EXPECT_FALSE(model.device_failed);
}

TEST(PlayerApp, LostStreamMarksTheDeviceAndStopsPlayback) {
    Window w;
    ASSERT_TRUE(w.starts.backend->wait_for_streams(1, true, 30s));
    ASSERT_TRUE(w.step_until([&] { return !w.app->output_worker()->reply; }));
    AppModel& model = w.app->model();
    // Both are set by hand so that the loss has something to undo. A play request still waiting
    // for its take must be dropped too, or it could begin later without a device.
    model.output->live = 1;
    model.play_when_ready = true;
    // The loss reaches the model only through later frames, so it is awaited and not checked at
    // once.
    w.starts.backend->streams().front()->disconnect();
    ASSERT_TRUE(w.step_until([&] { return model.device_failed; }));
    EXPECT_FALSE(w.app->output_worker());
    EXPECT_EQ(model.output->live.load(), 0);
    EXPECT_FALSE(model.play_when_ready);
}

// Play on a scripted device: every frame's view, and its trace line, carries the position the
// audio thread stored; stop shows the first bar again.
TEST(PlayerApp, EveryFrameDrawsTheStreamsPlaybackPosition) {
    std::vector<std::string> lines;
    // The sink keeps a reference to `lines`, which is declared first and so outlives the window.
    Window w({}, 0, nullptr, [&lines](std::string_view line) { lines.emplace_back(line); });
    AppModel& model = w.app->model();
    ASSERT_TRUE(w.starts.backend->wait_for_streams(1, true, 30s));
    // Waits for the model as well as the bundle, because the bundle's arrival prepares the take
    // again.
    ASSERT_TRUE(w.step_until([&] { return !w.app->output_worker()->reply && !app_model_busy(model); }));
    EXPECT_EQ(w.app->view().position_beats, 0.0);

    model.queued_action = make_action(AppAction::PlayStop);
    w.step();
    ASSERT_EQ(model.output->live.load(), 1);
    const auto stream = w.starts.backend->streams().front();
    // Room for 256 frames of two samples, the 256 that the expected position below counts for each
    // callback.
    std::vector<float> samples(256 * 2);
    constexpr int kBuffers = 700;  // 7.47 quarter notes at 112 BPM: bar 2
    for (int i = 0; i < kBuffers; ++i) ASSERT_TRUE(stream->run_callback(samples.data(), samples.size()));
    const std::size_t lines_before = lines.size();
    w.step();
    // 700 callbacks of 256 frames are 179200 frames, or 3.73 seconds at 48000 a second; at 112
    // beats a minute that is about 6.97 beats.
    const double expected = kBuffers * 256 * 112.0 / (60.0 * 48000.0);
    // An exact comparison works because callbacks run only when this test calls them, so the
    // position cannot move between the frame and the check.
    EXPECT_EQ(w.app->view().position_beats, player::session::session_position_beats(model.session));
    // The tolerance is one buffer, about 0.01 beats, so the start or the end of the last callback
    // will do.
    EXPECT_NEAR(w.app->view().position_beats, expected, 256 * 112.0 / (60.0 * 48000.0));
    EXPECT_TRUE(w.app->view().live);
    ASSERT_EQ(lines.size(), lines_before + 1) << "one line per frame";
    // The view's fields first, then the window's state.
    const std::string view_part = format_view_trace({w.app->view().position_beats, "02  /  04", true, {}});
    EXPECT_TRUE(lines.back().starts_with(view_part + " status=live ")) << lines.back();

    model.queued_action = make_action(AppAction::PlayStop);
    w.step();
    ASSERT_EQ(model.output->live.load(), 0);
    // One more callback lets the stream see that `live` has dropped before the next frame reads
    // the position.
    ASSERT_TRUE(stream->run_callback(samples.data(), samples.size()));
    w.step();
    EXPECT_FALSE(w.app->view().live);
    EXPECT_EQ(w.app->view().position_beats, 0.0);
    EXPECT_TRUE(lines.back().starts_with("view position=0.0000 bar=\"01  /  04\" playing=0 status=idle ")) << lines.back();
}

TEST(PlayerApp, CreatorFailsWithTheSessionsTextAndIsOneShot) {
    gui::testing::UiHarness harness;
    Starts starts;
    PlayerAppOptions options = test_options(starts);
    options.model_seams.session.fail_thread_spawn = true;
    auto creator = app_creator(std::move(options));
    gui::sdl::CreationContext cc{harness.ctx()};
    auto made = creator(cc);
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().empty());
    EXPECT_EQ(starts.count, 0);  // no output without a model
    // A second call fails too, so a caller cannot use the creator again to retry.
    EXPECT_FALSE(creator(cc));
}

// The menus run inside the title bar, through the `menus` callback it is given. The action they
// queue opens the guide within the first step, but too late for that frame's drawing: the first
// frame logs five entries, and the second logs six, with the guide between menus and status.
TEST(PlayerApp, FrameRunsTheSeamsInOrderAndTheModelsActions) {
    std::vector<std::string> order;
    WindowSeams seams;
    seams.title_bar = [&](gui::Ui& ui, const TitleBarInputs& inputs, AppModel&) {
        order.push_back("title");
        EXPECT_EQ(inputs.identity.display_name, "Tessaly");
        EXPECT_EQ(inputs.style.focus, gui::Color32::from_rgba_premultiplied(0xFD, 0xA9, 0x4A, 255));
        EXPECT_FALSE(inputs.labels.close.empty());
        EXPECT_TRUE(inputs.controls_shown);
        inputs.menus(ui);
        return false;
    };
    seams.menu_bar = [&](gui::Ui&, AppModel& model) {
        order.push_back("menus");
        model.queued_action = make_action(AppAction::OpenGuide);  // as a menu row queues its action
    };
    seams.guide = [&](gui::Ui&, const PlayerView&, AppModel&) { order.push_back("guide"); };
    seams.status_strip = [&](gui::Ui&, const PlayerView&, AppModel&) {
        order.push_back("status");
        return PlayerAction{};
    };
    seams.instrument_area = [&](gui::Ui&, const PlayerView&, AppModel&) {
        order.push_back("instrument");
        return PlayerAction{};
    };
    seams.edge_resize = [&](gui::Context&) { order.push_back("edges"); };
    Window w(std::move(seams));
    w.step();
    EXPECT_TRUE(w.app->model().guide_open);
    w.step();
    EXPECT_EQ(order, (std::vector<std::string>{"title", "menus", "status", "instrument", "edges", "title", "menus",
                                               "guide", "status", "instrument", "edges"}));
}

// The program's own seams: the title bar with its menus and close control, the guide, and the
// status strip whose retry reconnects in the frame it is pressed.
TEST(PlayerApp, ProgramSeamsDrawTheChromeAndServeItsChoices) {
    int areas = 0;
    // Starts from the program's own seams and replaces only the instrument area, whose counter
    // shows which frames drew it.
    WindowSeams seams = default_window_seams();
    seams.instrument_area = [&areas](gui::Ui&, const PlayerView&, AppModel&) {
        ++areas;
        return PlayerAction{};
    };
    Window w(std::move(seams), 1);
    AppModel& model = w.app->model();
    w.step();
    const gui::AccessibilityOutput& a11y = w.harness.a11y();
    ASSERT_NE(a11y.find(gui::Role::Label, "Tessaly"), nullptr);
    ASSERT_NE(a11y.find(gui::Role::Label, "Audio unavailable  \u00B7  Reconnect"), nullptr);

    // A menu row queues its action for the next dispatch: Help > Playing guide opens the guide.
    w.harness.click(*a11y.find(gui::Role::Button, "Help"));
    w.harness.click(*a11y.find(gui::Role::Button, "Playing guide"));
    w.step();
    EXPECT_TRUE(model.guide_open);
    w.step();
    EXPECT_NE(a11y.find(gui::Role::Label, "Compare takes"), nullptr);

    // Retry on the strip: the output restarts in the frame of the click, which draws no area.
    const gui::AccessNode* retry = a11y.find(gui::Role::Button, "Reconnect");
    ASSERT_NE(retry, nullptr);
    // The mouse is driven by hand because click() draws frames of its own, and the loop below has
    // to observe each frame to find the one that reconnects.
    w.harness.move(retry->rect.center().x, retry->rect.center().y);
    w.step();
    w.harness.press().release();
    int before = areas;
    for (int i = 0; i < 4 && w.starts.count < 2; ++i) {
        // Taken anew before each step, so after the loop it holds the count from just before the
        // reconnecting frame. The click may need more than one frame to register, hence up to four
        // tries.
        before = areas;
        w.step();
    }
    ASSERT_EQ(w.starts.count, 2);
    EXPECT_EQ(areas, before);
    EXPECT_TRUE(w.app->output_worker());
    EXPECT_FALSE(model.device_failed);
    w.step();
    EXPECT_EQ(areas, before + 1);

    // The close control ends the window after its frame.
    EXPECT_FALSE(w.frame.closing());
    w.harness.click(*a11y.find(gui::Role::Button, "Close"));
    EXPECT_TRUE(w.frame.closing());
}

// The insert panel as a script: what the frame loop hands it and when.
class FakePanel final : public InsertPanelHooks {
public:
    struct Commands final : InsertCommands {
        // Points to the panel's own log, so slot commands and panel calls share one ordered list.
        std::vector<std::string>* log;
        bool live() const override { return true; }
        bool idle() const override { return true; }
        InsertStatus open_editor(float) override {
            log->push_back("editor");
            return InsertStatus::Window;
        }
        InsertStatus start_load(const std::optional<std::filesystem::path>&) override { return InsertStatus::Ok; }
        void toggle_bypass() override { log->push_back("bypass"); }
        InsertStatus close(audio_out::OutputWorker*) override { return InsertStatus::Ok; }
        std::expected<std::optional<player::session::InsertState>, InsertStatus> state_snapshot() override {
            log->push_back("snapshot");
            player::session::InsertState amp;
            amp.uid = "0123456789abcdef0123456789abcdef";
            amp.name = "Amp";
            amp.vendor = "Morvek Software";
            return std::optional<player::session::InsertState>(amp);
        }
        std::expected<InsertFactory, InsertStatus> offline_renderer() override { return InsertFactory{}; }
    };

    std::vector<std::string> log;
    Commands slot;
    InsertView summary;

    // The pointer refers to this very object, so a FakePanel must not be copied or moved; the
    // tests keep it behind a unique_ptr.
    FakePanel() { slot.log = &log; }
    void clear_prepared() override { log.push_back("unprepared"); }
    void apply_request(const InsertRequest& request, audio_out::OutputWorker* output) override {
        log.push_back(std::string("request:") + (request.state ? "state" : "none") + (output ? "+output" : ""));
    }
    // Not logged, so the expected lists below leave out the servicing of the panel.
    InsertView service(float, audio_out::OutputWorker*) override { return summary; }
    InsertCommands& commands() override { return slot; }
    void set_status(InsertStatus status) override { log.push_back("status:" + std::to_string(int(status))); }
    void show_companion_editor(gui::Ui&) override { log.push_back("companion"); }
};

TEST(PlayerApp, PendingInsertRequestIsKeptWithoutAPanelAndHandedToOne) {
    Window w;
    AppModel& model = w.app->model();
    const InsertRequest saved{player::session::InsertState{}};
    model.pending_insert = saved;
    w.step();
    EXPECT_EQ(model.pending_insert, saved) << "no panel: the request waits";
    EXPECT_FALSE(model.insert);

    auto panel = std::make_unique<FakePanel>();
    // Taken before ownership passes to the app; it stays valid while the app keeps the panel.
    FakePanel& fake = *panel;
    w.app->set_insert_panel(std::move(panel));
    w.step();
    EXPECT_FALSE(model.pending_insert);
    EXPECT_TRUE(model.insert);
    // The kept request is handed over once, along with the running output. "companion" ends this
    // and the later lists because the companion editor is drawn after the action has been handled.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"request:state+output", "companion"}));

    // Insert commands and, with a summary, save go to the panel's slot; the status is stored.
    fake.log.clear();
    model.queued_action = make_action(AppAction::InsertCommand, {0});
    w.step();
    // The editor command returns Window, which is the 3 handed back to the panel.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"editor", "status:3", "companion"}));

    // A reconnect tells the panel that its stream is gone.
    fake.log.clear();
    model.queued_action = make_action(AppAction::Reconnect);
    w.step();
    // Reconnect is no insert command, yet its Ok, the 5, still goes to the panel. The prepared
    // mark is cleared before that.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"unprepared", "status:5", "companion"}));

    // The summary's words reach the status strip.
    fake.summary.busy = true;
    w.step();
    EXPECT_EQ(w.app->view().status_key, "vstFind");
}

// The window's one set of dialogs serves the model's file job and the insert commands; a save
// with an insert playing writes the insert's state through the model's job.
TEST(PlayerApp, SaveWithAnInsertRunsTheModelsJobWithTheInsertsState) {
    auto dialogs = std::make_shared<testing::ScriptedFileDialogs>();
    file_testing::ScratchDir scratch;
    const std::filesystem::path path = scratch.path / "take.vantle";
    dialogs->answer(std::optional<std::filesystem::path>(path));
    Window w({}, 0, dialogs);
    AppModel& model = w.app->model();
    // Compares the pointers: the model must hold the very object passed to the window, not dialogs
    // of its own.
    EXPECT_EQ(model.file_dialogs, dialogs);
    auto panel = std::make_unique<FakePanel>();
    FakePanel& fake = *panel;
    w.app->set_insert_panel(std::move(panel));
    // The engine bundle's arrival prepares the take again, and save is refused while it does.
    ASSERT_TRUE(w.step_until([&] { return !w.app->output_worker()->reply; }));
    ASSERT_TRUE(w.step_until([&] { return !app_model_busy(model) && model.insert.has_value(); }));

    fake.log.clear();
    model.queued_action = make_action(AppAction::SaveFile);
    w.step();
    // The state is taken from the slot within the frame of the action, before the job goes on in
    // later frames.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"snapshot", "status:5", "companion"}));
    ASSERT_TRUE(w.step_until([&] { return !file_job_running(model); }));
    EXPECT_EQ(model.notice, std::optional<std::string_view>("saved"));
    // Reads back the written file instead of looking at the model, so the name "Amp" has to have
    // travelled from the slot's snapshot through the job to the disk.
    auto saved = player::session::read_performance_file(file_testing::read_bytes(path), kAppChartPreset);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->insert);
    EXPECT_EQ(saved->insert->name, "Amp");

    model.queued_action = make_action(AppAction::InsertCommand, {2});
    w.step();
    // The dialog is asked on its own thread, so the call may arrive some frames after the command.
    // Finding both calls in one object's list shows that the save and the insert command share it.
    ASSERT_TRUE(w.step_until([&] { return dialogs->calls().size() == 2; }));
    EXPECT_EQ(dialogs->calls()[0].kind, "save");
    EXPECT_EQ(dialogs->calls()[1].kind, "folder");
}

}  // namespace
}  // namespace player_kit
