#include "companion_programs/program_scan.hpp"

#include <cstdio>
#include <exception>
#include <functional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "support/thread_name.hpp"
#include "support/internal_error.hpp"

namespace companion_programs {
namespace {

void report_failure(std::string_view prefix, std::string_view why) noexcept {
    try {
        fmt::print(stderr, "{}: {}{}\n", kProgramScanThreadName, prefix, why);
    } catch (...) {
    }
}

// A thread entry: nothing may escape it and end the process. Whatever happens, the scan ends by
// publishing a list, so the menu can tell it has ended: a walk that failed part way publishes
// the factory entries and the user entries it had found.
void run_program_scan(CompanionProduct product, const std::shared_ptr<const std::vector<ProgramEntry>>& initial,
                      const std::shared_ptr<ProgramListCell>& result, const std::shared_ptr<std::atomic<bool>>& cancel,
                      const std::function<void()>& after_file_hashed) {
    std::vector<ProgramEntry> entries;
    try {
        support::set_current_thread_name(kProgramScanThreadName);
        entries = *initial;
        detail::list_preset_folder_observed(product, *cancel, entries, after_file_hashed);
    } catch (const support::InternalError& error) {
        report_failure("", error.what());
    } catch (const std::exception& error) {
        report_failure("scan failed: ", error.what());
    } catch (...) {
        report_failure("scan failed", "");
    }
    result->set(std::move(entries));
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
    const std::size_t factory = initial ? initial->size() : 0;
    // A published list starts with the factory entries, unless a failed scan could not even copy
    // them.
    if (result)
        if (const auto* list = result->get(); list && list->size() >= factory) return *list;
    return initial ? *initial : kNone;
}

ProgramScan start_program_scan(CompanionProduct product) {
    return detail::start_program_scan_observed(product, [] {});
}

namespace detail {

ProgramScan start_program_scan_observed(CompanionProduct product, std::function<void()> after_file_hashed) {
    ProgramScan scan;
    scan.initial = std::make_shared<const std::vector<ProgramEntry>>(factory_program_names(product));
    scan.result = std::make_shared<ProgramListCell>();
    scan.cancel = std::make_shared<std::atomic<bool>>(false);
    try {
        scan.thread.emplace(run_program_scan, product, scan.initial, scan.result, scan.cancel,
                            std::move(after_file_hashed));
    } catch (const std::system_error&) {
        // No thread: the scan has ended before it began, with the factory entries.
        scan.thread.reset();
        scan.result->set(*scan.initial);
    }
    return scan;
}

}  // namespace detail

void stop_program_scan(ProgramScan& scan) {
    if (scan.cancel) scan.cancel->store(true, std::memory_order_relaxed);
    if (!scan.thread) return;
    std::thread thread = std::move(*scan.thread);
    scan.thread.reset();
    if (thread.joinable()) thread.join();
}

}  // namespace companion_programs
