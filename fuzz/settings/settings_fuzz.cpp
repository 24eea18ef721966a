// Fuzzes the settings reader: the UI memory file's text cut to its first window entries, then the
// typed memory's lines of its "[DravoMemory][Data]" section read as the toolkit's loader hands
// them over. The cut keeps at most the allowed window sections, changes nothing else and is
// idempotent; the memory read writes back lines that read again into the same memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <algorithm>

#include "fuzz_checks.hpp"
#include "gui/memory.hpp"
#include "gui/sdl/ui_memory_text.hpp"

namespace {

using fuzz_checks::require;

// Calls `line_of_memory` for each line of the memory's section and counts the window sections, the
// way Dear ImGui's loader splits the text.
template <typename F>
std::size_t walk(std::string_view text, F&& line_of_memory) {
    std::size_t windows = 0;
    bool in_memory = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end < text.size() ? end + 1 : end;
        if (line.empty() || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view inside = line.substr(1, line.size() - 2);
            const std::size_t type_end = inside.find(']');
            if (type_end == std::string_view::npos) continue;
            const std::size_t name_start = inside.find('[', type_end + 1);
            if (name_start == std::string_view::npos) continue;
            std::string_view type = inside.substr(0, type_end);
            type = type.substr(0, type.find('\0'));
            std::string_view name = inside.substr(name_start + 1);
            name = name.substr(0, name.find('\0'));
            if (type == "Window") ++windows;
            in_memory = type == "DravoMemory" && name == "Data";
            continue;
        }
        if (in_memory) line_of_memory(line.substr(0, line.find('\0')));
    }
    return windows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > gui::sdl::kMaxUiMemoryBytes) return -1;  // the file is ignored before any of this
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string kept = gui::sdl::keep_first_window_entries(text);
    require(kept.size() <= text.size());
    require(gui::sdl::keep_first_window_entries(kept) == kept);
    const std::size_t windows = walk(text, [](std::string_view) {});
    gui::Memory memory;
    const std::size_t kept_windows = walk(kept, [&](std::string_view line) { memory.read_persisted_line(line); });
    require(kept_windows == std::min(windows, gui::sdl::kMaxUiMemoryWindows));
    if (windows <= gui::sdl::kMaxUiMemoryWindows) require(kept == text);

    const std::string written = memory.write_persisted();
    gui::Memory again;
    std::size_t at = 0;
    while (at < written.size()) {
        const std::size_t end = written.find('\n', at);
        require(end != std::string::npos);
        require(again.read_persisted_line(std::string_view(written).substr(at, end - at)));
        at = end + 1;
    }
    require(again.write_persisted() == written);
    return 0;
}
