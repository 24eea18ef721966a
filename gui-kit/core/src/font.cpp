#include "gui/font.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "support/embed_file.hpp"

// The default fonts are the committed files, linked into the library as they are.
TESSALY_EMBED_FILE(gui_dejavu_sans, TESSALY_FONT_ASSETS_DIR "/dejavu/DejaVuSans.ttf");
TESSALY_EMBED_FILE(gui_dejavu_sans_mono, TESSALY_FONT_ASSETS_DIR "/dejavu/DejaVuSansMono.ttf");

namespace gui {

std::span<const std::uint8_t> dejavu_sans_ttf() { return {gui_dejavu_sans_begin, gui_dejavu_sans_end}; }
std::span<const std::uint8_t> dejavu_sans_mono_ttf() { return {gui_dejavu_sans_mono_begin, gui_dejavu_sans_mono_end}; }

FontData FontData::from_bytes(std::vector<std::uint8_t> bytes, int face_index) {
    return FontData{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), face_index, {}};
}

FontData FontData::from_static(std::span<const std::uint8_t> bytes, int face_index) {
    // The embedded files are small enough that one shared copy per process costs nothing. One
    // copy per file also lets contexts that install the same fonts share one atlas, which
    // recognises font data by its address. The bytes are compared as well, so that a caller whose
    // bytes do not live as promised still gets its own.
    static std::mutex lock;
    static std::map<std::pair<const std::uint8_t*, std::size_t>, std::shared_ptr<const std::vector<std::uint8_t>>> copies;
    std::lock_guard guard(lock);
    auto& copy = copies[{bytes.data(), bytes.size()}];
    if (!copy || !std::ranges::equal(*copy, bytes))
        copy = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    return FontData{copy, face_index, {}};
}

void FontDefinitions::add(std::string name, FontData data, std::string_view family, FontPriority priority) {
    auto& list = families[std::string(family)];
    std::erase(list, name);
    if (priority == FontPriority::First) list.insert(list.begin(), name);
    else list.push_back(name);
    font_data.insert_or_assign(std::move(name), std::move(data));
}

FontDefinitions FontDefinitions::defaults() {
    static const FontData sans = FontData::from_static(dejavu_sans_ttf());
    static const FontData mono = FontData::from_static(dejavu_sans_mono_ttf());
    FontDefinitions d;
    d.add("DejaVuSans", sans, kProportional, FontPriority::Last);
    d.add("DejaVuSansMono", mono, kMonospace, FontPriority::Last);
    d.families[std::string(kProportional)].push_back("DejaVuSansMono");
    d.families[std::string(kMonospace)].push_back("DejaVuSans");
    return d;
}

}  // namespace gui
