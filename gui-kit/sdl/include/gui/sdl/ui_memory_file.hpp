// The UI memory's settings file: found under the user's configuration folder, read once at start
// (a file beyond the size cap is ignored and written afresh), written through a temporary sibling
// when its text changed. Without a home folder the memory lives for the run only.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/context.hpp"
#include "gui/sdl/ui_memory_text.hpp"

namespace gui::sdl {

// $XDG_CONFIG_HOME/tessaly/ui-memory.ini when that is absolute, else <home>/.config/tessaly/...
// with the home from $HOME when absolute, else the user's entry in the password database
// (`account_home`); nullopt when there is none of these.
std::optional<std::filesystem::path> ui_memory_path(std::optional<std::string_view> xdg_config_home,
                                                    std::optional<std::string_view> home,
                                                    std::optional<std::string_view> account_home = std::nullopt);
// The same from this process's environment and password database entry.
std::optional<std::filesystem::path> default_ui_memory_path();

class UiMemoryFile {
public:
    // Without a path the memory is kept for the run only: nothing is read or written.
    explicit UiMemoryFile(std::optional<std::filesystem::path> path);
    // Loads the file into the context; a missing, unreadable, irregular or over-long one is passed
    // over, and the next save writes it afresh.
    void load(Context& ctx);
    // Writes the context's settings when they differ from what the file holds; true when written.
    std::expected<bool, std::string> save_if_changed(Context& ctx);
    const std::optional<std::filesystem::path>& path() const { return path_; }

    // Runs right before `load` opens the file, so a test can put something else in its place.
    void set_before_open_for_testing(std::function<void()> hook) { before_open_ = std::move(hook); }

private:
    std::optional<std::filesystem::path> path_;
    std::optional<std::string> saved_;  // the file's text as last read or written
    std::function<void()> before_open_;
};

}  // namespace gui::sdl
