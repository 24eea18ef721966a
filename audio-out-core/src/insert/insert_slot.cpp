/*
 * Manages one plug-in insert slot, from discovery through loading, editing, state saving and
 * export to removal. start_insert_load begins a search, and poll_insert_slot, called repeatedly,
 * picks up its result and passes it to complete_insert_load, which builds the instance and hands a
 * processor to the output. The slot holds either a live insert, a saved state still to be loaded,
 * a running load, or a mix of these, and most calls first check which. Bypass and failure travel
 * between slot and processor through shared flags.
 */
#include "audio_out/insert/insert_slot.hpp"

#include <algorithm>

#include "audio_out/worker/output_worker.hpp"

namespace audio_out {
namespace {

bool state_matches(const player::session::InsertState& state, const PluginDescriptor& descriptor) {
    return same_plugin_class(state.uid, state.vendor, descriptor);
}

// Clears the name first, so it stays empty when no preset is active or none matches. Entries are
// matched by their own index field, not by their position in the list.
void refresh_active_preset_name(InsertHost& host, LoadedInsert& live) {
    live.active_preset_name.reset();
    const std::optional<std::uint32_t> index = host.active_preset_index(*live.instance);
    if (!index) return;
    for (const PresetEntry& entry : host.list_presets(*live.instance)) {
        if (entry.index == *index) {
            live.active_preset_name = entry.name;
            return;
        }
    }
}

// The processor gets the same flags object as the slot, so set_insert_bypass and
// take_insert_failure work without building it anew.
std::unique_ptr<player::hosting::InsertProcessor> live_processor(InsertHost& host, LoadedInsert& live) {
    return new_hosted_insert_processor(host.insert_port(*live.instance), live.flags, live.sample_rate, false);
}

// Releases the current insert: editors first, since they hold its view, then the instance.
void release_insert(InsertSlot& slot) {
    close_insert_editors(slot);
    slot.live.reset();
}

}  // namespace

// An empty result means no stream is running; callers then treat the output as offline.
std::optional<std::uint32_t> WorkerInsertOutput::stream_rate() const {
    if (!worker_.stream) return std::nullopt;
    return worker_.stream->info().sample_rate;
}

std::expected<void, std::string> WorkerInsertOutput::set_insert(
    std::unique_ptr<player::hosting::InsertProcessor> processor) {
    return set_output_insert(worker_, std::move(processor));
}

InsertSlot new_insert_slot(std::shared_ptr<InsertHost> host, std::string host_name,
                           std::shared_ptr<support::RepaintSlot> repaint) {
    InsertSlot slot;
    // The registry must be made before the next line moves the host away.
    slot.modules = host->new_module_registry();
    slot.host = std::move(host);
    slot.host_name = std::move(host_name);
    slot.repaint = std::move(repaint);
    return slot;
}

// On failure the slot stays as it was. On success a new receiver replaces an earlier one, so the
// result of a search still running is dropped.
InsertStatus start_insert_load(InsertSlot& slot, player::session::PartRole role,
                               const std::optional<std::filesystem::path>& bundle, bool reopen_editor) {
    auto started = start_plug_in_discovery(slot.host, role, bundle, slot.saved_state, slot.repaint);
    if (!started) return static_cast<InsertStatus>(started.error());
    slot.load = std::move(*started);
    slot.reopen_editor = reopen_editor;
    return InsertStatus::Ok;
}

InsertStatus poll_insert_slot(InsertSlot& slot, InsertOutput* output, float display_scale) {
    if (slot.live) {
        const LoadedInsert& live = *slot.live;
        // An editor that has ended by itself is cleaned up here, which also refreshes the preset
        // name.
        const bool window_ended = live.editor_window && !live.editor_window->alive();
        const bool embedded_ended = live.embedded && !live.embedded->alive();
        if (window_ended || embedded_ended) close_insert_editors(slot);
    }
    if (!slot.load) return InsertStatus::Ok;
    auto received = slot.load->try_recv();
    if (!received) {
        // Empty means the search still runs, so the load stays. Another error means its thread
        // went away without a result.
        if (received.error().kind == support::ChannelErrorKind::Empty) return InsertStatus::Ok;
        slot.load.reset();
        return InsertStatus::Error;
    }
    slot.load.reset();
    // The discovery codes share their numbers with InsertStatus, hence the plain cast.
    if (const auto* code = std::get_if<std::uint8_t>(&*received)) return static_cast<InsertStatus>(*code);
    const auto& descriptor = std::get<PluginDescriptor>(*received);
    // An output without a stream is passed as none: the insert then loads at the fallback rate,
    // and prepare_insert_processing can attach it once there is a stream.
    const InsertStatus status = complete_insert_load(slot, descriptor, output && output->stream_rate() ? output : nullptr);
    if (status == InsertStatus::Ok && slot.reopen_editor) return open_insert_editor(slot, display_scale);
    return status;
}

// The new insert is built in full and accepted by the output before the old one is released. A
// failure on the way leaves both the old insert and the saved state in place, so the load can be
// tried again.
InsertStatus complete_insert_load(InsertSlot& slot, const PluginDescriptor& descriptor, InsertOutput* output) {
    const std::uint32_t rate = output && output->stream_rate() ? *output->stream_rate() : kInsertFallbackRate;
    if (slot.saved_state && !state_matches(*slot.saved_state, descriptor)) return InsertStatus::Incompatible;
    auto module = slot.host->open_shared_module(*slot.modules, descriptor.bundle_path);
    if (!module) return InsertStatus::Error;
    std::optional<SavedPluginState> saved;
    if (slot.saved_state) {
        saved = SavedPluginState{slot.saved_state->uid, slot.saved_state->component_base64,
                                 slot.saved_state->controller_base64};
    }
    auto instance = slot.host->instantiate(**module, descriptor, slot.host_name, rate, kInsertMaxBlock, saved);
    if (!instance) return InsertStatus::Error;

    LoadedInsert fresh;
    fresh.instance = std::move(*instance);
    fresh.module = std::move(*module);
    fresh.flags = std::make_shared<InsertFlags>();
    // Bypass is set before the processor is handed over, so a bypassed insert does not start out
    // active.
    fresh.flags->bypass = slot.saved_state && slot.saved_state->bypassed ? 1 : 0;
    fresh.sample_rate = rate;
    refresh_active_preset_name(*slot.host, fresh);
    if (output) {
        if (!output->set_insert(live_processor(*slot.host, fresh))) return InsertStatus::Device;
    }
    release_insert(slot);
    slot.live = std::move(fresh);
    // From here the plug-in itself holds the state, and insert_state_snapshot reads it from there.
    slot.saved_state.reset();
    return InsertStatus::Ok;
}

// Attaches the live insert to an output stream, for instance after a new one has started. The
// instance is prepared again only if the rate changed: one loaded at 48000 and meeting 44100 is,
// one meeting 48000 is not.
InsertStatus prepare_insert_processing(InsertSlot& slot, InsertOutput& output) {
    if (!slot.live) return InsertStatus::Ok;
    const std::optional<std::uint32_t> rate = output.stream_rate();
    if (!rate) return InsertStatus::Device;
    LoadedInsert& live = *slot.live;
    if (*rate != live.sample_rate) {
        if (!slot.host->prepare(*live.instance, *rate, kInsertMaxBlock)) return InsertStatus::Error;
        live.sample_rate = *rate;
    }
    if (!output.set_insert(live_processor(*slot.host, live))) return InsertStatus::Device;
    return InsertStatus::Ok;
}

// Tries an embedded editor first and falls back to a separate window. If one is still alive,
// nothing new is opened.
InsertStatus open_insert_editor(InsertSlot& slot, float display_scale) {
    if (!slot.live) return InsertStatus::Missing;
    LoadedInsert& live = *slot.live;
    if ((live.embedded && live.embedded->alive()) || (live.editor_window && live.editor_window->alive())) {
        return InsertStatus::Ok;
    }
    // Both go, the ended embedded session too: kept beside a new window, it would make the next
    // poll close that window.
    live.editor_window.reset();
    live.embedded.reset();
    // The callback holds a weak pointer, so an open editor does not keep the repaint slot alive.
    std::weak_ptr<support::RepaintSlot> weak_repaint = slot.repaint;
    auto embedded = slot.host->open_embedded_editor(*live.instance, display_scale, [weak_repaint] {
        if (auto repaint = weak_repaint.lock()) support::request_repaint(*repaint);
    });
    if (embedded) {
        live.embedded = std::move(*embedded);
        ++slot.embedded_opened;
        return InsertStatus::Ok;
    }
    // The window's scale is kept within 0.75 to 3, so 4.0 becomes 3.0; the embedded editor gets
    // the scale unchanged.
    auto window = slot.host->open_editor_window(*live.instance, live.instance->descriptor().name,
                                                std::clamp(display_scale, 0.75f, 3.0f));
    if (!window) return InsertStatus::Window;
    live.editor_window = std::move(*window);
    return InsertStatus::Ok;
}

void close_insert_editors(InsertSlot& slot) {
    if (!slot.live) return;
    LoadedInsert& live = *slot.live;
    if (live.embedded) {
        live.embedded->close();
        live.embedded.reset();
    }
    live.editor_window.reset();
    // The user may have picked another preset in the editor, so the name is read again.
    refresh_active_preset_name(*slot.host, live);
}

// The output is emptied before the instance goes. If that fails, the live insert and saved state
// stay, but a running load has already been cancelled.
InsertStatus close_insert(InsertSlot& slot, InsertOutput* output) {
    slot.load.reset();
    if (output && slot.live && output->stream_rate()) {
        if (!output->set_insert(nullptr)) return InsertStatus::Device;
    }
    release_insert(slot);
    slot.saved_state.reset();
    return InsertStatus::Ok;
}

// Reading also clears the flag, so one failure is reported once.
bool take_insert_failure(InsertSlot& slot) {
    return slot.live && slot.live->flags->failed.exchange(0) != 0;
}

void set_insert_bypass(InsertSlot& slot, bool bypass) {
    if (slot.live) slot.live->flags->bypass = bypass ? 1 : 0;
}

// Refuses while a load runs, since the slot's content is still open. With no live insert it
// returns the saved state, which may be empty, so a state that never loaded is not lost on saving.
std::expected<std::optional<player::session::InsertState>, InsertStatus> insert_state_snapshot(InsertSlot& slot) {
    if (slot.load) return std::unexpected(InsertStatus::Error);
    if (!slot.live) return slot.saved_state;
    const LoadedInsert& live = *slot.live;
    auto saved = slot.host->save_state(*live.instance);
    if (!saved) return std::unexpected(InsertStatus::Error);
    const PluginDescriptor& d = live.instance->descriptor();
    if (saved->class_identity != d.uid) return std::unexpected(InsertStatus::Incompatible);
    return player::session::InsertState{d.uid, d.name, d.vendor, live.flags->bypass.load() != 0,
                                        saved->component_state, saved->controller_state};
}

// Replaces the slot's content with the given state. A state of the same class as the live insert
// is loaded straight away from its known descriptor; another class goes through discovery, and its
// outcome arrives by polling.
InsertStatus apply_insert_state(InsertSlot& slot, player::session::PartRole role,
                                const std::optional<player::session::InsertState>& state, InsertOutput* output) {
    std::optional<PluginDescriptor> same_class;
    if (slot.live && state && state_matches(*state, slot.live->instance->descriptor())) {
        // Copied before close_insert, which destroys the instance that owns the descriptor.
        same_class = slot.live->instance->descriptor();
    }
    if (close_insert(slot, output) != InsertStatus::Ok) return InsertStatus::Device;
    // Set after closing, because close_insert clears the saved state.
    slot.saved_state = state;
    if (!state) return InsertStatus::Ok;
    if (same_class) return complete_insert_load(slot, *same_class, output && output->stream_rate() ? output : nullptr);
    return start_insert_load(slot, role, std::nullopt, false);
}

std::expected<std::unique_ptr<InsertSource>, InsertStatus> export_insert_source(InsertSlot& slot) {
    // An insert that should be heard but is not loaded stops the export with Missing, rather than
    // being left out silently. A bypassed or absent one gives a null source instead.
    if (slot.load || (!slot.live && slot.saved_state && !slot.saved_state->bypassed)) {
        return std::unexpected(InsertStatus::Missing);
    }
    if (!slot.live || slot.live->flags->bypass.load() != 0) return std::unique_ptr<InsertSource>{};
    auto source = slot.host->capture_replacement_source(*slot.live->instance);
    if (!source) return std::unexpected(InsertStatus::Error);
    return std::move(*source);
}

std::expected<std::unique_ptr<player::hosting::InsertProcessor>, std::string> build_offline_insert_processor(
    InsertHost& host, std::unique_ptr<InsertSource> source, std::uint32_t sample_rate) {
    auto instance = host.instantiate_replacement(std::move(source), sample_rate, kInsertMaxBlock);
    if (!instance) return std::unexpected(std::move(instance.error()));
    // The port shares the instance, so the handle can go once the port exists.
    std::unique_ptr<InsertPort> port = host.insert_port(**instance);
    // Fresh flags keep the offline render apart from the live insert: bypassing that one later
    // does not reach this processor.
    return new_hosted_insert_processor(std::move(port), std::make_shared<InsertFlags>(), sample_rate, true);
}

}  // namespace audio_out
