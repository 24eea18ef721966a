// The touch model: a seeded velocity per struck string. Strummed modes fall off across the
// sweep; fingerstyle lifts the chord's first attack and the melody string and softens the bass.
#include <algorithm>
#include <cmath>

#include "arranger/strum/notes.hpp"
#include "rhythm/humanize_hash.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Separate salts give strummed and fingerstyle strokes different variations for the same seed,
// string and tick.
constexpr std::uint64_t kStrumTouchSalt = 0x23ab192b000000;
constexpr std::uint64_t kFingerTouchSalt = 0x23ab1a2b000000;
// Below this pitch a string is the bass register of a fingerstyle voicing.
constexpr std::uint8_t kBassRegisterPitch = 49;

std::uint8_t pitch_of(const GuitarVoicing& voicing, std::uint8_t string) {
    support::require_invariant(string < voicing.pitches.size() && voicing.pitches[string].has_value(),
                               "a struck string needs a sounding pitch");
    return *voicing.pitches[string];
}

// Sets a base level from the stroke, shifts it by string position or register, then adds the
// seeded variation. In mode 6, an unaccented down stroke after the chord start, at index 1 and
// pitch 45, gives 78 - 2.2 - 4 = 71.8 before the variation.
double fingerstyle_level(const GuitarSetup& setup, const GuitarVoicing& voicing,
                         const PlannedGesture& gesture, std::size_t index, std::uint8_t pitch) {
    const CatalogStroke& stroke = gesture.stroke;
    const bool up = stroke.direction == 1;
    const bool accented = stroke.accent != 0;
    const auto i = static_cast<double>(index);
    // The order ranks the cases: the chord's first tick beats an accent, and an accent beats the
    // stroke direction.
    double base = stroke.tick == voicing.start_tick ? 102.0 : accented ? 91.0 : up ? 69.0 : 78.0;
    if (setup.input.playing_mode == 6) {
        base -= up ? i * 3.0 : i * 2.2;
        if (pitch < kBassRegisterPitch) base -= 4.0;
    } else {
        // Looks at the whole voicing, including strings this gesture does not strike. The register
        // test comes first, so a top note below the bass limit is still softened.
        std::uint8_t highest = 0;
        for (const auto& p : voicing.pitches) highest = std::max<std::uint8_t>(highest, p.value_or(0));
        if (pitch < kBassRegisterPitch) {
            base -= 9.0;
        } else if (pitch == highest) {
            base += 9.0;
        } else if (!accented) {
            base -= 4.0;
        }
    }
    const std::uint64_t string = gesture.strings[index].string;
    // The draw depends only on the seed, string and tick, so planning the same material again
    // gives the same velocities.
    const double u = rhythm::seeded_unit(setup.input.seed, string ^ stroke.tick, kFingerTouchSalt);
    return base + (u - 0.5) * (stroke.late_flag != 0 ? 8.0 : 5.0);
}

// Reshapes the finished level by touch. In mode 1, a down stroke at level 80 and index 2 gives 80
// * 0.81 - 3.4 = 61.4. In mode 2, the first string of a down stroke gets the larger lift even
// without an accent.
double apply_touch_mode(std::uint8_t touch, double level, const CatalogStroke& stroke,
                        std::size_t index) {
    const bool up = stroke.direction == 1;
    const bool accented = stroke.accent != 0;
    const auto i = static_cast<double>(index);
    switch (touch) {
        case 1: return level * (up ? 0.73 : 0.81) - 1.7 * i;
        case 2:
            if (up) return level * 0.91;
            return level + (accented || index == 0 ? 15.0 : 7.0);
        case 3: return level + (accented ? 7.0 : -6.0);
        default: return level;
    }
}

}  // namespace

std::uint8_t touch_velocity(const GuitarSetup& setup, const GuitarVoicing& voicing,
                            const PlannedGesture& gesture, std::size_t index) {
    support::require_invariant(index < gesture.strings.size(), "a string index must lie in its gesture");
    const CatalogStroke& stroke = gesture.stroke;
    const std::uint8_t pitch = pitch_of(voicing, gesture.strings[index].string);
    const std::uint8_t mode = setup.input.playing_mode;
    double level = 0.0;
    if (mode == 6 || mode == 7) {
        level = fingerstyle_level(setup, voicing, gesture, index, pitch);
    } else {
        const std::uint64_t string = gesture.strings[index].string;
        const double u = rhythm::seeded_unit(setup.input.seed, string ^ stroke.tick, kStrumTouchSalt);
        // An accented stroke at index 3 starts from 96 - 4.5 = 91.5, before the variation.
        level = (u - 0.5) * 6.0 + (stroke.accent != 0 ? 96.0 : 76.0) - 1.5 * static_cast<double>(index);
    }
    level = apply_touch_mode(setup.input.extension_byte, level, stroke, index);
    // Intensity scales the level from 0.45 at 0 to the full value at 1.
    const double scaled = level * (static_cast<double>(setup.input.intensity) * 0.55 + 0.45);
    // The lower bound of 1 matters because MIDI reads a note-on with velocity 0 as a note-off.
    return static_cast<std::uint8_t>(std::clamp(std::round(scaled), 1.0, 127.0));
}

}  // namespace arranger
