/*
 * Keeps one insert slot running from frame to frame and turns its condition into what the panel
 * shows. service_insert_panel is the regular entry: it prepares the slot once per output stream,
 * polls it, then builds an InsertView with cleaned texts and the current notice. InsertPanelSlot
 * hides the real slot behind an interface, with AudioOutSlot as the wrapper used here. PanelHooks
 * owns a panel together with its commands and wraps the output worker for the length of each call
 * that needs it.
 */
#include "player_kit/native/insert_panel.hpp"

#include <array>
#include <utility>

#include "support/internal_error.hpp"
#include "support/unicode_text.hpp"

namespace player_kit {
namespace {

using audio_out::InsertStatus;

constexpr std::size_t kShownInsertChars = 64;

class AudioOutSlot final : public InsertPanelSlot {
public:
    explicit AudioOutSlot(audio_out::InsertSlot slot) : slot_(std::move(slot)) {}
    // Runs before slot_ is destroyed, so the editors are closed while the insert they belong to
    // still exists.
    ~AudioOutSlot() override { audio_out::close_insert_editors(slot_); }

    InsertStatus prepare(audio_out::InsertOutput& output) override {
        return audio_out::prepare_insert_processing(slot_, output);
    }
    InsertStatus poll(audio_out::InsertOutput* output, float display_scale) override {
        return audio_out::poll_insert_slot(slot_, output, display_scale);
    }
    // The live test comes first, so no failure is taken from a slot without an insert.
    bool take_failure() override { return slot_.live && audio_out::take_insert_failure(slot_); }
    InsertStatus apply_state(player::session::PartRole role, const std::optional<player::session::InsertState>& state,
                             audio_out::InsertOutput* output) override {
        return audio_out::apply_insert_state(slot_, role, state, output);
    }
    InsertView summary() const override {
        InsertView v;
        if (slot_.live) {
            if (slot_.live->instance) v.name = shown_insert_text(slot_.live->instance->descriptor().name);
            if (slot_.live->active_preset_name) v.display = shown_insert_text(*slot_.live->active_preset_name);
            v.bypassed = slot_.live->flags && slot_.live->flags->bypass.load() != 0;
        }
        // Independent of the live insert: a saved state still held by the slot is reported by name
        // even when nothing is loaded.
        if (slot_.saved_state) v.problem = shown_insert_text(slot_.saved_state->name);
        v.busy = slot_.load.has_value();
        return v;
    }
    // Points into this object, so it is valid only as long as the wrapper is.
    audio_out::InsertSlot* insert_slot() override { return &slot_; }
    CompanionInsert companion_insert() override {
        CompanionInsert insert;
        if (!slot_.live) return insert;
        insert.loaded = true;
        // The plug-in's own bytes become a window title: cleaned and cut as the menus show them.
        if (slot_.live->instance) insert.name = shown_insert_text(slot_.live->instance->descriptor().name);
        // A borrowed pointer, null while no embedded editor is open; show_companion_editor tests
        // for that and uses the serial to notice a newly opened one.
        insert.editor = slot_.live->embedded.get();
        insert.editor_serial = slot_.embedded_opened;
        return insert;
    }
    void close_insert_editors() override { audio_out::close_insert_editors(slot_); }

private:
    audio_out::InsertSlot slot_;
};

// With ok_clears false an Ok leaves the notice alone. The poll in service_insert_panel relies on
// this: its usual Ok would otherwise wipe out an error message on the next frame.
void store_notice(InsertPanel& panel, InsertStatus status, bool ok_clears) {
    if (status == InsertStatus::Ok && !ok_clears) return;
    panel.notice = insert_notice_key(status);
}

}  // namespace

// The status number is the index, so the order of the keys has to follow the enum. A number of 5
// or more gives no key, which is how store_notice clears a notice; for Ok to clear one, its number
// must lie outside the table.
std::optional<std::string_view> insert_notice_key(InsertStatus status) {
    static constexpr std::array<std::string_view, 5> kKeys = {"vstMissing", "vstIncompatible", "vstError", "vstWindow",
                                                              "device"};
    const auto code = static_cast<std::size_t>(status);
    if (code < kKeys.size()) return kKeys[code];
    return std::nullopt;
}

std::unique_ptr<InsertPanelSlot> wrap_insert_slot(audio_out::InsertSlot slot) {
    return std::make_unique<AudioOutSlot>(std::move(slot));
}

InsertPanel new_insert_panel(std::string display_name, std::shared_ptr<audio_out::InsertHost> host,
                             std::shared_ptr<support::RepaintSlot> repaint) {
    if (!host) throw support::InternalError("the insert panel's slot needs an insert host");
    // The name is used here before the next line moves it into the panel.
    audio_out::InsertSlot slot = audio_out::new_insert_slot(std::move(host), display_name, std::move(repaint));
    return new_insert_panel(std::move(display_name), wrap_insert_slot(std::move(slot)));
}

InsertPanel new_insert_panel(std::string display_name, std::unique_ptr<InsertPanelSlot> slot) {
    InsertPanel panel;
    panel.slot = std::move(slot);
    panel.display_name = std::move(display_name);
    return panel;
}

InsertView service_insert_panel(InsertPanel& panel, audio_out::InsertOutput* output, float display_scale) {
    InsertPanelSlot& slot = *panel.slot;
    if (output && !panel.prepared_for_stream && output->stream_rate()) {
        // Set before the attempt, so a failed preparation is not repeated on each frame;
        // restart_insert_stream allows the next one. Until the output reports a rate, nothing is
        // prepared.
        panel.prepared_for_stream = true;
        store_notice(panel, slot.prepare(*output), true);
    }
    // Runs after the preparation, so an error from the poll replaces that notice while an Ok keeps
    // it.
    store_notice(panel, slot.poll(output, display_scale), false);
    InsertView view = slot.summary();
    // One exchange of the shared flag: a failure reported between two frames shows once.
    if (view.name && slot.take_failure()) panel.notice = "vstError";
    if (panel.notice) view.notice_key = std::string(*panel.notice);
    return view;
}

void apply_insert_panel_state(InsertPanel& panel, player::session::PartRole role,
                              const std::optional<player::session::InsertState>& state,
                              audio_out::InsertOutput* output) {
    store_notice(panel, panel.slot->apply_state(role, state, output), true);
}

// Only lowers the flag; the preparation itself happens in the next service call that has an output
// with a known rate.
void restart_insert_stream(InsertPanel& panel) { panel.prepared_for_stream = false; }

void set_insert_panel_status(InsertPanel& panel, InsertStatus status) { store_notice(panel, status, true); }

namespace {

class PanelHooks final : public InsertPanelHooks {
public:
    PanelHooks(InsertPanel panel, std::unique_ptr<InsertCommands> commands)
        : panel_(std::move(panel)), commands_(std::move(commands)) {}

    void clear_prepared() override { restart_insert_stream(panel_); }
    void apply_request(const InsertRequest& request, audio_out::OutputWorker* output) override {
        // A request without a state empties the slot, as a new performance does; one with a
        // state restores the saved insert the file carried.
        std::optional<audio_out::WorkerInsertOutput> out;
        // The wrapper lives on the stack for this call, and a missing worker becomes a null
        // output. service() does the same.
        if (output) out.emplace(*output);
        apply_insert_panel_state(panel_, kAppChartPreset.role, request.state, out ? &*out : nullptr);
    }
    InsertView service(float display_scale, audio_out::OutputWorker* output) override {
        std::optional<audio_out::WorkerInsertOutput> out;
        if (output) out.emplace(*output);
        return service_insert_panel(panel_, out ? &*out : nullptr, display_scale);
    }
    InsertCommands& commands() override { return *commands_; }
    void set_status(InsertStatus status) override { set_insert_panel_status(panel_, status); }
    void show_companion_editor(gui::Ui& ui) override {
        if (panel_.slot) player_kit::show_companion_editor(panel_.editor, ui, *panel_.slot);
    }

private:
    // Dropped in reverse order: the commands, which refer to the panel's slot, go first.
    InsertPanel panel_;
    std::unique_ptr<InsertCommands> commands_;
};

}  // namespace

std::unique_ptr<InsertPanelHooks> new_insert_panel_hooks(InsertPanel panel, std::unique_ptr<InsertCommands> commands) {
    if (!commands) {
        // Commands made here refer to the slot inside the panel's own wrapper. That wrapper sits
        // behind a unique_ptr, so moving the panel into PanelHooks below leaves the slot where it
        // is and the reference valid.
        audio_out::InsertSlot* slot = panel.slot ? panel.slot->insert_slot() : nullptr;
        if (!slot) throw support::InternalError("an insert panel without an insert slot needs its commands");
        commands = std::make_unique<SlotInsertCommands>(*slot, kAppChartPreset.role);
    }
    return std::make_unique<PanelHooks>(std::move(panel), std::move(commands));
}

// Makes text from a plug-in or a file fit to show: broken UTF-8 becomes the replacement character,
// and the length is counted in code points, not bytes, so a cut never splits a character.
std::string shown_insert_text(std::string_view text) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Tested only while text remains, so exactly 64 characters pass unchanged, and 65 become
        // the first 64 and an ellipsis.
        if (chars == kShownInsertChars) {
            out += "\u2026";
            break;
        }
        const support::Utf8Char c = support::decode_utf8_at(text, at);
        if (c.valid)
            out.append(text.substr(at, c.length));
        else
            out += "\uFFFD";
        at += c.length;
        ++chars;
    }
    return out;
}

}  // namespace player_kit
