#include "gui/sdl/ui_memory_file.hpp"

#include <fstream>
#include <iterator>
#include <span>

#include "support/output_file.hpp"

namespace gui::sdl {

UiMemoryFile::UiMemoryFile(std::filesystem::path path) : path_(std::move(path)) {}

void UiMemoryFile::load(Context& ctx) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) return;
    std::ifstream in(path_, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // An unreadable file is passed over: the next save writes it afresh.
    if (!in.good() && !in.eof()) return;
    ctx.load_settings(text);
    saved_ = std::move(text);
}

std::expected<bool, std::string> UiMemoryFile::save_if_changed(Context& ctx) {
    std::string text = ctx.save_settings();
    if (saved_ && *saved_ == text) return false;
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto ok = support::write_output_file(path_, bytes, true); !ok) return std::unexpected(ok.error().message);
    saved_ = std::move(text);
    return true;
}

}  // namespace gui::sdl
