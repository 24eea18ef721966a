// The CJK font: looked for once per process beside the program (compressed, then plain), else
// unpacked from the built-in copy, else taken from the system's Noto CJK collection. A font file
// found on disk is parsed inside a host's process, so the search trusts only folders and files
// owned by root or by us that nobody else may write, and caps what it reads and unpacks.
//
//   const font_assets::CjkFont& cjk = font_assets::cjk_font_bytes();   // same record every call
//   if (!cjk.empty()) defs.add("dravo-cjk", ..cjk.bytes.., cjk.face_family ...);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace font_assets {

struct CjkFont {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // null when no CJK font could be had
    // The face of a collection by its family name; empty for a single-face file.
    std::string face_family;

    bool empty() const { return !bytes || bytes->empty(); }
};

// A font file larger than this is not read: the CJK font is about 16 MB.
inline constexpr std::size_t kMaxFontFileBytes = std::size_t{32} << 20;
// How many folders a root's walk looks at: the root and up to five above it.
inline constexpr int kMaxFolderWalk = 6;
inline constexpr std::string_view kCjkFileCompressed = "NotoSansCJKsc-Regular.otf.br";
inline constexpr std::string_view kCjkFilePlain = "NotoSansCJKsc-Regular.otf";
inline constexpr std::array<std::string_view, 4> kCjkSubfolders = {"share/morvek-software/fonts", "Resources/fonts",
                                                                   "resources/fonts", "fonts"};
// The system's collection and the face in it: face 0 of the collection is the Japanese one.
inline constexpr std::string_view kSystemCjkFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr std::string_view kSystemCjkFamily = "Noto Sans CJK SC";

// At least 12 bytes starting with a TrueType, OpenType or collection signature.
bool is_font_data(std::span<const std::uint8_t> bytes);
// Unpacks a Brotli-compressed font; nothing when the stream is damaged, unpacks past the 64 MiB
// cap, or is not font data.
std::optional<std::vector<std::uint8_t>> decode_brotli_font(std::span<const std::uint8_t> compressed);
// Reads a font file (".br" files unpacked) when it is a trusted regular file of at most
// kMaxFontFileBytes holding font data.
std::optional<std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path);

// Whether a folder or file with this owner and mode may supply a font: owned by root or by the
// effective user, and not writable by everyone.
bool is_trusted_owner_and_mode(unsigned owner, unsigned mode);
bool is_trusted_path(const std::filesystem::path& path);

// The folder of the shared object or program holding this code, then that of the running
// executable when it differs.
std::vector<std::filesystem::path> cjk_search_roots();

struct CjkSources {
    std::vector<std::filesystem::path> roots;
    std::span<const std::uint8_t> builtin_compressed;
    std::filesystem::path system_file;
    std::string system_family;
};
// The program's own sources: cjk_search_roots(), the built-in copy and the system collection.
CjkSources default_cjk_sources();
// One search through `sources`, in order; an empty record when none gives a font.
CjkFont load_cjk_font(const CjkSources& sources);

// The CJK font of this process: loaded from default_cjk_sources() on the first call (a second
// thread waits for it) and the same record on every later call.
const CjkFont& cjk_font_bytes();

}  // namespace font_assets
