/*
 * Turns the player's actions into work on an insert slot: opening its editor, loading, bypassing
 * and closing it, and handing its state or an offline renderer to the file actions. insert_action
 * picks the operation and SlotInsertCommands carries it out on the slot. Choosing a bundle takes
 * two steps: a thread of its own runs the dialog, and poll_bundle_choice, called repeatedly,
 * collects the answer and starts the load.
 */
#include "player_kit/native/insert_action.hpp"

#include <utility>

#include "player_kit/file/zenity_dialogs.hpp"
#include "support/internal_error.hpp"
#include "support/named_thread.hpp"

namespace player_kit {

namespace session = player::session;

bool SlotInsertCommands::live() const { return slot_.live.has_value(); }

// Says only that no load is under way; a slot with a live insert can be idle too.
bool SlotInsertCommands::idle() const { return !slot_.load.has_value(); }

InsertStatus SlotInsertCommands::open_editor(float display_scale) {
    return audio_out::open_insert_editor(slot_, display_scale);
}

InsertStatus SlotInsertCommands::start_load(const std::optional<std::filesystem::path>& bundle) {
    return audio_out::start_insert_load(slot_, role_, bundle, false);
}

void SlotInsertCommands::toggle_bypass() {
    if (!slot_.live || !slot_.live->flags) return;
    audio_out::set_insert_bypass(slot_, slot_.live->flags->bypass.load() == 0);
}

InsertStatus SlotInsertCommands::close(audio_out::OutputWorker* output) {
    if (!output) return audio_out::close_insert(slot_, nullptr);
    audio_out::WorkerInsertOutput published(*output);
    return audio_out::close_insert(slot_, &published);
}

std::expected<std::optional<session::InsertState>, InsertStatus> SlotInsertCommands::state_snapshot() {
    return audio_out::insert_state_snapshot(slot_);
}

// There are three outcomes: an error, an empty factory when the slot has no source to export, and
// a factory that builds the processor once the sample rate is known.
std::expected<InsertFactory, InsertStatus> SlotInsertCommands::offline_renderer() {
    auto source = audio_out::export_insert_source(slot_);
    if (!source) return std::unexpected(source.error());
    if (!*source) return InsertFactory{};
    // The factory holds the host itself (the source keeps the module loaded): the export thread
    // may build its instance after the slot has unloaded the insert, or gone.
    return InsertFactory([host = slot_.host, source = std::move(*source)](std::uint32_t sample_rate) mutable
                         -> std::expected<std::unique_ptr<player::hosting::InsertProcessor>, std::string> {
        // The first build moves the source out, so the factory works once and a second call
        // throws.
        if (!source) throw support::InternalError("the offline insert was already built");
        return audio_out::build_offline_insert_processor(*host, std::move(source), sample_rate);
    });
}

BundleChoice::BundleChoice(support::Receiver<FileDialogResult> answer, std::thread thread, std::stop_source stop)
    : answer_(std::move(answer)), thread_(std::move(thread)), stop_(std::move(stop)) {}

// The stop request precedes the join, since the thread sits in the dialog until it is answered or
// stopped. Joining first would hold up the caller for as long as the dialog stays open.
BundleChoice::~BundleChoice() {
    stop_.request_stop();
    answer_.reset();
    if (thread_.joinable()) thread_.join();
}

// An empty result means the dialog is still open. A thread that ended without an answer reads as a
// dialog closed with no choice, so the pending entry doesn't wait for ever.
std::optional<FileDialogResult> BundleChoice::poll() {
    auto got = answer_.try_recv();
    if (got) return std::move(*got);
    if (got.error().kind == support::ChannelErrorKind::Disconnected) return std::optional<std::filesystem::path>{};
    return std::nullopt;
}

namespace {

InsertStatus start_bundle_choice(InsertActionContext& context, bool folder) {
    // One dialog at a time: a second request while one is pending is dropped without an error.
    if (context.pending_choice) return InsertStatus::Ok;
    auto channel = support::make_channel<FileDialogResult>(1);
    std::stop_source stop;
    if (!context.dialogs) return InsertStatus::Error;
    // The thread runs on after this call returns, so it takes its own copy of the title along with
    // the sender and the stop token.
    auto body = [dialogs = context.dialogs, folder, title = std::string(context.title), sender = std::move(channel.sender),
                 token = stop.get_token()]() mutable {
        // A bundle is a folder here, so choosing one is choosing a folder named like a bundle.
        FileDialogResult answer = folder ? dialogs->pick_folder(title, token)
                                         : pick_vst3_bundle(*dialogs, title, token);
        (void)sender.send(std::move(answer));
    };
    auto thread = support::spawn_named_thread("insert-dialog", std::move(body));
    if (!thread) return InsertStatus::Error;
    context.pending_choice.emplace(std::move(channel.receiver), std::move(*thread), std::move(stop));
    return InsertStatus::Ok;
}

InsertStatus insert_command(InsertActionContext& context, std::uint8_t command) {
    InsertCommands& slot = context.slot;
    // Command 0 depends on the slot: with a live insert it opens the editor, otherwise it falls to
    // the switch and loads without a named bundle, as 5 does.
    if (command == 0 && slot.live()) return slot.open_editor(context.display_scale);
    switch (command) {
        case 0:
        case 5:
            return slot.idle() ? slot.start_load(std::nullopt) : InsertStatus::Ok;
        case 1:
        case 2:
            return slot.idle() ? start_bundle_choice(context, command == 2) : InsertStatus::Ok;
        case 3:
            if (slot.live()) slot.toggle_bypass();
            return InsertStatus::Ok;
        case 4:
            return slot.close(context.output);
        default:
            return InsertStatus::Ok;
    }
}

}  // namespace

InsertStatus insert_action(InsertActionContext& context, const PlayerAction& action) {
    switch (action.code()) {
        case AppAction::InsertCommand:
            return insert_command(context, action.payload[0]);
        case AppAction::SaveFile: {
            auto state = context.slot.state_snapshot();
            if (!state) return state.error();
            if (context.start_file) context.start_file(FileAction::Save, std::move(*state), {});
            return InsertStatus::Ok;
        }
        case AppAction::ExportWav: {
            auto renderer = context.slot.offline_renderer();
            if (!renderer) return renderer.error();
            if (context.start_file) context.start_file(FileAction::ExportWav, std::nullopt, std::move(*renderer));
            return InsertStatus::Ok;
        }
        default:
            return InsertStatus::Ok;
    }
}

InsertStatus poll_bundle_choice(std::optional<BundleChoice>& pending, InsertCommands& slot) {
    if (!pending) return InsertStatus::Ok;
    auto answer = pending->poll();
    if (!answer) return InsertStatus::Ok;
    // Cleared before the answer is judged, so after an error or a cancelled dialog a new one can
    // be opened. The answer was already moved out.
    pending.reset();
    // Two layers are unwrapped: the outer one tells whether the dialog worked, the inner one
    // whether a path was chosen. Cancelling is no error.
    if (!*answer) return InsertStatus::Error;
    if (!**answer) return InsertStatus::Ok;
    // The slot may have started a load of its own while the dialog was open.
    if (!slot.idle()) return InsertStatus::Ok;
    return slot.start_load(**answer);
}

InsertFileStart model_file_start(AppModel& model) {
    // The model is captured by reference, so the returned callable must not outlive it.
    return [&model](FileAction action, std::optional<session::InsertState> state, InsertFactory insert) {
        start_file_action(model, action, std::move(state), std::move(insert));
    };
}

}  // namespace player_kit
