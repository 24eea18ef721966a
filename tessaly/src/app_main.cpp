#include "tessaly/app_main.hpp"

#include <expected>
#include <filesystem>
#include <ostream>
#include <string_view>

#include "player_kit/app/acceptance.hpp"
#include "vst3_host/discovery/scanner_child.hpp"

namespace tessaly {
namespace {

constexpr std::string_view kUsage = "[--help | --acceptance-smoke --output-dir <directory>]";

// The window and the self-test are not part of this build yet; both report that as a start-up
// failure rather than pretending to run.
std::expected<void, std::string> run_native_shell(const ProductIdentity&, Renderer,
                                                  std::span<const std::uint8_t>, const std::string&) {
    return std::unexpected(std::string("the player window is not available in this build yet"));
}

void write_failure(std::ostream& err, const ProductIdentity& identity, const std::string& reason) {
    err << identity.display_name << " \u2014 " << reason << '\n';
}

}  // namespace

ProductIdentity tessaly_identity() {
    return ProductIdentity{"Tessaly", "TS\u201301", 0x4AA9FD};
}

std::vector<std::string> collect_args_after_program(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

// A probe child answers through its scan channel only, so the stream goes unused.
std::optional<int> run_scanner_child(const std::vector<std::string>& args, std::ostream&) {
    return vst3_host::run_scanner_child(args);
}

int run_acceptance_command(const ProductIdentity& identity, const std::vector<std::string>& rest,
                           std::ostream& out, std::ostream& err) {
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
