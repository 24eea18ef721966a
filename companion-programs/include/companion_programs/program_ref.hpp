// The choice of a companion program: no program (`direct`), a factory program by its exact name,
// or a user preset by the SHA-256 digest of its file's bytes (renaming the file keeps the
// program, editing it makes another). The player stores it as a part's sound patch; the sound
// menu lists entries of it. Two choices are equal when the variant and its name or digest are.
//
//   ProgramRef patch = FactoryProgram{"Crystal Studio Clean"};
//   if (!is_valid_program_name(patch)) ...
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace companion_programs {

struct DirectProgram {
    bool operator==(const DirectProgram&) const = default;
};

struct FactoryProgram {
    std::string name;
    bool operator==(const FactoryProgram&) const = default;
};

struct UserProgram {
    std::array<std::uint8_t, 32> digest{};
    bool operator==(const UserProgram&) const = default;
};

// In the order of its variants: direct, factory, user.
using ProgramRef = std::variant<DirectProgram, FactoryProgram, UserProgram>;

inline constexpr std::size_t kMaxProgramNameBytes = 128;

// `direct` and `user` always; `factory` when the name is 1..=128 bytes of well-formed UTF-8
// with no character below U+0020 and none in U+007F..=U+009F.
bool is_valid_program_name(const ProgramRef& program);

}  // namespace companion_programs
