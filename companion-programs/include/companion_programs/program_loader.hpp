// Turning a part's program choice into a ready rack, and running audio through it. Loading reads
// files, parses and prepares, so it runs where the player builds a part's instruments; processing
// runs on the audio thread and neither allocates nor locks.
//
//   auto program = load_companion_program(CompanionProduct::Pelmora, patch, 48000);
//   if (!program) show(program.error().message);
//   else process_companion_program(program->get(), left, right);  // empty pointer: dry
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "companion_programs/preset_folder.hpp"
#include "rack/chain.hpp"
#include "support/error.hpp"

namespace companion_programs {

inline constexpr std::uint32_t kMinProgramSampleRate = 16'000;
inline constexpr std::uint32_t kMaxProgramSampleRate = 192'000;

enum class ProgramLoadErrorKind : std::uint8_t {
    InvalidProgram,  // "Invalid program": rate out of range or an invalid factory name
    UnknownRack,     // "Unknown rack": a listed factory name that no rig builds
    Document,        // a user preset that no longer parses: the reader's message
    Preset,          // a user preset that no longer converts: the conversion's message
};

struct ProgramLoadError {
    ProgramLoadErrorKind kind;
    std::string message;
    bool operator==(const ProgramLoadError&) const = default;
};

// An empty pointer is "no program" (the part plays dry), not an error.
using LoadedProgram = std::expected<std::unique_ptr<rack::PreparedChain>, ProgramLoadError>;

struct DocumentBytes {
    std::string_view bytes;
};
struct FactoryName {
    std::string_view name;
};
using ProgramSource = std::variant<DocumentBytes, FactoryName>;

LoadedProgram load_companion_program(CompanionProduct product, const ProgramRef& program,
                                     std::uint32_t sample_rate);

LoadedProgram build_companion_program_chain(CompanionProduct product, const ProgramSource& source,
                                            std::uint32_t sample_rate);

// In place over the shorter buffer's length, in pieces of at most 1024 frames; frames past it
// and the buffers of an absent program are left as they are.
void process_companion_program(rack::PreparedChain* program, std::span<float> left, std::span<float> right);

}  // namespace companion_programs
