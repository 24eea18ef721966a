// The fuzz targets reach the packed reader, never the banks compiled into the program.
#include "library/packed_bank_data.hpp"

namespace player::library::detail {

const std::array<PackedBankData, 3> kPackedBanks{};

}  // namespace player::library::detail
