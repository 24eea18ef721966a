// The program entry: decides from the command line whether this process is a probe child, a
// self-test run, a usage request or the windowed player, and returns the process exit code.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/sdl/shell.hpp"
#include "player_kit/app/product_identity.hpp"
#include "player_kit/native/player_app.hpp"

namespace tessaly {

using player_kit::ProductIdentity;

ProductIdentity tessaly_identity();
inline constexpr const char* kApplicationId = "com.morveksoftware.tessaly";

enum class Renderer : std::uint8_t { OpenGl = 0 };

// The process arguments without the program name, byte for byte.
std::vector<std::string> collect_args_after_program(int argc, char** argv);

// Probe child modes of the VST3 host. Returns the exit code when the arguments named a child mode
// and this process has answered as a probe child; otherwise nothing.
std::optional<int> run_scanner_child(const std::vector<std::string>& args, std::ostream& out);

// The window icon from its PNG; none when it cannot be decoded (the window then has no icon).
std::optional<gui::sdl::RgbaImage> decode_window_icon(std::span<const std::uint8_t> png);

// What the window's application object is made from: the identity, the product mark and the
// zenity file dialogs.
player_kit::PlayerAppOptions player_app_options(const ProductIdentity& identity);

// Runs the self-test with the arguments that follow "--acceptance-smoke".
int run_acceptance_command(const ProductIdentity& identity, const std::vector<std::string>& rest,
                           std::ostream& out, std::ostream& err);

int app_main(const ProductIdentity& identity, Renderer renderer, std::span<const std::uint8_t> icon_png,
             const std::string& app_id, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);

}  // namespace tessaly
