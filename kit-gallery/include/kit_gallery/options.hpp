// The gallery's command line:
//   kit-gallery --page=widgets|popups|chrome|titlebar|catalogue|icons|studio|controls|menus --lang=<code> --theme=dark|light --ppp=1|2
//               --script=steps.json --screenshot=out.png
// and, for the window tests, --frame-log=<file> (one line per frame and per event of note) and
// --worker-repaint-after=<seconds> (a worker thread asks for one repaint then).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace kit_gallery {

enum class Page : std::uint8_t { Widgets, Popups, Chrome, Titlebar, Catalogue, Icons, Studio, Controls, Menus };

struct GalleryOptions {
    Page page = Page::Widgets;
    std::string lang = "en";
    bool dark = true;
    float ppp = 1.0f;
    std::optional<std::string> script;
    std::optional<std::string> screenshot;
    std::optional<std::string> frame_log;
    std::optional<double> worker_repaint_after;
    bool operator==(const GalleryOptions&) const = default;
};

enum class GalleryErrorKind : std::uint8_t { UnknownOption, InvalidValue };

struct GalleryError {
    GalleryErrorKind kind;
    std::string message;
    bool operator==(const GalleryError&) const = default;
};

// Pages kit issues add register here by name.
std::optional<Page> page_from_name(std::string_view name);
std::string_view page_name(Page page);

std::expected<GalleryOptions, GalleryError> parse_gallery_args(std::span<const std::string_view> args);

}  // namespace kit_gallery
