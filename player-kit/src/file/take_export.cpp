/*
 * Carries out one file action on a worker thread: it asks for a path, then opens a performance
 * file or writes audio, MIDI or a performance file through a temporary file. start_take_export
 * moves the request into a job, whose thread runs take_export, sends one outcome through a channel
 * and asks for a repaint. The handle and the job share a stop state, which the dialogs and the
 * render receive. Destroying or replacing the handle requests a stop and waits for the thread.
 */
#include "player_kit/file/take_export.hpp"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "player/parts/export/take_midi_export.hpp"
#include "player/stream/take_render.hpp"
#include "support/input_file.hpp"
#include "support/named_thread.hpp"
#include "support/output_file.hpp"

namespace player_kit {

namespace fs = std::filesystem;
namespace session = player::session;
using player::stream::kMaxExportLatency;

namespace {

constexpr std::string_view kInvalidOutputGain = "Invalid output gain";
constexpr std::string_view kUnsupportedPluginDelay = "Unsupported plug-in delay";
// Never shown: a stopped job reports Cancelled, this only ends the render early.
constexpr std::string_view kExportStopped = "export stopped";

ExportOutcome outcome(ExportOutcomeTag tag) { return ExportOutcome{tag, nullptr}; }

// Reads one regular file of at most 8 MiB and a byte: the reader tells an over-long file from one
// of exactly 8 MiB by that byte. A FIFO chosen in the dialog is refused instead of waiting for a
// writer forever.
std::expected<std::vector<std::uint8_t>, std::string> read_chosen_file(const fs::path& path) {
    auto bytes = support::read_regular_file(path, kMaxOpenedFileBytes, "the performance file");
    if (bytes) return std::move(*bytes);
    // Only this kind gets the general text; other read errors keep their own message.
    if (bytes.error().kind == support::InputErrorKind::NotARegularFile)
        return std::unexpected(std::string(kInvalidPerformanceFile));
    return std::unexpected(std::move(bytes.error().message));
}

// The one path whose outcome carries data: the parsed file is moved to the heap and handed over
// with the Opened tag.
std::expected<ExportOutcome, std::string> open_performance(const fs::path& path,
                                                           const player::chart::ChartPreset& preset) {
    auto bytes = read_chosen_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto file = session::read_performance_file(std::span<const std::uint8_t>(*bytes), preset);
    if (!file) return std::unexpected(std::move(file.error().message));
    return ExportOutcome{ExportOutcomeTag::Opened, std::make_unique<session::PerformanceFile>(std::move(*file))};
}

// A view without a copy, so the text must outlive its use.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Fills the temporary file with the action's content.
std::expected<void, std::string> write_content(TakeExportRequest& request, support::PendingOutput& output,
                                               std::stop_token stop) {
    const auto write_all = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
        if (auto ok = output.write_all(bytes); !ok) return std::unexpected(std::move(ok.error().message));
        return {};
    };
    switch (request.action) {
        case FileAction::ExportWav: {
            if (!request.take) return std::unexpected(std::string(no_take_error()));
            support::FdByteSink sink(output.fd());
            const auto& document = request.document;
            // Sound and level come from the document, with alternate choosing between its two
            // takes, while the notes come from request.take.
            const auto& sound = document.takes[document.alternate ? 1 : 0].sound;
            auto frames = render_take_to_wav(sink, *request.take, kExportSampleRate, document.level, sound,
                                             request.insert ? &request.insert : nullptr, stop);
            if (!frames) return std::unexpected(std::move(frames.error()));
            // Flushed and checked here, so a write error that shows up only at the end fails the
            // export before the file is committed.
            if (auto ok = sink.flush(); !ok) return std::unexpected(std::move(ok.error()));
            return {};
        }
        case FileAction::ExportMidi: {
            if (!request.take) return std::unexpected(std::string(no_take_error()));
            auto bytes = player::parts::export_take_midi(*request.take, request.identity.display_name);
            if (!bytes) return std::unexpected(std::move(bytes.error().message));
            return write_all(*bytes);
        }
        // Covers saving the performance. Open does not get here, since take_export returns before
        // any output is created.
        default: {
            auto text = session::write_performance_file(request.document, request.insert_state, request.preset);
            if (!text) return std::unexpected(std::move(text.error().message));
            return write_all(bytes_of(*text));
        }
    }
}

// Everything the job thread owns while it runs.
struct TakeExportJob {
    TakeExportRequest request;
    std::shared_ptr<FileDialogs> dialogs;
    support::Sender<ExportOutcome> sender;
    std::shared_ptr<support::RepaintSlot> repaint;
    std::stop_token stop;
};

// Takes the job by value so that its members, the sender included, are released when this function
// ends, also by an exception.
void run_take_export_job(TakeExportJob job) {
    // Read before the request is moved away, as the failure message below still needs it.
    const auto code = static_cast<unsigned>(job.request.action);
    auto result = take_export(std::move(job.request), *job.dialogs, job.stop);
    // A failed action sends this default outcome; the error text goes to stderr only.
    ExportOutcome message;
    if (result) {
        message = std::move(*result);
    } else {
        std::fprintf(stderr, "file action %u failed: %s\n", code, result.error().c_str());
    }
    // The UI is dropping the handle: nobody reads the outcome and there is no window to wake.
    if (job.stop.stop_requested()) return;
    // The repaint follows a successful send, so the woken UI finds the outcome waiting.
    if (job.sender.try_send(std::move(message)) && job.repaint) support::request_repaint(*job.repaint);
    job.sender.reset();
    job.repaint.reset();
}

}  // namespace

std::string_view no_take_error() { return "No take"; }

// Returned without a dot, since it serves as the dialog filter as well as the file suffix. Open
// and saving share the default.
std::string_view file_action_extension(FileAction action) {
    switch (action) {
        case FileAction::ExportWav: return "wav";
        case FileAction::ExportMidi: return "mid";
        default: return "vantle";
    }
}

// Renders the score through an optional insert and returns the number of frames written. On an
// error the sink may already hold part of a file, so the caller has to discard it.
std::expected<std::uint64_t, std::string> render_take_to_wav(support::ByteSink& sink,
                                                             const player::parts::PreparedScore& score,
                                                             std::uint32_t sample_rate, float gain,
                                                             const session::Sound& sound, InsertFactory* insert,
                                                             std::stop_token stop) {
    std::unique_ptr<player::hosting::InsertProcessor> processor;
    // A null pointer and an empty factory both mean rendering without an insert.
    if (insert != nullptr && *insert) {
        auto made = (*insert)(sample_rate);
        if (!made) return std::unexpected(std::move(made.error()));
        processor = std::move(*made);
    }
    // The delay is refused before the gain is looked at, whatever the gain.
    if (processor && processor->latency_samples() > kMaxExportLatency)
        return std::unexpected(std::string(kUnsupportedPluginDelay));
    // The negated range test also refuses NaN; 0 and 1 themselves are accepted.
    if (!(gain >= 0.0f && gain <= 1.0f)) return std::unexpected(std::string(kInvalidOutputGain));
    auto wav = support::create_float_wav(sink, sample_rate);
    if (!wav) return std::unexpected(std::move(wav.error().message));
    const auto write_block = [&](std::span<const float> left,
                                 std::span<const float> right) -> std::expected<void, std::string> {
        // Checked once per block, so a stop ends the render at the next block instead of after the
        // whole take.
        if (stop.stop_requested()) return std::unexpected(std::string(kExportStopped));
        if (auto ok = support::write_float_wav_block(*wav, left, right); !ok)
            return std::unexpected(std::move(ok.error().message));
        return {};
    };
    if (auto rendered = player::stream::render_take(score, sample_rate, sound, gain, processor.get(), write_block);
        !rendered)
        return std::unexpected(std::move(rendered.error().message));
    // Read before the writer is moved into the finishing call.
    const std::uint64_t frames = wav->frames();
    if (auto ok = support::finish_float_wav(std::move(*wav)); !ok) return std::unexpected(std::move(ok.error().message));
    return frames;
}

// Runs the whole action on the calling thread and blocks while the dialog is open. A stop or a
// dismissed dialog is a normal Cancelled outcome; only failures come back as errors.
std::expected<ExportOutcome, std::string> take_export(TakeExportRequest request, FileDialogs& dialogs,
                                                      std::stop_token stop) {
    const std::string extension(file_action_extension(request.action));
    const FileDialogFilter filter{extension, extension};
    const std::string& title = request.identity.display_name;
    const FileDialogResult chosen =
        request.action == FileAction::Open
            ? dialogs.open_file(title, filter, stop)
            : dialogs.save_file(title, filter, title + "." + extension, stop);
    // Tested before the dialog's result, so a dialog that ends with an error because of the stop
    // still counts as cancelled.
    if (stop.stop_requested()) return outcome(ExportOutcomeTag::Cancelled);
    // The result has two levels: the outer one fails when the dialog itself failed, the inner one
    // is empty when no path was chosen.
    if (!chosen) return std::unexpected(chosen.error());
    if (!*chosen) return outcome(ExportOutcomeTag::Cancelled);
    fs::path path = **chosen;
    if (request.action == FileAction::Open) return open_performance(path, request.preset);

    // The dialog confirmed replacing only a name the user typed, never one completed here.
    const bool replace = path.has_extension();
    // A typed name "Song" becomes "Song.mid" for MIDI and may not replace an existing file.
    // "Song.mid" is kept and may. Anything that counts as an extension is left as typed, so
    // "Song.1" gets no suffix.
    if (!replace) path += "." + extension;
    auto output = support::write_via_temp_file(path, replace);
    if (!output) return std::unexpected(std::move(output.error().message));
    // The result is kept and not tested at once: a stop makes the render return an error of its
    // own, and the stop test has to come first for that to be reported as Cancelled.
    auto written = write_content(request, *output, stop);
    // Leaving `output` uncommitted removes the temporary and keeps the destination as it was.
    if (stop.stop_requested()) return outcome(ExportOutcomeTag::Cancelled);
    if (!written) return std::unexpected(std::move(written.error()));
    // The destination changes only here, after the content has been written in full.
    if (auto ok = support::commit_output(std::move(*output)); !ok) return std::unexpected(std::move(ok.error().message));
    return outcome(ExportOutcomeTag::Written);
}

TakeExportHandle::TakeExportHandle(support::Receiver<ExportOutcome> receiver_end, std::thread worker,
                                   std::stop_source stop_source)
    : receiver(std::move(receiver_end)), thread(std::move(worker)), stop(std::move(stop_source)) {}

// The current worker has to be joined before its thread is overwritten, because assigning to a
// joinable std::thread terminates the program. The self-assignment test keeps a handle from
// stopping its own job.
TakeExportHandle& TakeExportHandle::operator=(TakeExportHandle&& other) noexcept {
    if (this != &other) {
        join_export_worker(*this);
        receiver = std::move(other.receiver);
        thread = std::move(other.thread);
        stop = std::move(other.stop);
    }
    return *this;
}

TakeExportHandle::~TakeExportHandle() { join_export_worker(*this); }

// Can be called repeatedly: a joined, moved-from or never started thread is not joinable and
// returns at once. Otherwise it blocks until the job ends.
void join_export_worker(TakeExportHandle& handle) noexcept {
    if (!handle.thread.joinable()) return;
    // Requested before joining, or the wait would last until the dialog is answered or the render
    // is complete.
    handle.stop.request_stop();
    try {
        handle.thread.join();
    } catch (...) {
        // Joining a joinable thread from another thread does not fail; nothing to recover here.
    }
}

std::expected<TakeExportHandle, std::string> start_take_export(TakeExportRequest request,
                                                               std::shared_ptr<FileDialogs> dialogs,
                                                               std::shared_ptr<support::RepaintSlot> repaint,
                                                               TakeExportSeams seams) {
    // One slot is enough, as the job sends a single outcome and so never finds the channel full.
    auto channel = support::make_channel<ExportOutcome>(1);
    std::stop_source stop;
    // Held by a shared pointer so the lambda below stays copyable and can still move the job out,
    // although its own captures are const.
    auto job = std::make_shared<TakeExportJob>(TakeExportJob{std::move(request), std::move(dialogs),
                                                             std::move(channel.sender), std::move(repaint),
                                                             stop.get_token()});
    // Takes the same kind of exit as a refused thread, after the job has been built; returning
    // drops the job and both channel ends.
    if (seams.fail_thread_spawn) return std::unexpected(std::string("Resource temporarily unavailable"));
    // The body moves the job out first, so an exception unwinding it releases the sender at once
    // and the UI's next poll reads a disconnected channel.
    auto thread = support::spawn_named_thread(kExportThreadName, [job] { run_take_export_job(std::move(*job)); });
    if (!thread) return std::unexpected(std::move(thread.error()));
    // The stop source moved in here is the one whose token the job holds, which is what lets the
    // handle end the job.
    return TakeExportHandle(std::move(channel.receiver), std::move(*thread), std::move(stop));
}

}  // namespace player_kit
