// The role of the part the player plays. Stored as one byte (0 keys, 1 bass, 2 drums, 3 guitar)
// wherever a role byte is kept, and written in JSON by its lower-case name.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "support/json/reader.hpp"
#include "support/json/writer.hpp"

namespace player::session {

enum class PartRole : std::uint8_t { Keys = 0, Bass = 1, Drums = 2, Guitar = 3 };

inline constexpr std::array<std::string_view, 4> kPartRoleNames = {"keys", "bass", "drums", "guitar"};

constexpr std::string_view part_role_name(PartRole role) {
    return kPartRoleNames[static_cast<std::size_t>(role)];
}

bool read_part_role(support::json::Reader& reader, PartRole& out);
void write_part_role(support::json::Writer& writer, PartRole role);

}  // namespace player::session
