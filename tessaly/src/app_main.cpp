/*
 * Turns the command line into one road and an exit code: 0 for success or help, 1 for a self-test
 * or window that failed, 2 for arguments it does not know, or a probe child's own code. app_main
 * lets the probe child answer first, then judges the first argument, and opens the window when
 * there are no arguments at all. The window road gathers its options here and hands the shell a
 * creator for the application object. Failures travel up as error text and are written out where
 * the exit code is chosen.
 */
#include "tessaly/app_main.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string_view>

#include "dravo/images/png_decode.hpp"
#include "gui/sdl/shell.hpp"
#include "player_kit/app/acceptance.hpp"
#include "player_kit/file/zenity_dialogs.hpp"
#include "player_kit/native/player_app.hpp"
#include "tessaly/app_assets.hpp"
#include "vst3_host/discovery/scanner_child.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace tessaly {
namespace {

constexpr std::string_view kUsage = "[--help | --acceptance-smoke --output-dir <directory>]";

std::expected<void, std::string> run_native_shell(const ProductIdentity& identity, Renderer,
                                                  std::span<const std::uint8_t> icon_png, const std::string& app_id) {
    gui::sdl::WindowOptions options;
    options.title = identity.display_name;
    options.app_id = app_id;
    options.icon = decode_window_icon(icon_png);
    options.inner_size = {1080.0f, 694.0f};
    options.min_inner_size = {800.0f, 574.0f};
    options.renderer = gui::sdl::RendererChoice::OpenGl;  // the one renderer choice there is

    auto ran = gui::sdl::run_native(identity.display_name, options, player_kit::app_creator(player_app_options(identity)));
    if (!ran) return std::unexpected(ran.error().message);
    return {};
}

void write_failure(std::ostream& err, const ProductIdentity& identity, const std::string& reason) {
    err << identity.display_name << " \u2014 " << reason << '\n';
}

}  // namespace

std::optional<gui::sdl::RgbaImage> decode_window_icon(std::span<const std::uint8_t> png) {
    auto decoded = dravo::decode_png(png, dravo::PngTransform::Expand, dravo::PngLimits{});
    if (!decoded) return std::nullopt;
    gui::sdl::RgbaImage icon{decoded->width, decoded->height, {}};
    if (decoded->channels == 4) {
        icon.pixels = std::move(decoded->pixels);
    } else {
        icon.pixels.reserve(std::size_t{decoded->width} * decoded->height * 4);
        // Three-channel pixels gain an opaque alpha: 10 20 30 becomes 10 20 30 255. Testing i + 2
        // keeps the whole triple inside the buffer and ends the loop at once on an empty one; six
        // bytes give i = 0 and i = 3.
        for (std::size_t i = 0; i + 2 < decoded->pixels.size(); i += 3) {
            icon.pixels.insert(icon.pixels.end(), decoded->pixels.begin() + i, decoded->pixels.begin() + i + 3);
            icon.pixels.push_back(255);
        }
    }
    return icon;
}

player_kit::PlayerAppOptions player_app_options(const ProductIdentity& identity) {
    player_kit::PlayerAppOptions app;
    app.identity = identity;
    // The title bar's mark is its own small image: the mark loader refuses the 1024-pixel icon.
    const auto mark = product_mark_png();
    app.product_mark_png.assign(mark.begin(), mark.end());
    // The one hosted insert, over the VST3 host.
    app.new_insert_panel = [](const ProductIdentity& id, std::shared_ptr<support::RepaintSlot> repaint) {
        return player_kit::new_insert_panel_hooks(
            player_kit::new_insert_panel(id.display_name, vst3_host::new_insert_host(), std::move(repaint)));
    };
    // Modal over the window: a dialog left behind it would look like a program that hung.
    auto dialogs = std::make_shared<player_kit::ZenityFileDialogs>();
    // The lambda must take its copy before the move below, which empties the local pointer. Both
    // then share one object, so the window id set here reaches the dialogs the application opens.
    app.window_created = [dialogs](std::uint64_t x11_window) { dialogs->set_parent_window(x11_window); };
    app.dialogs = std::move(dialogs);
    return app;
}

ProductIdentity tessaly_identity() {
    return ProductIdentity{"Tessaly", "TS\u201301", 0x4AA9FD};
}

std::vector<std::string> collect_args_after_program(int argc, char** argv) {
    std::vector<std::string> args;
    // With no arguments the list is empty, which app_main takes as the request for the window.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

// A probe child answers through its scan channel only, so the stream goes unused.
std::optional<int> run_scanner_child(const std::vector<std::string>& args, std::ostream&) {
    return vst3_host::run_scanner_child(args);
}

int run_acceptance_command(const ProductIdentity& identity, const std::vector<std::string>& rest,
                           std::ostream& out, std::ostream& err) {
    // The size test comes first because it guards both indexes. Exactly `--output-dir` and a
    // non-empty directory pass; anything else ends with 2 before the self-test starts or a word is
    // written.
    if (rest.size() != 2 || rest[0] != "--output-dir" || rest[1].empty()) return 2;
    // The directory is used byte for byte, whatever its encoding.
    auto result = player_kit::acceptance_smoke(identity, std::filesystem::path(rest[1]), out);
    if (!result) {
        err << result.error() << '\n';
        return 1;
    }
    return 0;
}

int app_main(const ProductIdentity& identity, Renderer renderer, std::span<const std::uint8_t> icon_png,
             const std::string& app_id, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
    // Has to run before the checks below, which would refuse the child flags as unknown arguments.
    // The condition asks whether a value is present, not whether it is non-zero, so a child code
    // of 0 also ends the process here.
    if (auto child_code = run_scanner_child(args, out)) return *child_code;

    if (!args.empty()) {
        const std::string& first = args.front();
        if (first == "--acceptance-smoke") {
            return run_acceptance_command(identity, {args.begin() + 1, args.end()}, out, err);
        }
        if (first == "--help" || first == "-h") {
            out << identity.display_name << '\n' << app_id << ' ' << kUsage << '\n';
            return 0;
        }
        return 2;
    }

    auto shell = run_native_shell(identity, renderer, icon_png, app_id);
    if (!shell) {
        write_failure(err, identity, shell.error());
        return 1;
    }
    return 0;
}

}  // namespace tessaly
