/*
 * Runs the player window: it supplies the default window parts, keeps the audio output worker
 * going, and turns what the user does into model changes. new_player_app makes the model and the
 * optional insert panel, then starts the output. After that, logic polls the worker and ticks the
 * model, while ui draws the window and carries out the action a pass yields. Both share one
 * AppModel, and a failed output is recorded there as device_failed instead of stopping the app.
 * The window parts are replaceable functions; an unset one is skipped or given a fallback.
 */
#include "player_kit/native/player_app.hpp"

#include <utility>

#include "audio_out/device/backend.hpp"
#include "dravo/fonts/fonts.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/images/print.hpp"
#include "dravo/shell/window_edges.hpp"
#include "gui/color.hpp"
#include "gui/interaction.hpp"
#include "player_kit/chrome/guide.hpp"
#include "player_kit/chrome/status_strip.hpp"
#include "player_kit/chrome/title_bar.hpp"
#include "player_kit/menus/menu_bar.hpp"
#include "player_kit/panel/player_panel.hpp"
#include "player_kit/surface/setup.hpp"
#include "player_kit/theme/palettes.hpp"

namespace player_kit {

// Each call of the returned starter asks for a backend of its own, so a restart doesn't pass on
// the one given to the worker it replaces.
OutputStarter sdl_output_starter() {
    return [](player::session::PartRole role, std::shared_ptr<player::stream::OutputLevelState> level,
              std::shared_ptr<support::RepaintSlot> repaint) {
        return audio_out::start_output_worker(audio_out::new_sdl_backend(), role, std::move(level), std::move(repaint));
    };
}

// The palette, language and companion window seams stay unset here. action_frame supplies
// fallbacks for the first two, and ui skips the third while it is empty.
WindowSeams default_window_seams() {
    WindowSeams seams;
    seams.install_app_theme = [](gui::Context& ctx) {
        install_app_theme(ctx, {dravo::install_kit_fonts, dravo::install_studio_fonts});
    };
    seams.title_bar = show_title_bar;
    seams.menu_bar = show_transport_menu;
    seams.guide = [](gui::Ui& ui, const PlayerView&, AppModel& model) { show_guide_window(ui, model); };
    // The window draws the instrument area itself, after the strip, unless the strip offered retry.
    seams.status_strip = [](gui::Ui& ui, const PlayerView& view, AppModel& model) {
        return status_offer_action(show_status_strip(ui, view, model.view, {}));
    };
    seams.instrument_area = [](gui::Ui& ui, const PlayerView& view, AppModel& model) {
        return show_instrument_area(ui, view, model.view);
    };
    seams.edge_resize = dravo::handle_window_resize_edges;
    return seams;
}

// Dividing by 255 brings the channels into the range 0 to 1; the alpha of 180 comes out at about
// 0.71, so the clear colour is not opaque.
std::array<float, 4> app_clear_color() {
    const gui::Color32 c = gui::Color32::from_unmultiplied(12, 12, 12, 180);
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// The model must not be null, since the body reads it when no dialogs were given. An empty
// start_output is filled in here, which lets restart_output_worker call it without a test.
PlayerApp::PlayerApp(PlayerAppOptions options, std::unique_ptr<AppModel> model,
                     std::shared_ptr<support::RepaintSlot> repaint, std::optional<gui::TextureHandle> product_mark)
    : options_(std::move(options)),
      repaint_(std::move(repaint)),
      product_mark_(std::move(product_mark)),
      model_(std::move(model)) {
    if (!options_.start_output) options_.start_output = sdl_output_starter();
    if (!options_.dialogs) options_.dialogs = model_->file_dialogs;
}

// The members' order does the dropping; a dialog still open is ended before the model goes.
PlayerApp::~PlayerApp() = default;

std::array<float, 4> PlayerApp::clear_color(const gui::Visuals&) const { return app_clear_color(); }

// Puts the model into its state without a device. A play still waiting for readiness is dropped
// too, so it isn't left pending for a later reconnect.
void PlayerApp::output_failed() {
    model_->device_failed = true;
    model_->output->live = 0;
    model_->play_when_ready = false;
}

// Serves the first start as well as a reconnect. On failure output_ stays empty, so logic has
// nothing to poll and the app runs on without a worker until the next Reconnect. device_failed is
// cleared only once a new worker is in place.
void PlayerApp::restart_output_worker() {
    if (insert_panel_) insert_panel_->clear_prepared();
    // At most one stream: the old worker stops its stream before the next one is asked for.
    output_.reset();
    auto started = options_.start_output(kAppChartPreset.role, model_->output, repaint_);
    if (!started) {
        output_failed();
        return;
    }
    output_.emplace(std::move(*started));
    model_->device_failed = false;
}

void PlayerApp::logic(gui::Context& ctx, gui::sdl::Frame&) {
    if (output_) {
        // A true result ends the worker's use. It is dropped at once, so the next pass doesn't
        // poll it again.
        if (audio_out::poll_output_worker(*output_, model_->session)) {
            output_.reset();
            output_failed();
        }
    }
    app_model_tick(*model_);
    if (insert_panel_) {
        // The exchange empties the slot as it takes the request, so a request is applied once
        // although this runs on every pass. It comes before service, whose result goes into the
        // model.
        if (auto request = std::exchange(model_->pending_insert, std::nullopt))
            insert_panel_->apply_request(*request, output_ptr());
        model_->insert = insert_panel_->service(ctx.input().pixels_per_point, output_ptr());
        // An Ok poll is not passed on, so the panel's earlier status isn't overwritten on every
        // pass.
        if (auto status = poll_bundle_choice(bundle_choice_, insert_panel_->commands()); status != InsertStatus::Ok)
            insert_panel_->set_status(status);
    }
}

// The two fallback functions hold ctx by reference, so the frame must not outlive ctx. ui makes a
// new one for each pass.
ActionFrame PlayerApp::action_frame(gui::Context& ctx) {
    const WindowSeams& seams = options_.seams;
    ActionFrame frame;
    frame.gesture_held = ctx.interaction().pointer().any_down();
    frame.dark_mode = ctx.style()->visuals.dark_mode;
    frame.apply_theme_palette = seams.apply_theme_palette
                                    ? seams.apply_theme_palette
                                    : std::function<void(bool)>([&ctx](bool dark) { apply_theme_palette(ctx, dark); });
    frame.store_language_selection =
        seams.store_language_selection
            ? seams.store_language_selection
            : std::function<void(std::uint8_t)>([&ctx](std::uint8_t language) {
                  // The language arrives as a plain byte, so a value at or past kLanguageCount is
                  // ignored before the cast to the enum.
                  if (language < dravo::kLanguageCount)
                      dravo::store_language_selection(ctx, static_cast<dravo::Language>(language));
              });
    return frame;
}

// The view is built once per pass and kept in view_, where ui later finds it for the trace. It is
// built before the action is dispatched, so it doesn't follow what the action changes.
PlayerAction PlayerApp::menus_ui(gui::Ui& root, const ActionFrame& frame) {
    const WindowSeams& seams = options_.seams;
    gui::Context& ctx = root.ctx();
    view_ = build_player_view(*model_, player_view_inputs(ctx, *model_));
    // The guide draws in root and not in the panels child below, so disabling the panels leaves
    // the guide usable.
    if (model_->guide_open && seams.guide) seams.guide(root, view_, *model_);
    // Until an opened file is confirmed by the engine, the panels show but take no input.
    gui::Ui panels = root.child(root.available_rect(), "player");
    if (model_->pending_open) panels.set_enabled(false);
    PlayerAction offered;
    if (seams.status_strip) offered = seams.status_strip(panels, view_, *model_);
    // A retry offered by the strip keeps the instrument area from being drawn in this pass.
    // Otherwise the area's action replaces the strip's, unless the area offers none.
    if (offered.code() != AppAction::Reconnect && seams.instrument_area)
        if (PlayerAction area = seams.instrument_area(panels, view_, *model_); !area.none()) offered = area;
    return dispatch_frame_action(*model_, frame, true, ctx.input().will_discard(), offered);
}

// Needs an insert panel, which ui checks before the call. The repaint is requested because the
// panels were drawn before the action ran.
void PlayerApp::run_insert_action(gui::Context& ctx, const PlayerAction& action) {
    InsertActionContext context{insert_panel_->commands(),
                                options_.dialogs,
                                options_.identity.display_name,
                                output_ptr(),
                                ctx.input().pixels_per_point,
                                bundle_choice_,
                                model_file_start(*model_)};
    insert_panel_->set_status(insert_action(context, action));
    ctx.request_repaint();
}

TitleBarInputs PlayerApp::title_bar_inputs(gui::Context& ctx) {
    std::optional<gui::TextureId> mark;
    if (product_mark_) mark = product_mark_->id();
    TitleBarInputs inputs = standalone_title_bar_inputs(ctx, options_.identity, mark);
    const std::uint32_t rgb = options_.identity.accent_rgb;
    // accent_rgb keeps red in its lowest byte: 0x332211 gives red 0x11, green 0x22 and blue 0x33.
    // With full alpha the premultiplied colour equals the plain one.
    inputs.style.focus = gui::Color32::from_rgba_premultiplied(static_cast<std::uint8_t>(rgb & 0xFF),
                                                               static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                                                               static_cast<std::uint8_t>((rgb >> 16) & 0xFF), 255);
    // The callback reads this app when the menus are drawn, so the inputs must not outlive it.
    inputs.menus = [this](gui::Ui& row) {
        if (options_.seams.menu_bar) options_.seams.menu_bar(row, *model_);
    };
    return inputs;
}

// The order matters: the title bar or menu bar is drawn before menus_ui asks for the rectangle
// still available, and the action runs after the panels. The companion editor follows the action,
// so it is shown with the insert as the action left it.
void PlayerApp::ui(gui::Ui& root, gui::sdl::Frame& shell_frame) {
    gui::Context& ctx = root.ctx();
    const WindowSeams& seams = options_.seams;
    const ActionFrame frame = action_frame(ctx);
    if (seams.title_bar) {
        // A true result asks for the window to close. The title bar gets the menus through its
        // inputs, so the separate menu bar is drawn only when there is no title bar.
        if (seams.title_bar(root, title_bar_inputs(ctx), *model_)) shell_frame.close();
    } else if (seams.menu_bar) {
        seams.menu_bar(root, *model_);
    }
    const PlayerAction action = menus_ui(root, frame);
    if (!action.none()) {
        // The restart comes first, so the insert action below, which receives the same action,
        // runs against the restarted output.
        if (action.code() == AppAction::Reconnect) restart_output_worker();
        if (insert_panel_) run_insert_action(ctx, action);
    }
    if (seams.edge_resize) seams.edge_resize(ctx);
    if (insert_panel_) {
        insert_panel_->show_companion_editor(root);
        if (seams.companion_window) seams.companion_window(ctx);
    }
    // A pass the toolkit throws away is not a frame anyone sees.
    if (options_.trace_view && !ctx.input().will_discard())
        options_.trace_view(format_view_trace(build_window_trace(ctx, *model_, view_)));
}

// A model that can't be made is returned as an error. An output that doesn't start is not: the
// caller still gets an app, with device_failed set.
std::expected<std::unique_ptr<PlayerApp>, std::string> new_player_app(gui::Context& ctx, PlayerAppOptions options) {
    if (options.seams.install_app_theme) options.seams.install_app_theme(ctx);
    auto repaint = std::make_shared<support::RepaintSlot>();
    install_repaint_notifier(*repaint, ctx.repaint_handle());
    // One set of dialogs for the file actions and the insert commands.
    if (!options.model_seams.file_dialogs) options.model_seams.file_dialogs = options.dialogs;
    if (!options.trace_view) options.trace_view = view_trace_sink_from_environment();
    auto model = new_app_model(options.identity, false, repaint, options.model_seams);
    if (!model) return std::unexpected(model.error());
    auto mark = dravo::load_product_mark(ctx, options.identity.display_name, options.product_mark_png);
    // Copied out because options is moved into the app on the next line, while the panel needs the
    // finished app's model.
    auto make_panel = options.new_insert_panel;
    auto app = std::make_unique<PlayerApp>(std::move(options), std::move(*model), repaint, std::move(mark));
    if (make_panel) app->set_insert_panel(make_panel(app->model().identity, repaint));
    app->restart_output_worker();
    return app;
}

// Copies of the returned creator share one set of options, which the first call moves out. A later
// call, even through a copy, gets the error. The options are spent even if making the app then
// fails.
gui::sdl::AppCreator app_creator(PlayerAppOptions options) {
    auto owned = std::make_shared<std::optional<PlayerAppOptions>>(std::move(options));
    return [owned](gui::sdl::CreationContext& cc) -> std::expected<std::unique_ptr<gui::sdl::App>, std::string> {
        if (!*owned) return std::unexpected(std::string("the player window was already created"));
        PlayerAppOptions taken = std::move(**owned);
        owned->reset();
        if (taken.window_created) taken.window_created(cc.x11_window);
        auto app = new_player_app(cc.ctx, std::move(taken));
        if (!app) return std::unexpected(app.error());
        return std::unique_ptr<gui::sdl::App>(std::move(*app));
    };
}

}  // namespace player_kit
