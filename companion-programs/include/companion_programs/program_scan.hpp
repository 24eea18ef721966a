// The sound menu's background listing of a companion product's programs. The factory entries are
// there at once; the full list (factory and user) appears once in `result`, which the menu polls.
// Dropping the handle, like stop_program_scan, sets `cancel` and joins the thread, so the walk
// ends at its next file and no scan outlives its handle. Every scan ends by publishing a list,
// one that failed part way included (what it had found), so a published list means "ended".
//
//   ProgramScan scan = start_program_scan(CompanionProduct::Pelmora);  // UI thread
//   const auto& shown = scan.current();                                // each frame
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "companion_programs/preset_folder.hpp"

namespace companion_programs {

// The thread's name; Linux keeps its first 15 bytes ("local-instrumen").
inline constexpr std::string_view kProgramScanThreadName = "local-instrument-programs";

// A list that is set at most once and then read by any thread: a reader sees all of it or none.
class ProgramListCell {
public:
    // False, and the list is dropped, when the cell was set before.
    bool set(std::vector<ProgramEntry> list);
    // Null until set; never blocks.
    const std::vector<ProgramEntry>* get() const;
    // Waits until the cell is set or the timeout passes; whether it is set.
    bool wait_for(std::chrono::milliseconds timeout) const;

private:
    enum : std::uint8_t { kEmpty, kWriting, kSet };
    std::atomic<std::uint8_t> state_{kEmpty};
    std::vector<ProgramEntry> list_;
    mutable std::mutex mutex_;  // only for wait_for
    mutable std::condition_variable set_;
};

struct ProgramScan {
    std::shared_ptr<const std::vector<ProgramEntry>> initial;
    std::shared_ptr<ProgramListCell> result;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::optional<std::thread> thread;  // none when the thread could not start

    ProgramScan() = default;
    ProgramScan(ProgramScan&& other) noexcept = default;
    ProgramScan& operator=(ProgramScan&& other) noexcept;
    ProgramScan(const ProgramScan&) = delete;
    ProgramScan& operator=(const ProgramScan&) = delete;
    ~ProgramScan();

    // The complete list once published, the factory entries until then.
    const std::vector<ProgramEntry>& current() const;
};

ProgramScan start_program_scan(CompanionProduct product);

// Sets `cancel` and joins the thread; the thread publishes what it found before it ends.
void stop_program_scan(ProgramScan& scan);

namespace detail {
// The scan with a call after each file is read and hashed (as list_preset_folder_observed), so
// tests can make a walk fail part way.
ProgramScan start_program_scan_observed(CompanionProduct product, std::function<void()> after_file_hashed);
}  // namespace detail

}  // namespace companion_programs
