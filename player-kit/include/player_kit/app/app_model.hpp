// The player's model on the UI thread: the session with its worker, the committed document, the
// edited view of the active take, the undo history and the shared records the audio side reads.
// The committed document changes only once the engine has accepted an edit; the view is brought
// back in line with the session when it refuses one.
//
//   auto model = new_app_model(identity, /*embedded=*/false, repaint);
//   if (!model) fail(model.error());
//   app_model_tick(**model);            // once per frame
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "player/chart/chart_preset.hpp"
#include "player/session/document.hpp"
#include "player/session/session.hpp"
#include "player/stream/output_level_state.hpp"
#include "player_kit/app/edit_history.hpp"
#include "player_kit/app/file_dialog.hpp"
#include "player_kit/app/product_identity.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/file/take_export.hpp"
#include "support/repaint_slot.hpp"

namespace player_kit {

// The program's opening chart.
inline constexpr player::chart::ChartPreset kAppChartPreset = player::chart::kChartPreset;

// What opening a file or starting a new performance asks of the hosted insert: the saved insert
// to restore (none: unload). The insert itself belongs to the insert slot; the model only carries
// the request, and a save writes its state beside the document.
struct InsertRequest {
    std::optional<player::session::InsertState> state;
    bool operator==(const InsertRequest&) const = default;
};

struct PendingOpen {
    player::session::Document document;
    std::optional<InsertRequest> insert;  // none: undo or redo, which keep the history
};

struct AppModel {
    player::session::Session session;
    PartViewState view;
    player::session::Document document;
    EditHistory history;
    std::optional<PendingOpen> pending_open;
    std::optional<InsertRequest> pending_insert;
    // The insert panel's summary of this frame; none while the window has no insert panel.
    std::optional<InsertView> insert;
    PlayerAction pending_menu_choice;
    PlayerAction queued_action;
    ProductIdentity identity;
    std::shared_ptr<std::atomic<std::uint8_t>> follow;
    std::shared_ptr<player::stream::OutputLevelState> output;
    std::shared_ptr<support::RepaintSlot> repaint;
    std::optional<std::string_view> notice;  // a key of the application catalogue
    bool embedded = false;
    bool guide_open = false;
    bool gesture = false;
    bool dark_theme = true;
    bool play_when_ready = false;
    bool device_failed = false;
    std::shared_ptr<FileDialogs> file_dialogs;
    TakeExportSeams file_seams;
    // Last, so that it goes first: dropping the model stops and joins a running file job.
    std::optional<TakeExportHandle> file_job;
};

// Seams for tests: the session's worker seams (fake takes, latches), the file dialogs (zenity
// when none is given) and the file job's start.
struct AppModelSeams {
    player::session::SessionSeams session;
    std::shared_ptr<FileDialogs> file_dialogs;
    TakeExportSeams file_job;
};

std::expected<std::unique_ptr<AppModel>, std::string> new_app_model(const ProductIdentity& identity, bool embedded,
                                                                    std::shared_ptr<support::RepaintSlot> repaint,
                                                                    AppModelSeams seams = {});

void app_model_tick(AppModel& model);
void submit_view_settings(AppModel& model);
void set_view_settings(AppModel& model, player::session::Settings settings);
std::expected<void, std::string> open_document(AppModel& model, player::session::Document document,
                                               std::optional<InsertRequest> insert);
void commit_document(AppModel& model, player::session::Document document, std::optional<InsertRequest> insert);

// True while an edit is in flight in the session.
inline bool app_model_busy(const AppModel& model) { return model.session.pending; }

}  // namespace player_kit
