// Companion plug-in discovery: finds the VST3 plug-in of a role's companion product (the guitar
// rack for guitar, the bass rack for bass, the audio engine for keys) without user input, or
// checks a bundle the user picked. Candidates are probed out of process through the host on the
// thread "instrument-plug-in-discovery", which is never joined: it owns its channel end and its
// repaint-slot reference, and a replaced receiver simply drops its result.
//
//   auto started = start_plug_in_discovery(host, PartRole::Guitar, std::nullopt, saved, repaint);
//   if (!started) return started.error();            // a start code
//   auto result = started->try_recv();                // per UI frame
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "audio_out/insert_host.hpp"
#include "companion_programs/preset_folder.hpp"
#include "player/session/part_role.hpp"
#include "player/session/performance_file.hpp"
#include "support/channel.hpp"
#include "support/repaint_slot.hpp"

namespace audio_out {

using companion_programs::CompanionProduct;

inline constexpr std::string_view kMakerVendor = "Morvek Software";
inline constexpr std::string_view kMakerShortName = "Morvek";
inline constexpr const char* kDiscoveryThreadName = "instrument-plug-in-discovery";

struct CompanionProductRow {
    CompanionProduct product;
    std::string_view id;  // lower case; the maker product id of its plug-ins
    std::string_view display_name;
    std::array<std::string_view, 2> names;  // the display name, and without its spaces
    bool instrument;                        // the class it needs: instrument, else effect
};

const CompanionProductRow& companion_product_row(CompanionProduct product);
// None for the drums.
std::optional<CompanionProduct> companion_product_for_role(player::session::PartRole role);

struct DiscoveryHint {
    std::string uid;
    std::string vendor;
};

// A found class, or a code: 0 no candidate bundle, 1 none qualifies, 2 the program's own path is
// unknown.
using DiscoveryResult = std::variant<PluginDescriptor, std::uint8_t>;

// A saved or hinted class is the described one: the same uid, and the same vendor once trimmed,
// ignoring ASCII case.
bool same_plugin_class(std::string_view uid, std::string_view vendor, const PluginDescriptor& descriptor);
bool matches_companion_product(const CompanionProductRow& product, std::string_view vendor, std::string_view name);
bool is_instrument_descriptor(const PluginDescriptor& descriptor);
bool is_effect_descriptor(const PluginDescriptor& descriptor);

// The paths to look at, in order and without repeats, only those that exist: for each name the
// program's "plugins" folder and its bundle there, then for each root, name and vendor folder
// (none, the maker's name, its short form) the root, the folder and the bundle. Folders stay in
// the list; probing skips whatever is not a ".vst3".
std::vector<std::filesystem::path> companion_candidates(const CompanionProductRow& product,
                                                        const std::filesystem::path& plugins_folder,
                                                        const std::vector<std::filesystem::path>& roots);

// The thread body; probes through the host.
DiscoveryResult find_companion_plugin(InsertHost& host, const CompanionProductRow& product,
                                      const std::optional<std::filesystem::path>& bundle,
                                      const std::optional<DiscoveryHint>& hint);

// A receiver of the one result, or a start code: 0 the saved insert is not the companion's, 1 the
// role has none, 2 the thread could not be spawned.
std::expected<support::Receiver<DiscoveryResult>, std::uint8_t> start_plug_in_discovery(
    std::shared_ptr<InsertHost> host, player::session::PartRole role, const std::optional<std::filesystem::path>& bundle,
    const std::optional<player::session::InsertState>& saved, std::shared_ptr<support::RepaintSlot> repaint);

}  // namespace audio_out
