// The hosted-insert actions of the player window: the insert commands (editor, load a bundle
// the user picks, bypass, unload, the companion plug-in) and the save and WAV export that must
// first ask the insert for its state or the factory of an offline instance. Each ends in an insert status,
// whose notice the window shows (Ok: nothing to report).
//
//   SlotInsertCommands slot(panel_slot, role);
//   auto status = insert_action(InsertActionContext{slot, dialogs, ...}, action);
//   // every frame, for a bundle dialog still open:
//   status = poll_bundle_choice(pending, slot);
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

#include "audio_out/insert/insert_slot.hpp"
#include "audio_out/worker/output_worker.hpp"
#include "player/session/part_role.hpp"
#include "player/session/performance_file.hpp"
#include "player_kit/app/app_actions.hpp"
#include "player_kit/app/file_dialog.hpp"
#include "player_kit/file/take_export.hpp"
#include "support/channel.hpp"

namespace player_kit {

using audio_out::InsertStatus;

// What the insert actions ask of the insert slot.
class InsertCommands {
public:
    virtual ~InsertCommands() = default;
    virtual bool live() const = 0;  // a plug-in is loaded and playing
    virtual bool idle() const = 0;  // no load or search is running
    virtual InsertStatus open_editor(float display_scale) = 0;
    // None: the companion plug-in that comes with the product.
    virtual InsertStatus start_load(const std::optional<std::filesystem::path>& bundle) = 0;
    virtual void toggle_bypass() = 0;
    virtual InsertStatus close(audio_out::OutputWorker* output) = 0;
    virtual std::expected<std::optional<player::session::InsertState>, InsertStatus> state_snapshot() = 0;
    // Builds, once and on the export thread, a separate instance of the playing insert at the rate
    // it is given; empty when no insert plays.
    virtual std::expected<InsertFactory, InsertStatus> offline_renderer() = 0;
};

// The commands over the program's insert slot.
class SlotInsertCommands final : public InsertCommands {
public:
    SlotInsertCommands(audio_out::InsertSlot& slot, player::session::PartRole role) : slot_(slot), role_(role) {}
    bool live() const override;
    bool idle() const override;
    InsertStatus open_editor(float display_scale) override;
    InsertStatus start_load(const std::optional<std::filesystem::path>& bundle) override;
    void toggle_bypass() override;
    InsertStatus close(audio_out::OutputWorker* output) override;
    std::expected<std::optional<player::session::InsertState>, InsertStatus> state_snapshot() override;
    std::expected<InsertFactory, InsertStatus> offline_renderer() override;

private:
    audio_out::InsertSlot& slot_;
    player::session::PartRole role_;
};

// A bundle dialog in flight: it blocks its own thread, never the window's. Dropping it ends the
// dialog (as dismissed) and waits for the thread.
class BundleChoice {
public:
    BundleChoice(support::Receiver<FileDialogResult> answer, std::thread thread, std::stop_source stop);
    BundleChoice(BundleChoice&&) noexcept = default;
    BundleChoice& operator=(BundleChoice&&) = delete;
    ~BundleChoice();

    // The answer once the dialog has closed; a thread that ended without one answers dismissed.
    std::optional<FileDialogResult> poll();

private:
    support::Receiver<FileDialogResult> answer_;
    std::thread thread_;
    std::stop_source stop_;
};

// Save and WAV export with what the insert gave: its state (save) or the factory of an offline
// instance (export, empty when no insert plays).
using InsertFileStart = std::function<void(FileAction, std::optional<player::session::InsertState>, InsertFactory)>;

struct InsertActionContext {
    InsertCommands& slot;
    const std::shared_ptr<FileDialogs>& dialogs;
    std::string_view title;  // the dialog's title: the product's display name
    audio_out::OutputWorker* output = nullptr;
    float display_scale = 1.0f;
    std::optional<BundleChoice>& pending_choice;
    InsertFileStart start_file;
};

InsertStatus insert_action(InsertActionContext& context, const PlayerAction& action);

// Once per frame: a chosen bundle starts loading; Ok while the dialog is open, when it was
// dismissed, and when none is pending. A dialog that could not be shown is an Error.
InsertStatus poll_bundle_choice(std::optional<BundleChoice>& pending, InsertCommands& slot);

// The model's file job, started with what the insert gave.
InsertFileStart model_file_start(AppModel& model);

}  // namespace player_kit
