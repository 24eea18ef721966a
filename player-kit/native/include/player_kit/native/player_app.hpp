// The standalone program's application object: the one App the native shell drives for the life
// of the window. It owns the model, the insert panel, the output worker (the only owner of the
// audio stream) and the product mark; nothing in it blocks, every worker is polled once a frame.
//
//   auto ok = gui::sdl::run_native("Tessaly", options, app_creator(std::move(app_options)));
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_out/worker/output_worker.hpp"
#include "gui/sdl/shell.hpp"
#include "gui/texture.hpp"
#include "player/session/part_role.hpp"
#include "player/stream/output_level_state.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/file_dialog.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/native/insert_action.hpp"
#include "player_kit/native/insert_panel.hpp"
#include "player_kit/native/view_trace.hpp"
#include "player_kit/native/window_seams.hpp"
#include "support/repaint_slot.hpp"

namespace player_kit {

// Starts the output worker for the part's role; the error is the system's text.
using OutputStarter = std::function<std::expected<audio_out::OutputWorker, std::string>(
    player::session::PartRole, std::shared_ptr<player::stream::OutputLevelState>, std::shared_ptr<support::RepaintSlot>)>;

// The program's: the default SDL output device.
OutputStarter sdl_output_starter();

struct PlayerAppOptions {
    ProductIdentity identity;
    std::vector<std::uint8_t> product_mark_png;
    WindowSeams seams = default_window_seams();
    OutputStarter start_output;              // empty: the SDL device
    // The file actions' and the insert commands' dialogs (one set for both); null: the model's,
    // zenity unless `model_seams` names others.
    std::shared_ptr<FileDialogs> dialogs;
    // Told the window's X11 id (0 off X11) when the app is created: the program opens its zenity
    // dialogs modal over it.
    std::function<void(std::uint64_t x11_window)> window_created;
    // Empty: the window has no insert panel.
    std::function<std::unique_ptr<InsertPanelHooks>(const ProductIdentity&, std::shared_ptr<support::RepaintSlot>)>
        new_insert_panel;
    AppModelSeams model_seams;
    // One line per drawn frame; empty: the environment's choice (TESSALY_TRACE=view).
    ViewTraceSink trace_view;
};

class PlayerApp final : public gui::sdl::App {
public:
    PlayerApp(PlayerAppOptions options, std::unique_ptr<AppModel> model, std::shared_ptr<support::RepaintSlot> repaint,
              std::optional<gui::TextureHandle> product_mark);
    ~PlayerApp() override;

    void logic(gui::Context& ctx, gui::sdl::Frame& frame) override;
    void ui(gui::Ui& root, gui::sdl::Frame& frame) override;
    double auto_save_interval() const override { return 30.0; }
    std::array<float, 4> clear_color(const gui::Visuals& visuals) const override;
    bool persist_ui_memory() const override { return true; }

    // Drops the running worker (and so its stream) before starting the next one.
    void restart_output_worker();

    AppModel& model() { return *model_; }
    // The view the panels drew from in the last frame.
    const PlayerView& view() const { return view_; }
    const std::optional<audio_out::OutputWorker>& output_worker() const { return output_; }
    const std::optional<gui::TextureHandle>& product_mark() const { return product_mark_; }
    InsertPanelHooks* insert_panel() { return insert_panel_.get(); }
    void set_insert_panel(std::unique_ptr<InsertPanelHooks> panel) { insert_panel_ = std::move(panel); }

private:
    ActionFrame action_frame(gui::Context& ctx);
    TitleBarInputs title_bar_inputs(gui::Context& ctx);
    PlayerAction menus_ui(gui::Ui& root, const ActionFrame& frame);
    void run_insert_action(gui::Context& ctx, const PlayerAction& action);
    void output_failed();
    audio_out::OutputWorker* output_ptr() { return output_ ? &*output_ : nullptr; }

    PlayerAppOptions options_;
    std::shared_ptr<support::RepaintSlot> repaint_;
    PlayerView view_;
    // Members go in reverse order: the model first, then the insert panel, the output worker and
    // the product mark last.
    std::optional<gui::TextureHandle> product_mark_;
    std::optional<audio_out::OutputWorker> output_;
    std::optional<BundleChoice> bundle_choice_;
    std::unique_ptr<InsertPanelHooks> insert_panel_;
    std::unique_ptr<AppModel> model_;
};

// The creator's steps: theme, repaint notifier, model, product mark, insert panel, output.
std::expected<std::unique_ptr<PlayerApp>, std::string> new_player_app(gui::Context& ctx, PlayerAppOptions options);

// The shell's one-shot creator, owning the options.
gui::sdl::AppCreator app_creator(PlayerAppOptions options);

// (12, 12, 12) at alpha 180, premultiplied: the window's clear colour in either theme.
std::array<float, 4> app_clear_color();

}  // namespace player_kit
