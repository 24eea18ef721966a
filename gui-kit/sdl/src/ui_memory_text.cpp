#include "gui/sdl/ui_memory_text.hpp"

namespace gui::sdl {
namespace {

// What ImGui's loader reads: lines end at either '\n' or '\r'; a line that opens with '[', closes
// with ']' and holds "][" in between starts a "[Type][Name]" section (any other bracketed line
// is skipped and the section goes on), and the type is compared as a C string, up to a NUL.
enum class LineKind { Other, Header, WindowHeader };

LineKind kind_of(std::string_view line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return LineKind::Other;
    const std::string_view inside = line.substr(1, line.size() - 2);
    const std::size_t type_end = inside.find(']');
    if (type_end == std::string_view::npos || inside.find('[', type_end + 1) == std::string_view::npos)
        return LineKind::Other;
    std::string_view type = inside.substr(0, type_end);
    type = type.substr(0, type.find('\0'));
    return type == "Window" ? LineKind::WindowHeader : LineKind::Header;
}

}  // namespace

std::string keep_first_window_entries(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    std::size_t windows = 0;
    bool dropping = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (const LineKind kind = kind_of(line); kind != LineKind::Other)
            dropping = kind == LineKind::WindowHeader && ++windows > kMaxUiMemoryWindows;
        // The line's own end marker goes with it.
        const std::size_t next = end < text.size() ? end + 1 : end;
        if (!dropping) kept.append(text.substr(at, next - at));
        at = next;
    }
    return kept;
}

}  // namespace gui::sdl
