// InsertSlot: the player's one hosted VST3 insert in the standalone program. A load runs
// discovery in the background; the UI polls once per frame, and a found class is instantiated
// on the UI thread at the output stream's rate and published to the stream as a hosted insert
// processor. The slot saves the insert into performance files and restores it from them, and
// opens its editor embedded in the program's window, else in a window of its own. Every
// operation runs on the UI thread and ends in an `InsertStatus`; nothing is ever left
// half-installed: the live insert is replaced only once its successor is instantiated and, when
// a stream runs, installed in it.
//
//   auto slot = new_insert_slot(host, "Tessaly", repaint);
//   start_insert_load(slot, PartRole::Guitar, std::nullopt, false);
//   // every frame:
//   WorkerInsertOutput output(worker);
//   if (auto status = poll_insert_slot(slot, &output, scale); status != InsertStatus::Ok) show(status);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio_out/hosting/hosted_insert_processor.hpp"
#include "audio_out/insert/companion_discovery.hpp"
#include "audio_out/insert_host.hpp"
#include "player/hosting/insert_processor.hpp"
#include "player/session/performance_file.hpp"

namespace audio_out {

class OutputWorker;

// The UI's message keys: "vstMissing", "vstIncompatible", "vstError", "vstWindow", "device".
enum class InsertStatus : std::uint8_t { Missing = 0, Incompatible = 1, Error = 2, Window = 3, Device = 4, Ok = 5 };

inline constexpr std::uint32_t kInsertFallbackRate = 48000;
inline constexpr std::uint64_t kInsertMaxBlock = 512;

// Where a live insert is published: the output worker's running stream.
class InsertOutput {
public:
    virtual ~InsertOutput() = default;
    // None while no stream runs.
    virtual std::optional<std::uint32_t> stream_rate() const = 0;
    // "Device offline" once the stream has gone.
    virtual std::expected<void, std::string> set_insert(std::unique_ptr<player::hosting::InsertProcessor> processor) = 0;
};

class WorkerInsertOutput final : public InsertOutput {
public:
    explicit WorkerInsertOutput(OutputWorker& worker) : worker_(worker) {}
    std::optional<std::uint32_t> stream_rate() const override;
    std::expected<void, std::string> set_insert(std::unique_ptr<player::hosting::InsertProcessor> processor) override;

private:
    OutputWorker& worker_;
};

struct LoadedInsert {
    std::unique_ptr<InsertInstance> instance;
    std::optional<std::string> active_preset_name;
    std::unique_ptr<InsertEditorWindow> editor_window;
    std::shared_ptr<InsertFlags> flags;  // bypass and failed, shared with the audio thread
    std::unique_ptr<InsertEmbeddedEditor> embedded;
    std::uint32_t sample_rate = kInsertFallbackRate;
    std::shared_ptr<InsertModule> module;  // keeps the instance's module loaded
};

struct InsertSlot {
    std::shared_ptr<InsertHost> host;
    std::optional<support::Receiver<DiscoveryResult>> load;
    bool reopen_editor = false;
    std::string host_name;
    std::optional<LoadedInsert> live;
    std::optional<player::session::InsertState> saved_state;
    std::shared_ptr<support::RepaintSlot> repaint;
    std::unique_ptr<InsertModules> modules;
    // Counts the embedded editors opened: a view bound to one tells the next apart even when it
    // lands at the same address.
    std::uint64_t embedded_opened = 0;
};

InsertSlot new_insert_slot(std::shared_ptr<InsertHost> host, std::string host_name,
                           std::shared_ptr<support::RepaintSlot> repaint);

InsertStatus start_insert_load(InsertSlot& slot, player::session::PartRole role,
                               const std::optional<std::filesystem::path>& bundle, bool reopen_editor);
InsertStatus poll_insert_slot(InsertSlot& slot, InsertOutput* output, float display_scale);
InsertStatus complete_insert_load(InsertSlot& slot, const PluginDescriptor& descriptor, InsertOutput* output);
InsertStatus prepare_insert_processing(InsertSlot& slot, InsertOutput& output);
InsertStatus open_insert_editor(InsertSlot& slot, float display_scale);
void close_insert_editors(InsertSlot& slot);
InsertStatus close_insert(InsertSlot& slot, InsertOutput* output);
// The failed flag, exchanged with 0: the UI shows Error once per failure.
bool take_insert_failure(InsertSlot& slot);
void set_insert_bypass(InsertSlot& slot, bool bypass);

std::expected<std::optional<player::session::InsertState>, InsertStatus> insert_state_snapshot(InsertSlot& slot);
InsertStatus apply_insert_state(InsertSlot& slot, player::session::PartRole role,
                                const std::optional<player::session::InsertState>& state, InsertOutput* output);

// What an offline render rebuilds the insert from; none when no insert plays.
std::expected<std::unique_ptr<InsertSource>, InsertStatus> export_insert_source(InsertSlot& slot);
std::expected<std::unique_ptr<player::hosting::InsertProcessor>, std::string> build_offline_insert_processor(
    InsertHost& host, std::unique_ptr<InsertSource> source, std::uint32_t sample_rate);

}  // namespace audio_out
