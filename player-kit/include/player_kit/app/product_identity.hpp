// Who the program is: its display name, model code and accent colour.
#pragma once

#include <cstdint>
#include <string>

namespace player_kit {

struct ProductIdentity {
    std::string display_name;  // window title, shell application name, first usage line
    std::string model_code;
    std::uint32_t accent_rgb = 0;  // 0xBBGGRR in a little-endian word: bytes red, green, blue

    bool operator==(const ProductIdentity&) const = default;
};

}  // namespace player_kit
