#include "companion_programs/program_scan.hpp"

#include <cstdio>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "support/thread_name.hpp"
#include "support/internal_error.hpp"

namespace companion_programs {
namespace {

void run_program_scan(CompanionProduct product, const std::shared_ptr<ProgramListCell>& result,
                      const std::shared_ptr<std::atomic<bool>>& cancel) {
    support::set_current_thread_name(kProgramScanThreadName);
    // A thread entry: nothing may escape it and end the process. A failed scan publishes
    // nothing, and the menu keeps showing the factory entries.
    try {
        result->set(list_companion_programs(product, *cancel));
    } catch (const support::InternalError& error) {
        fmt::print(stderr, "{}: {}\n", kProgramScanThreadName, error.what());
    } catch (const std::exception& error) {
        fmt::print(stderr, "{}: scan failed: {}\n", kProgramScanThreadName, error.what());
    }
}

}  // namespace

bool ProgramListCell::set(std::vector<ProgramEntry> list) {
    std::uint8_t expected = kEmpty;
    if (!state_.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) return false;
    list_ = std::move(list);
    {
        const std::lock_guard lock(mutex_);
        state_.store(kSet, std::memory_order_release);
    }
    set_.notify_all();
    return true;
}

const std::vector<ProgramEntry>* ProgramListCell::get() const {
    return state_.load(std::memory_order_acquire) == kSet ? &list_ : nullptr;
}

bool ProgramListCell::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return set_.wait_for(lock, timeout, [&] { return state_.load(std::memory_order_acquire) == kSet; });
}

ProgramScan& ProgramScan::operator=(ProgramScan&& other) noexcept {
    if (this != &other) {
        stop_program_scan(*this);
        initial = std::move(other.initial);
        result = std::move(other.result);
        cancel = std::move(other.cancel);
        thread = std::move(other.thread);
        other.thread.reset();
    }
    return *this;
}

ProgramScan::~ProgramScan() { stop_program_scan(*this); }

const std::vector<ProgramEntry>& ProgramScan::current() const {
    static const std::vector<ProgramEntry> kNone;
    if (result)
        if (const auto* list = result->get()) return *list;
    return initial ? *initial : kNone;
}

ProgramScan start_program_scan(CompanionProduct product) {
    ProgramScan scan;
    scan.initial = std::make_shared<const std::vector<ProgramEntry>>(factory_program_names(product));
    scan.result = std::make_shared<ProgramListCell>();
    scan.cancel = std::make_shared<std::atomic<bool>>(false);
    try {
        scan.thread.emplace(run_program_scan, product, scan.result, scan.cancel);
    } catch (const std::system_error&) {
        // No thread: the result stays empty for good and the menu shows the factory entries.
        scan.thread.reset();
    }
    return scan;
}

void stop_program_scan(ProgramScan& scan) {
    if (scan.cancel) scan.cancel->store(true, std::memory_order_relaxed);
    if (!scan.thread) return;
    std::thread thread = std::move(*scan.thread);
    scan.thread.reset();
    if (thread.joinable()) thread.join();
}

}  // namespace companion_programs
