// The window chrome in the real shell, for the window tests: the title bar (with the menus) and
// the status strip over a model on a real session. Every action the frame chose is printed as
// "action <code>" on its own line, and the window's maximized state as "maximized 0|1" when it
// changes.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "dravo/fonts/fonts.hpp"
#include "dravo/shell/window_edges.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/sdl/shell.hpp"
#include "player_kit/app/player_view.hpp"
#include "player_kit/chrome/status_strip.hpp"
#include "player_kit/chrome/title_bar.hpp"

namespace {

using namespace player_kit;

class ChromeWindow final : public gui::sdl::App {
public:
    ChromeWindow(gui::Context& ctx, std::unique_ptr<AppModel> model) : model_(std::move(model)) {
        dravo::install_kit_fonts(ctx);
        dravo::apply_theme(dravo::dark_theme(), ctx, true);
    }
    void ui(gui::Ui& root, gui::sdl::Frame& frame) override {
        gui::Context& ctx = root.ctx();
        app_model_tick(*model_);
        if (show_title_bar(root, standalone_title_bar_inputs(ctx, model_->identity, std::nullopt), *model_))
            frame.close();
        const PlayerView view = build_player_view(*model_, player_view_inputs(ctx, *model_));
        const StatusStripResult strip = show_status_strip(root, view, model_->view);
        PlayerAction chosen = std::exchange(model_->queued_action, PlayerAction{});
        if (chosen.none()) chosen = status_offer_action(strip);
        if (!chosen.none()) std::printf("action %d\n", int(chosen.tag));
        const bool maximized = dravo::viewport_is_maximized(ctx);
        if (maximized != maximized_) std::printf("maximized %d\n", maximized ? 1 : 0);
        maximized_ = maximized;
        std::fflush(stdout);
        dravo::handle_window_resize_edges(ctx);
    }
    bool persist_ui_memory() const override { return false; }

private:
    std::unique_ptr<AppModel> model_;
    std::optional<bool> maximized_;
};

}  // namespace

int main() {
    gui::sdl::WindowOptions window;
    window.title = "Tessaly";
    window.app_id = "com.morveksoftware.tessaly";
    auto ran = gui::sdl::run_native("Tessaly", window, [](gui::sdl::CreationContext& cc) {
        auto model = new_app_model({"Tessaly", "TS-01", 0x4AA9FD}, false, nullptr);
        if (!model) return std::expected<std::unique_ptr<gui::sdl::App>, std::string>(std::unexpected(model.error()));
        return std::expected<std::unique_ptr<gui::sdl::App>, std::string>(
            std::make_unique<ChromeWindow>(cc.ctx, std::move(*model)));
    });
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().message.c_str());
        return 1;
    }
    return 0;
}
