/*
 * Spells a note number as pitch class and octave, and strips trailing digits from a text.
 */
#include "player_kit/stage/note_names.hpp"

#include <array>

namespace player_kit {

std::string note_name(std::uint8_t note) {
    static constexpr std::array<std::string_view, 12> kNames{
        "C", "C\u266F", "D", "E\u266D", "E", "F", "F\u266F", "G", "A\u266D", "A", "B\u266D", "B"};
    std::string name{kNames[note % 12]};
    // Octaves count from -1, so 60 gives 60 / 12 - 1 = 4 and "C4", while 0 gives "C-1".
    name += std::to_string(int(note / 12) - 1);
    return name;
}

// The result views the caller's characters, so it must not outlive them; text made up only of
// digits comes back empty.
std::string_view trim_trailing_digits(std::string_view text) {
    while (!text.empty() && text.back() >= '0' && text.back() <= '9') text.remove_suffix(1);
    return text;
}

}  // namespace player_kit
