// Scripted input for the gallery window, in the harness's scenario words:
//   {"steps": [{"move": [150, 120]}, {"press": "primary"}, {"release": "primary"},
//              {"key": "Z", "modifiers": ["ctrl"]}, {"text": "a"}, {"frame": 2}]}
// Events go out with the next frame; "frame": n lets n frames pass first.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "gui/input.hpp"
#include "kit_gallery/options.hpp"

namespace kit_gallery {

class Script {
public:
    // The events of the next frame (empty while frames are waited for).
    std::vector<gui::Event> next_frame();
    bool done() const { return at_ >= frames_.size(); }

private:
    friend std::expected<Script, GalleryError> parse_script(std::string_view json);
    std::vector<std::vector<gui::Event>> frames_;
    std::size_t at_ = 0;
};

std::expected<Script, GalleryError> parse_script(std::string_view json);

}  // namespace kit_gallery
