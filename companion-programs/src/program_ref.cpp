#include "companion_programs/program_ref.hpp"

#include <string_view>

#include "support/unicode_text.hpp"

namespace companion_programs {
namespace {

bool is_valid_factory_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxProgramNameBytes) return false;
    for (std::size_t at = 0; at < name.size();) {
        const support::Utf8Char c = support::decode_utf8_at(name, at);
        // A name that is not UTF-8 could never be written into a document and read back.
        if (!c.valid || c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point <= 0x9F))
            return false;
        at += c.length;
    }
    return true;
}

}  // namespace

bool is_valid_program_name(const ProgramRef& program) {
    if (const auto* factory = std::get_if<FactoryProgram>(&program)) return is_valid_factory_name(factory->name);
    return true;
}

}  // namespace companion_programs
