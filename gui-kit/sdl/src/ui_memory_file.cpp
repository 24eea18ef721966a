/*
 * Finds, reads and writes the file that keeps the toolkit's settings between runs. The path comes
 * from the environment or the password database, and without one loading and saving do nothing.
 * load hands the trimmed text to the context and remembers the original in saved_; save_if_changed
 * compares against that and writes only on a difference. Read failures are passed over, while a
 * failed write is returned to the caller.
 */
#include "gui/sdl/ui_memory_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include "support/input_file.hpp"
#include "support/output_file.hpp"

namespace gui::sdl {
namespace {

namespace fs = std::filesystem;

std::optional<std::string_view> absolute_folder(std::optional<std::string_view> text) {
    if (!text || text->empty() || !fs::path(*text).is_absolute()) return std::nullopt;
    return text;
}

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string_view(value);
}

// This user's home folder as the password database gives it (HOME may be unset under a service
// manager or a stripped environment).
std::optional<std::string> account_home_folder() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // ERANGE means the buffer is too small, so it is doubled and tried again. From 16384 bytes,
    // six doublings reach the limit of 1 MiB; if that is still too small, found stays null and
    // there is no result.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (std::size_t{1} << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->pw_dir) return std::nullopt;
    // pw_dir points into buffer, so it has to be copied before returning.
    return std::string(found->pw_dir);
}

}  // namespace

std::optional<fs::path> ui_memory_path(std::optional<std::string_view> xdg_config_home,
                                       std::optional<std::string_view> home,
                                       std::optional<std::string_view> account_home) {
    // An XDG folder is used as it is, while a home folder gets .config added: /h gives a file
    // below /h/.config.
    if (auto folder = absolute_folder(xdg_config_home)) return fs::path(*folder) / "tessaly" / "ui-memory.ini";
    auto base = absolute_folder(home);
    if (!base) base = absolute_folder(account_home);
    if (!base) return std::nullopt;
    return fs::path(*base) / ".config" / "tessaly" / "ui-memory.ini";
}

std::optional<fs::path> default_ui_memory_path() {
    const auto xdg = env("XDG_CONFIG_HOME");
    const auto home = env("HOME");
    if (absolute_folder(xdg) || absolute_folder(home)) return ui_memory_path(xdg, home);
    const auto account = account_home_folder();
    return ui_memory_path(xdg, home, account ? std::optional<std::string_view>(*account) : std::nullopt);
}

UiMemoryFile::UiMemoryFile(std::optional<fs::path> path) : path_(std::move(path)) {}

void UiMemoryFile::load(Context& ctx) {
    if (!path_) return;
    if (before_open_) before_open_();
    // One byte past the cap tells an over-long file from one exactly at it.
    auto bytes = support::read_regular_file(*path_, kMaxUiMemoryBytes + 1, "the UI memory file");
    // A missing, unreadable or irregular file is passed over: the next save writes it afresh.
    if (!bytes) return;
    if (bytes->size() > kMaxUiMemoryBytes) {
        fmt::print(stderr, "UI memory file is larger than 1 MiB, ignored and rewritten: {}\n", path_->string());
        return;
    }
    std::string text(bytes->begin(), bytes->end());
    ctx.load_settings(keep_first_window_entries(text));
    // The full text is kept, not the trimmed one: if sections were dropped, the next save can see
    // the difference and rewrite the file.
    saved_ = std::move(text);
}

std::expected<bool, std::string> UiMemoryFile::save_if_changed(Context& ctx) {
    if (!path_) return false;
    std::string text = ctx.save_settings();
    if (saved_ && *saved_ == text) return false;
    std::error_code ec;
    // The error code is ignored because the write below fails and reports it if the folder is
    // missing.
    fs::create_directories(path_->parent_path(), ec);
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto ok = support::write_output_file(*path_, bytes, true); !ok) return std::unexpected(ok.error().message);
    // Set only after a successful write, so a failed one is tried again at the next call.
    saved_ = std::move(text);
    return true;
}

}  // namespace gui::sdl
