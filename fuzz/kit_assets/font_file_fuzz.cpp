// Font files from disk: the first byte chooses how the rest arrives (a plain file, a ".br" file,
// or Brotli bytes in memory). Whatever comes back is font data within the size caps.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "font_assets/cjk_font.hpp"
#include "font_assets/fonts.hpp"
#include "fuzz_checks.hpp"

namespace {

const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "font-file-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        fuzz_checks::require(made != nullptr);
        return std::filesystem::path(made);
    }();
    return dir;
}

void check(const std::optional<std::vector<std::uint8_t>>& bytes, std::size_t cap) {
    if (!bytes) return;
    fuzz_checks::require(font_assets::is_font_data(*bytes));
    fuzz_checks::require(bytes->size() <= cap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: check(font_assets::decode_brotli_font(body), font_assets::kMaxDecompressedBytes); break;
        default: {
            const auto path = scratch() / (data[0] % 3 == 1 ? font_assets::kCjkFilePlain : font_assets::kCjkFileCompressed);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
            const auto read = font_assets::read_font_file(path);
            check(read, data[0] % 3 == 1 ? font_assets::kMaxFontFileBytes : font_assets::kMaxDecompressedBytes);
            // A plain file is taken as it is or not at all.
            if (read && data[0] % 3 == 1) fuzz_checks::require(std::equal(read->begin(), read->end(), body.begin(), body.end()));
            break;
        }
    }
    return 0;
}
