// Fuzzes parse_preset_document, which reads every file in the sibling product's preset folder.
// Every input must end as a document or as one error text that carries a position inside the
// input; an accepted document holds only well-formed texts, and a second parse gives the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "companion_programs/preset_document.hpp"
#include "fuzz_checks.hpp"
#include "support/unicode_text.hpp"

namespace {

using fuzz_checks::require;

bool texts_are_utf8(const companion_programs::PresetDocument& document) {
    bool ok = support::is_valid_utf8(document.name) && support::is_valid_utf8(document.author);
    if (document.chain)
        for (const std::string& id : *document.chain) ok = ok && support::is_valid_utf8(id);
    for (const auto& [id, module] : document.modules) {
        ok = ok && support::is_valid_utf8(id);
        for (const auto& [control, value] : module.controls) ok = ok && support::is_valid_utf8(control);
    }
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = companion_programs::parse_preset_document(text);
    if (!document) {
        const auto& error = document.error();
        fuzz_checks::require_error_text(error.message);
        require(error.line >= 1 && error.column <= size);
        require(error.message.ends_with(" at line " + std::to_string(error.line) + " column " +
                                        std::to_string(error.column)));
        return 0;
    }
    require(texts_are_utf8(*document));
    auto again = companion_programs::parse_preset_document(text);
    require(again.has_value() && *again == *document);
    return 0;
}
