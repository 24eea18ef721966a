/*
 * Turns arguments of the form --name=value into a GalleryOptions, and maps pages to their names
 * and back. The parser walks the span from left to right and writes into one options value, so a
 * repeated option keeps its last value. The first bad argument ends the walk with an error, and
 * the caller then gets no partial options. The span must not include the program name, since it
 * would be rejected as an unknown option.
 */
#include "kit_gallery/options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace kit_gallery {
namespace {

constexpr std::array<std::string_view, 10> kLanguages = {"en", "zh-CN", "zh-Hant", "ja", "ko",
                                                         "de", "fr",    "es",      "pt", "ru"};

// For example, "--ppp=3" gives: --ppp must be 1 or 2; got "3".
GalleryError invalid(std::string_view option, std::string_view value, std::string_view allowed) {
    return {GalleryErrorKind::InvalidValue,
            fmt::format("{} must be {}; got \"{}\"", option, allowed, value)};
}

}  // namespace

// The match is exact and case-sensitive, so "Icons" gives nullopt. A new page needs an entry here,
// in page_name and in the list of the --page error text.
std::optional<Page> page_from_name(std::string_view name) {
    if (name == "widgets") return Page::Widgets;
    if (name == "popups") return Page::Popups;
    if (name == "chrome") return Page::Chrome;
    if (name == "titlebar") return Page::Titlebar;
    if (name == "catalogue") return Page::Catalogue;
    if (name == "icons") return Page::Icons;
    if (name == "studio") return Page::Studio;
    if (name == "controls") return Page::Controls;
    if (name == "menus") return Page::Menus;
    return std::nullopt;
}

std::string_view page_name(Page page) {
    switch (page) {
        case Page::Widgets: return "widgets";
        case Page::Popups: return "popups";
        case Page::Chrome: return "chrome";
        case Page::Titlebar: return "titlebar";
        case Page::Catalogue: return "catalogue";
        case Page::Icons: return "icons";
        case Page::Studio: return "studio";
        case Page::Controls: return "controls";
        case Page::Menus: return "menus";
    }
    // Reached only if the enum holds a value outside the cases above; it keeps the function from
    // ending without a return.
    return "widgets";
}

std::expected<GalleryOptions, GalleryError> parse_gallery_args(std::span<const std::string_view> args) {
    GalleryOptions o;
    for (std::string_view arg : args) {
        // Only the first equals sign splits, so "--script=a=b.json" has the value "a=b.json".
        // Without one, eq is npos and the argument is refused below, before name is compared.
        std::size_t eq = arg.find('=');
        std::string_view name = arg.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : arg.substr(eq + 1);
        if (eq == std::string_view::npos)
            return std::unexpected(GalleryError{GalleryErrorKind::UnknownOption,
                                                fmt::format("unknown option \"{}\" (options take --name=value)", arg)});
        if (name == "--page") {
            auto p = page_from_name(value);
            if (!p) return std::unexpected(invalid(name, value, "widgets, popups, chrome, titlebar, catalogue, icons, studio, controls or menus"));
            o.page = *p;
        } else if (name == "--lang") {
            if (std::find(kLanguages.begin(), kLanguages.end(), value) == kLanguages.end())
                return std::unexpected(invalid(name, value, "one of en, zh-CN, zh-Hant, ja, ko, de, fr, es, pt, ru"));
            o.lang = std::string(value);
        } else if (name == "--theme") {
            if (value != "dark" && value != "light") return std::unexpected(invalid(name, value, "dark or light"));
            o.dark = value == "dark";
        } else if (name == "--ppp") {
            if (value != "1" && value != "2") return std::unexpected(invalid(name, value, "1 or 2"));
            o.ppp = value == "1" ? 1.0f : 2.0f;
        } else if (name == "--script" || name == "--screenshot" || name == "--frame-log") {
            // An empty value is refused for all three, but whether the path exists is not checked
            // here. The nested conditional below yields the matching field itself, which is then
            // assigned.
            if (value.empty()) return std::unexpected(invalid(name, value, "a file path"));
            (name == "--script" ? o.script : name == "--screenshot" ? o.screenshot : o.frame_log) = std::string(value);
        } else if (name == "--worker-repaint-after") {
            double s = NAN;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
            // The end check refuses trailing text: "5s" parses as 5 but stops at the "s". The
            // range test is written as a negation so that NaN, which from_chars accepts as "nan",
            // fails it too.
            if (ec != std::errc() || end != value.data() + value.size() || !(s >= 0.0 && s <= 3600.0))
                return std::unexpected(invalid(name, value, "seconds in 0..=3600"));
            o.worker_repaint_after = s;
        } else {
            return std::unexpected(GalleryError{GalleryErrorKind::UnknownOption, fmt::format("unknown option \"{}\"", name)});
        }
    }
    return o;
}

}  // namespace kit_gallery
