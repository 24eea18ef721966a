// The player application inside the plug-in: the application model in embedded mode behind a
// five-operation interface, guarded by one mutex, and the three shared words the audio thread
// reads without that mutex (output status, follow, reset).
//
//   auto handle = create_plugin_app(identity);            // none: the session cannot start
//   if (auto app = handle->app->mutex.lock()) {
//       auto renderer = handle->app->callbacks->open_renderer(48000);   // waits for the worker
//   }
//
// Operations 0 to 2 settle the session first and may block their caller for up to 20 seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "gui/context.hpp"
#include "gui/ui.hpp"
#include "player/stream/engine_bundle.hpp"
#include "player/stream/output_level_state.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/theme/palettes.hpp"
#include "support/poisonable_mutex.hpp"

namespace player_kit::vst {

// How long a state or renderer operation waits for the session worker's result.
inline constexpr std::chrono::milliseconds kSettleTimeout{20'000};

// The theme request of prepare_editor_frame.
inline constexpr std::uint8_t kThemeLight = 0;
inline constexpr std::uint8_t kThemeDark = 1;
inline constexpr std::uint8_t kThemeKeep = 2;

struct EditorFrameResult {
    bool document_changed = false;
    bool level_changed = false;
    float level = 0.0f;
    bool operator==(const EditorFrameResult&) const = default;
};

// Every operation is called with the shared app's mutex held.
class PluginAppCallbacks {
public:
    virtual ~PluginAppCallbacks() = default;

    virtual std::optional<player::stream::RenderContext> open_renderer(std::uint32_t sample_rate) = 0;
    virtual std::optional<std::string> save_state() = 0;
    virtual bool load_state(std::span<const std::uint8_t> bytes) = 0;
    virtual void prepare_editor_frame(gui::Context& ctx, bool first, std::uint8_t theme_request) = 0;
    virtual EditorFrameResult run_editor_ui(gui::Ui& ui) = 0;
};

struct SharedApp {
    support::PoisonableMutex mutex;
    std::unique_ptr<PluginAppCallbacks> callbacks;
};

struct PluginAppHandle {
    std::shared_ptr<SharedApp> app;
    std::shared_ptr<player::stream::OutputLevelState> output;
    std::shared_ptr<std::atomic<std::uint8_t>> follow;
    std::shared_ptr<std::atomic<std::uint8_t>> reset;
};

// The callback a factory calls for every new instance; none when the application cannot be built.
using CreatePluginApp = std::function<std::optional<PluginAppHandle>()>;

struct PluginAppSeams {
    AppModelSeams model;
    // The kit and studio fonts of a new editor context; tests leave them out.
    AppFontInstallers fonts;
    std::chrono::milliseconds settle_timeout = kSettleTimeout;
};

// The plug-in's application: the model for `identity` in embedded mode with its own repaint slot.
std::optional<PluginAppHandle> create_plugin_app(const ProductIdentity& identity, PluginAppSeams seams);
// With the kit's own fonts.
std::optional<PluginAppHandle> create_plugin_app(const ProductIdentity& identity);

// Waits (at most `timeout`) for an edit in flight, folds the result in, and reports whether the
// session has a score for its latest edit.
bool app_settled(AppModel& model, std::chrono::milliseconds timeout = kSettleTimeout);

// The model behind a handle built by create_plugin_app; null for any other application (tests).
AppModel* plugin_app_model(SharedApp& app);

// Live application models in the process, for leak checks.
std::int64_t live_plugin_app_count() noexcept;

}  // namespace player_kit::vst
