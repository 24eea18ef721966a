#include "companion_programs/program_ref.hpp"

#include <string_view>

#include "support/unicode_text.hpp"

namespace companion_programs {
namespace {

bool is_valid_factory_name(std::string_view name) {
    // A name that is not UTF-8 could never be written into a document and read back.
    return !name.empty() && name.size() <= kMaxProgramNameBytes && support::is_clean_text(name);
}

}  // namespace

bool is_valid_program_name(const ProgramRef& program) {
    if (const auto* factory = std::get_if<FactoryProgram>(&program)) return is_valid_factory_name(factory->name);
    return true;
}

}  // namespace companion_programs
