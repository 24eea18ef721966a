// Files written for the user go through a temporary sibling: the bytes go into a fresh
// ".output-XXXXXX.part" beside the destination (created exclusively), are flushed to the device
// and only then moved onto the destination. A destination thus keeps its old content or gets
// the complete new one, and no failure leaves the temporary behind.
//
//   auto pending = support::write_via_temp_file(path, /*replace_allowed=*/true);
//   if (!pending) return pending.error();
//   if (auto ok = pending->write_all(bytes); !ok) return ok.error();  // or write to fd()
//   if (auto ok = support::commit_output(std::move(*pending)); !ok) return ok.error();
//
// Without replacement an existing destination (file, folder or link) fails with AlreadyExists,
// also when it appears between opening and committing (the move refuses to replace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "support/error.hpp"

namespace support {

enum class OutputErrorKind : std::uint8_t {
    IsADirectory,
    PermissionDenied,
    AlreadyExists,
    InvalidInput,
    NotFound,
    Other,  // any other system error, passed on with its text
};

struct OutputError {
    OutputErrorKind kind;
    std::string message;  // "<what failed>: <system text> (<path>)"
    std::filesystem::path path;
    int system_error = 0;  // errno, 0 for the checks of our own

    bool operator==(const OutputError&) const = default;
};

class PendingOutput {
public:
    PendingOutput(PendingOutput&& other) noexcept;
    PendingOutput& operator=(PendingOutput&& other) noexcept;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    // Uncommitted: closes and deletes the temporary (a failed delete is ignored).
    ~PendingOutput();

    int fd() const { return fd_; }
    const std::filesystem::path& destination() const { return destination_; }
    const std::filesystem::path& temporary_path() const { return temporary_; }
    bool replace_allowed() const { return replace_allowed_; }

    // Writes the whole buffer (retrying short writes and interruptions).
    std::expected<void, OutputError> write_all(std::span<const std::uint8_t> bytes);

private:
    friend std::expected<PendingOutput, OutputError> open_pending_output(
        const std::filesystem::path&, bool, const std::function<std::string()>&);
    friend std::expected<void, OutputError> commit_output(PendingOutput&& output);
    PendingOutput(std::filesystem::path destination, std::filesystem::path temporary, int fd,
                  bool replace_allowed);
    void discard();

    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool replace_allowed_ = false;
};

std::expected<PendingOutput, OutputError> write_via_temp_file(const std::filesystem::path& destination,
                                                             bool replace_allowed);
std::expected<void, OutputError> commit_output(PendingOutput&& output);

// As write_via_temp_file, with the six random characters of each attempt drawn from
// `random_name` (tests use it to force collisions).
std::expected<PendingOutput, OutputError> open_pending_output(
    const std::filesystem::path& destination, bool replace_allowed,
    const std::function<std::string()>& random_name);

// Opening, writing the whole buffer and committing in one call.
std::expected<void, OutputError> write_output_file(const std::filesystem::path& destination,
                                                   std::span<const std::uint8_t> bytes,
                                                   bool replace_allowed);

// The destination checks used when opening and again when committing.
std::expected<void, OutputError> check_output_destination(const std::filesystem::path& destination,
                                                          bool replace_allowed);

}  // namespace support
