// The UI memory's settings file: read once at start, written through a temporary sibling when
// its text changed.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/context.hpp"

namespace gui::sdl {

class UiMemoryFile {
public:
    explicit UiMemoryFile(std::filesystem::path path);
    // Loads the file into the context; a missing or unreadable one is passed over.
    void load(Context& ctx);
    // Writes the context's settings when they differ from what the file holds; true when written.
    std::expected<bool, std::string> save_if_changed(Context& ctx);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> saved_;  // the file's text as last read or written
};

}  // namespace gui::sdl
