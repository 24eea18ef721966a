// The insert panel: the standalone program's one hosted VST3 insert, kept by the application
// object and serviced once per frame. The service prepares the insert for each new output stream
// once, polls the slot, turns its status codes into notice keys of the application catalogue and
// returns the frame's summary for the menus and the status word.
//
//   InsertPanel panel = new_insert_panel("Tessaly", host, repaint);
//   audio_out::WorkerInsertOutput output(worker);
//   model.insert = service_insert_panel(panel, &output, display_scale);   // every frame
//   restart_insert_stream(panel);                                         // after a reconnect
//
// The window drives it through `InsertPanelHooks` (`new_insert_panel_hooks`).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio_out/insert/insert_slot.hpp"
#include "audio_out/worker/output_worker.hpp"
#include "gui/context.hpp"
#include "player/session/performance_file.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/app/records.hpp"
#include "player_kit/native/companion_editor.hpp"
#include "player_kit/native/insert_action.hpp"
#include "support/repaint_slot.hpp"

namespace player_kit {

// What the panel asks of the insert slot; the program's is the audio-out insert slot, tests
// script their own (without an editor unless they give one).
class InsertPanelSlot : public CompanionEditorHost {
public:
    virtual ~InsertPanelSlot() = default;
    virtual audio_out::InsertStatus prepare(audio_out::InsertOutput& output) = 0;
    virtual audio_out::InsertStatus poll(audio_out::InsertOutput* output, float display_scale) = 0;
    // The loaded plug-in's shared failure flag, exchanged with 0 (false when nothing is loaded).
    virtual bool take_failure() = 0;
    virtual audio_out::InsertStatus apply_state(player::session::PartRole role,
                                                const std::optional<player::session::InsertState>& state,
                                                audio_out::InsertOutput* output) = 0;
    // The slot's texts and flags as they stand; the notice is the panel's.
    virtual InsertView summary() const = 0;
    // The audio-out slot behind this one, for the insert commands; none in tests.
    virtual audio_out::InsertSlot* insert_slot() { return nullptr; }
    CompanionInsert companion_insert() override { return {}; }
    void close_insert_editors() override {}
};

std::unique_ptr<InsertPanelSlot> wrap_insert_slot(audio_out::InsertSlot slot);

struct InsertPanel {
    CompanionEditorWindow editor;
    std::unique_ptr<InsertPanelSlot> slot;
    std::string display_name;
    std::optional<std::string_view> notice;  // a key of the application catalogue
    bool prepared_for_stream = false;
};

// The one table from an insert status code to its notice key: 0 "vstMissing", 1
// "vstIncompatible", 2 "vstError", 3 "vstWindow", 4 "device"; 5 (and any other code) none.
std::optional<std::string_view> insert_notice_key(audio_out::InsertStatus status);

InsertPanel new_insert_panel(std::string display_name, std::shared_ptr<audio_out::InsertHost> host,
                             std::shared_ptr<support::RepaintSlot> repaint);
InsertPanel new_insert_panel(std::string display_name, std::unique_ptr<InsertPanelSlot> slot);

// Once per frame; `output` is the running output worker's stream, or none.
InsertView service_insert_panel(InsertPanel& panel, audio_out::InsertOutput* output, float display_scale);

// Applies an opened file's insert state; its status replaces the notice (Ok clears it).
void apply_insert_panel_state(InsertPanel& panel, player::session::PartRole role,
                              const std::optional<player::session::InsertState>& state,
                              audio_out::InsertOutput* output);

// The output worker was restarted: the next service prepares the insert for the new stream.
void restart_insert_stream(InsertPanel& panel);

// An insert command's status becomes the panel's notice (Ok clears it).
void set_insert_panel_status(InsertPanel& panel, audio_out::InsertStatus status);

// The insert panel as the frame loop drives it.
class InsertPanelHooks {
public:
    virtual ~InsertPanelHooks() = default;
    // The stream changed: the insert is prepared again for the next one.
    virtual void clear_prepared() = 0;
    // A committed document asked for its insert.
    virtual void apply_request(const InsertRequest& request, audio_out::OutputWorker* output) = 0;
    // Prepares, polls and updates the notice; the summary the menus and the status word read.
    virtual InsertView service(float display_scale, audio_out::OutputWorker* output) = 0;
    virtual InsertCommands& commands() = 0;
    virtual void set_status(audio_out::InsertStatus status) = 0;
    virtual void show_companion_editor(gui::Ui& ui) = 0;
};

// The window's hooks over `panel`. The insert commands go to `commands`, or, when none are
// given, to the audio-out slot behind the panel (a panel without one needs commands).
std::unique_ptr<InsertPanelHooks> new_insert_panel_hooks(InsertPanel panel,
                                                         std::unique_ptr<InsertCommands> commands = nullptr);

// A slot text as the menus and cards may show it: malformed bytes become U+FFFD, and a text
// longer than 64 characters is cut there with an ellipsis.
std::string shown_insert_text(std::string_view text);

}  // namespace player_kit
