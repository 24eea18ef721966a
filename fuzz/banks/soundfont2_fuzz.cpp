// Fuzzes the SoundFont 2 reader and the bank the synthesizer builds from it. A file is either
// refused with one error text, or read into records that write back to a file which reads as the
// same records; a bank that loads answers its preset lookups from its own list.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_checks.hpp"
#include "synth/sf2_file.hpp"
#include "synth/soundfont_bank.hpp"

using fuzz_checks::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto file = synth::parse_sf2(bytes);
    if (!file) {
        fuzz_checks::require_error_text(file.error().message);
    } else {
        const auto written = synth::write_sf2(*file);
        auto again = synth::parse_sf2(written);
        require(again.has_value() && *again == *file);
        require(synth::write_sf2(*again) == written);
    }
    auto bank = synth::load_soundfont_bank(bytes);
    if (!bank) {
        fuzz_checks::require_error_text(bank.error().message);
        return 0;
    }
    require(file.has_value());
    for (const auto& preset : (*bank)->presets()) {
        const int found = (*bank)->find_preset(preset.bank, preset.program);
        require(found >= 0 && static_cast<std::size_t>(found) < (*bank)->preset_count());
    }
    return 0;
}
