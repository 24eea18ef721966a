// The four file actions (open, save, export WAV, export MIDI) as one background job each: the
// job shows the file dialog, reads or renders, writes through a temporary sibling and sends
// exactly one outcome back, then asks the UI to repaint. The UI polls the handle once a frame.
//
//   auto handle = start_take_export(std::move(request), dialogs, repaint);
//   if (!handle) show("failed");
//   ...
//   if (auto outcome = handle->receiver.try_recv()) ...  // or Disconnected: the job vanished
//   join_export_worker(slot);                            // also what dropping a handle does
//
// A handle that is dropped while its job still runs (the program closing over an open dialog)
// asks the job to stop first: the dialog's process ends, the render stops between blocks and the
// temporary file goes; such a job sends nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "player/chart/chart_preset.hpp"
#include "player/hosting/insert_processor.hpp"
#include "player/parts/score/prepared_score.hpp"
#include "player/session/document.hpp"
#include "player/session/performance_file.hpp"
#include "player/session/sound.hpp"
#include "player_kit/app/file_dialog.hpp"
#include "player_kit/app/product_identity.hpp"
#include "player_kit/app/records.hpp"
#include "support/channel.hpp"
#include "support/float_wav.hpp"
#include "support/repaint_slot.hpp"

namespace player_kit {

inline constexpr std::string_view kExportThreadName = "performance-file";
inline constexpr std::uint32_t kExportSampleRate = 48000;
inline constexpr std::size_t kMaxOpenedFileBytes = player::session::kMaxPerformanceFileBytes + 1;
inline constexpr std::string_view kInvalidPerformanceFile = "Invalid performance file";

enum class ExportOutcomeTag : std::uint8_t { Opened = 0, Written = 1, Cancelled = 2, Failed = 3 };

// The one message a job sends. `opened` is set for Opened only; it is freed with the message
// wherever the message ends (taken by the UI, dropped by a failed send, or left in the channel).
struct ExportOutcome {
    ExportOutcomeTag tag = ExportOutcomeTag::Failed;
    std::unique_ptr<player::session::PerformanceFile> opened;
};

// Called once with the export rate, on the export thread: a fresh instance of the hosted insert
// with its saved state (never the live one), no insert (null), or the reason it cannot be made.
using InsertFactory = std::move_only_function<
    std::expected<std::unique_ptr<player::hosting::InsertProcessor>, std::string>(std::uint32_t sample_rate)>;

// Everything a file action reads; moved whole onto the export thread.
struct TakeExportRequest {
    FileAction action = FileAction::Open;
    ProductIdentity identity;
    player::chart::ChartPreset preset = player::chart::kChartPreset;
    player::session::Document document;
    std::optional<player::session::InsertState> insert_state;  // saved with the document (save only)
    player::parts::SharedScore take;                           // the take on show, if generated
    InsertFactory insert;                                      // WAV export through the insert
};

std::string_view no_take_error();
// The extension of the action's dialog filter and default name, without the full stop.
std::string_view file_action_extension(FileAction action);

// The job's body: dialog, then the action. A stop request answers Cancelled wherever it lands
// (the dialog ends, a render stops between blocks, a temporary is removed).
std::expected<ExportOutcome, std::string> take_export(TakeExportRequest request, FileDialogs& dialogs,
                                                      std::stop_token stop = {});

// The offline render of a take into a float WAV file on `sink`: exactly E frames, the insert's
// delay compensated. Returns E.
std::expected<std::uint64_t, std::string> render_take_to_wav(support::ByteSink& sink,
                                                             const player::parts::PreparedScore& score,
                                                             std::uint32_t sample_rate, float gain,
                                                             const player::session::Sound& sound,
                                                             InsertFactory* insert, std::stop_token stop = {});

// The running job: the outcome's receiving end and the export thread. Dropping it joins the
// thread (see join_export_worker) before the receiver goes.
struct TakeExportHandle {
    TakeExportHandle(support::Receiver<ExportOutcome> receiver, std::thread thread, std::stop_source stop);
    TakeExportHandle(TakeExportHandle&&) noexcept = default;
    TakeExportHandle& operator=(TakeExportHandle&& other) noexcept;
    ~TakeExportHandle();

    support::Receiver<ExportOutcome> receiver;
    std::thread thread;
    std::stop_source stop;
};

struct TakeExportSeams {
    bool fail_thread_spawn = false;  // the export thread "cannot be started"
};

// Starts the job on its own thread, or returns the text of the failure to start it (the
// never-started job is dropped, which closes its channel).
std::expected<TakeExportHandle, std::string> start_take_export(TakeExportRequest request,
                                                               std::shared_ptr<FileDialogs> dialogs,
                                                               std::shared_ptr<support::RepaintSlot> repaint,
                                                               TakeExportSeams seams = {});

// Asks the job to stop, waits for its thread and discards how it ended; the slot's thread is
// left empty. Safe on an empty slot and on a thread that has already been joined.
void join_export_worker(TakeExportHandle& handle) noexcept;

}  // namespace player_kit
