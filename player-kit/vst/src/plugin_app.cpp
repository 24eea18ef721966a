/*
 * Puts the app model behind the callbacks a plug-in instance and its editor use: opening a
 * renderer, saving and loading state, and drawing the editor. Work on the session starts with a
 * tick of the model, so results finished in the background are taken in first. Opening a renderer
 * and loading then succeed only if the newest revision is prepared within the settle timeout,
 * while saving can go on without that. create_plugin_app builds the model, hands its output and
 * follow objects to the handle and moves the model itself into the shared callbacks.
 */
#include "player_kit/vst/plugin_app.hpp"

#include <utility>

#include "dravo/fonts/fonts.hpp"
#include "player/session/document.hpp"
#include "player_kit/surface/setup.hpp"
#include "player_kit/vst/embedded_player.hpp"

namespace player_kit::vst {

namespace session = player::session;

namespace {

std::atomic<std::int64_t> live_apps{0};

class EmbeddedPlayerApp final : public PluginAppCallbacks {
public:
    EmbeddedPlayerApp(std::unique_ptr<AppModel> model, AppFontInstallers fonts, std::chrono::milliseconds settle)
        : model_(std::move(model)), fonts_(std::move(fonts)), settle_(settle) {
        live_apps.fetch_add(1);
    }
    ~EmbeddedPlayerApp() override { live_apps.fetch_sub(1); }

    AppModel& model() { return *model_; }

    std::optional<player::stream::RenderContext> open_renderer(std::uint32_t sample_rate) override {
        app_model_tick(*model_);
        // The engine is opened before the wait below; if the model does not settle in time, the
        // opened context is dropped and the caller gets nothing.
        auto context = session::open_audio_engine(model_->session, sample_rate);
        if (!context) return std::nullopt;
        if (!app_settled(*model_, settle_)) return std::nullopt;
        return std::move(*context);
    }

    std::optional<std::string> save_state() override {
        // The test below waits only when the model is busy, for at most settle_, and gives up only
        // if nothing was ever prepared.
        app_model_tick(*model_);
        // A score that is still being prepared does not stop the save: what is committed is
        // saved, unless the session never produced any score.
        if (app_model_busy(*model_) && !app_settled(*model_, settle_) && !model_->session.prepared)
            return std::nullopt;
        auto encoded = session::serialize_document(model_->document, kAppChartPreset);
        if (!encoded) return std::nullopt;
        return std::move(*encoded);
    }

    bool load_state(std::span<const std::uint8_t> bytes) override {
        // Parsing comes before the model is touched, so unreadable bytes leave the current
        // document as it was.
        auto loaded = session::parse_document(bytes, kAppChartPreset);
        if (!loaded) return false;
        app_model_tick(*model_);
        // An insert request without state: the plug-in hosts no insert, and the undo history
        // starts over with the loaded document.
        if (!open_document(*model_, *loaded, InsertRequest{}).has_value()) return false;
        if (!app_settled(*model_, settle_)) return false;
        // The level is not compared: automation or a tick may write it meanwhile, and the
        // commit stored the loaded one.
        const session::Document& now = model_->document;
        // Opening may succeed and the session still settle on something else, so the load counts
        // only if these fields match what was parsed.
        return now.version == loaded->version && now.role == loaded->role && now.alternate == loaded->alternate &&
               now.follow == loaded->follow && now.takes == loaded->takes;
    }

    void prepare_editor_frame(gui::Context& ctx, bool first, std::uint8_t theme_request) override {
        if (first) {
            install_app_theme(ctx, fonts_);
            // Gives the shared slot this context's repaint handle, which is why it is done once
            // per context and not in each frame.
            if (model_->repaint) install_repaint_notifier(*model_->repaint, ctx.repaint_handle());
        }
        // Values other than these two leave the model's own theme choice alone.
        if (theme_request == kThemeLight || theme_request == kThemeDark) model_->dark_theme = theme_request == kThemeDark;
        apply_theme_palette(ctx, model_->dark_theme);
    }

    EditorFrameResult run_editor_ui(gui::Ui& ui) override {
        // A full copy made before the tick, so changes that the tick commits are reported as well
        // as those made by drawing.
        const session::Document before = model_->document;
        // Read from the shared output, not from the document. If the output already holds 0.5 and
        // the document goes from 0.8 to 0.5, no level change is reported.
        const float level_before = model_->output->level.load(std::memory_order_relaxed);
        app_model_tick(*model_);
        draw_embedded_player(*model_, ui);
        const session::Document& now = model_->document;
        EditorFrameResult result;
        // The level is left out because it has its own flag and value in the result.
        result.document_changed =
            !(now.takes == before.takes) || now.alternate != before.alternate || now.follow != before.follow;
        result.level_changed = level_before != now.level;
        result.level = now.level;
        return result;
    }

private:
    std::unique_ptr<AppModel> model_;
    AppFontInstallers fonts_;
    std::chrono::milliseconds settle_;
};

}  // namespace

// Answers whether the newest revision is ready, waiting at most the timeout and only if the model
// is busy. The tick after the wait takes in the result before the status is read. With revision 7
// current and 6 prepared the answer is false, as it is when nothing was prepared yet.
bool app_settled(AppModel& model, std::chrono::milliseconds timeout) {
    if (app_model_busy(model) && !session::wait_for_session_result(model.session, timeout)) return false;
    app_model_tick(model);
    const session::SessionStatus status = session::session_status(model.session);
    return !status.pending && status.prepared_revision && *status.prepared_revision == status.revision;
}

std::optional<PluginAppHandle> create_plugin_app(const ProductIdentity& identity, PluginAppSeams seams) {
    auto repaint = std::make_shared<support::RepaintSlot>();
    auto model = new_app_model(identity, /*embedded=*/true, repaint, std::move(seams.model));
    if (!model) return std::nullopt;
    PluginAppHandle handle;
    // Output and follow must be read here, because the model is moved into the callbacks below and
    // the pointer is empty afterwards.
    handle.output = (*model)->output;
    handle.follow = (*model)->follow;
    // Starts at 0; the plug-in instance stores 1 here when processing stops.
    handle.reset = std::make_shared<std::atomic<std::uint8_t>>(0);
    handle.app = std::make_shared<SharedApp>();
    handle.app->callbacks =
        std::make_unique<EmbeddedPlayerApp>(std::move(*model), std::move(seams.fonts), seams.settle_timeout);
    return handle;
}

std::optional<PluginAppHandle> create_plugin_app(const ProductIdentity& identity) {
    PluginAppSeams seams;
    seams.fonts = {dravo::install_kit_fonts, dravo::install_studio_fonts};
    return create_plugin_app(identity, std::move(seams));
}

// Null if the callbacks are absent or of another class. The pointer is borrowed from the app and
// no lock is taken here, so the caller must keep the app alive and see to locking.
AppModel* plugin_app_model(SharedApp& app) {
    auto* embedded = dynamic_cast<EmbeddedPlayerApp*>(app.callbacks.get());
    return embedded ? &embedded->model() : nullptr;
}

std::int64_t live_plugin_app_count() noexcept { return live_apps.load(); }

}  // namespace player_kit::vst
