/*
 * Holds the fixed facts about each product: where its presets lie, which extension they carry, how
 * large a file may be and which factory programs it offers. The folder walk takes its location and
 * size limit from here, and the program list starts from the factory names. Paths are only
 * composed, so a returned folder need not exist.
 */
#include <array>

#include "companion_programs/preset_folder.hpp"
#include "platform/known_folders.hpp"

namespace companion_programs {
namespace {

// The sound menu's order of the guitar rack's factory programs; every name is also a rig that
// rack-core builds.
constexpr std::array<std::string_view, 48> kFactoryProgramNames = {
    "Crystal Studio Clean", "80s Chorus Clean", "Funk Glass Squeeze", "Warm Jazz Hollowbody",
    "Country Chicken Pickin'", "Acoustic Studio Air", "Classic Plexi Crunch", "Hard Rock Anthem",
    "Stadium Rock Stack", "Garage Punk Grit", "Indie Jangle Crunch", "90s Grunge Wall",
    "5150 Modern Chug", "Djent Precision", "Recto Wall of Sound", "Drop-C Deathcore",
    "Thrash Bay Area", "Prog Metal Rhythm", "Blackened Tremolo", "Doom Sludge Fuzz",
    "80s Hair Metal", "Nu-Metal Bounce", "Liquid Solo Lead", "Shred Sweep Precision",
    "Singing Sustain Lead", "Fusion Legato", "Neoclassical Shred", "Arena Lead Echo",
    "Texas Blues Velk", "Edge of Breakup", "Slow Tremolo Blues", "Psychedelic Phaser",
    "Ambient Shimmer Wash", "Post-Rock Swell", "Frozen Pad Drone", "Lo-Fi Bedroom Tape",
    "Bell Rotor Clean", "Palmwire Funk", "Twin Track Jangle", "Rust Rail Fuzz",
    "Seven String Lock", "Basalt Doom", "Dotted Lead", "Satin Slide",
    "Gospel Rotary", "Swamp Pulse", "Glass Orbit", "Tidal Arps",
};

// The variable replaces the base folder only; the vendor, product and "presets" levels are still
// added beneath it. A relative value is ignored in favour of the user's data folder, and with
// neither there is no location.
std::optional<PresetLocation> morvek_location(const char* variable, const char* product,
                                              std::string_view extension) {
    auto base = platform::absolute_path_from_environment(variable);
    if (!base) base = platform::user_data_folder();
    if (!base) return std::nullopt;
    return PresetLocation{*base / "Morvek Software" / product / "presets", extension};
}

}  // namespace

std::optional<PresetLocation> companion_preset_location(CompanionProduct product) {
    switch (product) {
        // Extensions are written in lower case because the walk lowers only the file name before
        // comparing.
        case CompanionProduct::Pelmora: return morvek_location("PELMORA_DATA_HOME", "Pelmora", ".pmpreset.json");
        case CompanionProduct::Brandeck:
            return morvek_location("BRANDECK_DATA_HOME", "Brandeck", ".bdpreset.json");
        case CompanionProduct::Sorvane: {
            // This product has no variable to override its base and uses a different folder
            // layout.
            const auto base = platform::user_data_folder();
            if (!base) return std::nullopt;
            return PresetLocation{*base / "Sorvane" / "data" / "presets", ".mkpreset"};
        }
    }
    return std::nullopt;
}

// The limits are in bytes: 524'288 is 512 KiB and 33'554'432 is 32 MiB.
std::uint64_t largest_preset_file(CompanionProduct product) {
    switch (product) {
        case CompanionProduct::Pelmora:
        case CompanionProduct::Brandeck: return 524'288;
        case CompanionProduct::Sorvane: return 33'554'432;
    }
    // A limit of 0 makes read_file() refuse every file, since it takes none that is empty or
    // larger than the limit.
    return 0;
}

std::vector<ProgramEntry> factory_program_names(CompanionProduct product) {
    std::vector<ProgramEntry> entries;
    if (product != CompanionProduct::Pelmora) return entries;
    entries.reserve(kFactoryProgramNames.size());
    for (std::string_view name : kFactoryProgramNames)
        entries.push_back({std::string(name), FactoryProgram{std::string(name)}});
    return entries;
}

}  // namespace companion_programs
