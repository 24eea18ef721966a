// The preset folder as the walk sees it: opened without following a link in its place, listed
// without descending, and its files read only when they are regular files. A FIFO or a device
// with a preset's name would otherwise block the reading thread for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace companion_programs::platform {

class PresetFolder {
public:
    // None when the path is missing, is not a directory, or is a symbolic link.
    static std::optional<PresetFolder> open(const std::filesystem::path& folder);

    PresetFolder(PresetFolder&& other) noexcept;
    PresetFolder& operator=(PresetFolder&&) = delete;
    PresetFolder(const PresetFolder&) = delete;
    PresetFolder& operator=(const PresetFolder&) = delete;
    ~PresetFolder();

    // The raw names of the entries among the first `max_entries` the listing yields ("." and
    // ".." aside) that are neither directories nor symbolic links.
    std::vector<std::string> list_file_names(std::size_t max_entries) const;

    // The whole content of a regular file of 1..=max_size bytes that also fits the budget.
    // Once the file is open and checked its size is taken from the budget, even if the read
    // then fails. None for anything skipped.
    std::optional<std::string> read_file(const std::string& name, std::uint64_t max_size,
                                         std::uint64_t& budget) const;

private:
    explicit PresetFolder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace companion_programs::platform
