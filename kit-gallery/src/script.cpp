/*
 * Turns a JSON list of input steps into lists of gui events, one list per frame, and hands them
 * out frame by frame. parse_script checks the steps in order and appends their events to the
 * newest frame, while a "frame" step opens further ones. The first bad step ends parsing with an
 * error that gives its index, counted from 0. next_frame then moves out the list at the current
 * position and steps on, so a Script can be played only once.
 */
#include "kit_gallery/script.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kit_gallery {
namespace {

GalleryError bad(std::size_t step, std::string_view what) {
    return {GalleryErrorKind::InvalidValue, fmt::format("script step {}: {}", step, what)};
}

std::optional<gui::PointerButton> button_of(const nlohmann::json& v) {
    if (!v.is_string()) return std::nullopt;
    std::string s = v.get<std::string>();
    if (s == "primary") return gui::PointerButton::Primary;
    if (s == "secondary") return gui::PointerButton::Secondary;
    if (s == "middle") return gui::PointerButton::Middle;
    return std::nullopt;
}

}  // namespace

std::vector<gui::Event> Script::next_frame() {
    // After the end the caller may keep asking and gets empty lists; the check also guards the
    // index below.
    if (done()) return {};
    return std::move(frames_[at_++]);
}

std::expected<Script, GalleryError> parse_script(std::string_view json) {
    // The false argument turns off exceptions, so malformed text gives a discarded value, which
    // the next line tests first.
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("steps") || !doc["steps"].is_array())
        return std::unexpected(GalleryError{GalleryErrorKind::InvalidValue, "script must be {\"steps\": [...]}"});
    Script script;
    // The first frame must exist before the loop, since back() is taken for each step. The steps
    // move, frame 2, press give three frames: the move, an empty one, and the press.
    script.frames_.emplace_back();
    // Remembers the last move across steps and frames, because press and release steps carry no
    // position of their own.
    gui::Vec2 pointer;
    std::size_t index = 0;
    for (const nlohmann::json& step : doc["steps"]) {
        if (!step.is_object() || step.size() == 0) return std::unexpected(bad(index, "a step is an object"));
        // Fetched again for each step, because adding frames can reallocate the vector and leave
        // this reference dangling. The "frame" branch must not use it after adding.
        auto& events = script.frames_.back();
        // The first matching key decides the step: one with both "move" and "press" only moves.
        // The contains tests must come before the lookups, since operator[] on a const object
        // requires the key to exist.
        if (step.contains("move")) {
            const auto& m = step["move"];
            if (!m.is_array() || m.size() != 2 || !m[0].is_number() || !m[1].is_number())
                return std::unexpected(bad(index, "move takes [x, y]"));
            pointer = {m[0].get<float>(), m[1].get<float>()};
            events.push_back(gui::PointerMoved{pointer});
        } else if (step.contains("press") || step.contains("release")) {
            bool press = step.contains("press");
            auto b = button_of(step[press ? "press" : "release"]);
            if (!b) return std::unexpected(bad(index, "a button is primary, secondary or middle"));
            events.push_back(gui::PointerButtonEvent{pointer, *b, press, {}});
        } else if (step.contains("key")) {
            auto key = step["key"].is_string() ? gui::key_from_name(step["key"].get<std::string>()) : std::nullopt;
            if (!key) return std::unexpected(bad(index, "unknown key"));
            gui::Modifiers mods;
            if (step.contains("modifiers") && step["modifiers"].is_array())
                for (const auto& m : step["modifiers"]) {
                    // A modifier that is not a string becomes empty text and so ends in the error
                    // branch, without get throwing.
                    std::string s = m.is_string() ? m.get<std::string>() : "";
                    if (s == "ctrl") mods.ctrl = true;
                    else if (s == "shift") mods.shift = true;
                    else if (s == "alt") mods.alt = true;
                    else return std::unexpected(bad(index, "a modifier is ctrl, shift or alt"));
                }
            // Both events go into the same frame with the same modifiers, so a key step cannot
            // hold a key down across frames.
            events.push_back(gui::KeyEvent{*key, true, false, mods});
            events.push_back(gui::KeyEvent{*key, false, false, mods});
        } else if (step.contains("text")) {
            if (!step["text"].is_string()) return std::unexpected(bad(index, "text takes a string"));
            events.push_back(gui::TextEvent{step["text"].get<std::string>()});
        } else if (step.contains("frame")) {
            const auto& n = step["frame"];
            // Fractions such as 1.5 are refused, and the upper bound limits how many lists one
            // step can add.
            if (!n.is_number_integer() || n.get<long long>() < 1 || n.get<long long>() > 1000)
                return std::unexpected(bad(index, "frame takes a count in 1..=1000"));
            for (long long i = 0; i < n.get<long long>(); ++i) script.frames_.emplace_back();
        } else {
            return std::unexpected(bad(index, "unknown step"));
        }
        ++index;
    }
    return script;
}

}  // namespace kit_gallery
