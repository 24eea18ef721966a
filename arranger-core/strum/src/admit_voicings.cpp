// Voicing admission: each stored grip against the setup it names, in time order: the neck
// window, the pitches the tuning, capo and frets produce, the string count and hand span, the
// shared fingering, and the authored chord symbol it realises.
#include <algorithm>
#include <vector>

#include "arranger/strum/admission.hpp"
#include "fret/shape.hpp"
#include "harmony/chord.hpp"

namespace arranger {
namespace {

std::unexpected<GuitarPlanError> refuse(std::string_view text) {
    return std::unexpected(performance_error(text));
}

// Checks the time span, text sizes and occurrence numbers. An absent provenance passes but an
// empty one does not, while the chord symbol may be empty at this stage.
bool bounds_hold(const CapturedGuitarSource& source, const GuitarVoicing& voicing) {
    // The occurrence is counted from zero: under policy 2 a count of 64 is allowed, with
    // occurrences 0 to 63.
    const std::uint64_t candidate_limit = source.policy_revision == 2 ? 64 : 24;
    return voicing.start_tick < voicing.end_tick && voicing.end_tick <= source.length_ticks &&
           !voicing.label.empty() && voicing.label.size() <= 1024 &&
           voicing.chord_symbol.size() <= 1024 &&
           (!voicing.provenance ||
            (!voicing.provenance->empty() && voicing.provenance->size() <= 1024)) &&
           voicing.occurrence_count >= 1 && voicing.occurrence_count <= candidate_limit &&
           voicing.occurrence < voicing.occurrence_count;
}

// The sounding pitches in string order, or the refusal of the first string that disagrees.
std::expected<std::vector<std::uint8_t>, GuitarPlanError> sounding_pitches(
    const GuitarVoicing& voicing, const StrumPlannerInput& input, std::uint32_t policy) {
    std::vector<std::uint8_t> pitches;
    bool sounded = false;
    bool gap_after_sound = false;
    for (std::size_t s = 0; s < 6; ++s) {
        const fret::StringFret string = voicing.frets[s];
        // The neck window includes both ends and applies to fretted strings only, so an open
        // string passes whatever the lowest fret is.
        if (string.is_fretted() && (string.fret == 0 || string.fret < input.neck_low_fret ||
                                    string.fret > input.neck_high_fret)) {
            return refuse("fret outside captured neck");
        }
        std::optional<std::uint8_t> expected;
        if (string.sounds()) {
            // An open pitch of 40 with capo 2 and offset 3 gives 45.
            expected = static_cast<std::uint8_t>(input.open_strings[s] + input.capo + string.offset());
        }
        // For a silent string the expected value is empty, so a pitch stored on a muted string is
        // refused as well.
        if (voicing.pitches[s] != expected) {
            return refuse("absolute string pitch/open/capo disagrees with fret");
        }
        if (!string.sounds()) {
            // Remembers a silent string that comes after a sounding one. Silent strings at either
            // edge do no harm, because the flag matters only if a later string sounds.
            gap_after_sound = gap_after_sound || sounded;
            continue;
        }
        // With strings 1 and 2 sounding, 3 silent and 4 sounding, policy 1 refuses at string 4.
        // Other policies let the gap stand.
        if (policy == 1 && gap_after_sound) {
            return refuse("a sweep cannot invent missing internal strings");
        }
        sounded = true;
        pitches.push_back(*expected);
    }
    return pitches;
}

// Works out the fingering again from the frets and demands the same fingers and barre. Another
// playable fingering of the same frets is refused too.
std::expected<void, GuitarPlanError> admit_fingering(const GuitarVoicing& voicing,
                                                     const StrumPlannerInput& input) {
    const auto shape = fret::summarize_fretted_shape(voicing.frets, input.shape_option != 0);
    if (!shape) return refuse("no shared four-finger/barre assignment");
    if (!finger_assignments_equal(shape->fingers, voicing.fingering) ||
        shape->barre != voicing.barre) {
        return refuse("stored fingering is not the shared witness");
    }
    return {};
}

bool contains(const std::vector<harmony::PitchClass>& set, harmony::PitchClass pc) {
    return std::find(set.begin(), set.end(), pc) != set.end();
}

// Tests the pitches in both directions: every required chord tone must sound, and nothing outside
// the chord may sound except a slash bass.
std::expected<void, GuitarPlanError> admit_chord(const GuitarVoicing& voicing,
                                                 const std::vector<std::uint8_t>& pitches) {
    const auto chord = harmony::parse_chord_suffix_intervals(voicing.chord_symbol);
    if (!chord) return refuse(chord.error().message);
    std::vector<harmony::PitchClass> sounding;
    // Octaves are dropped, so 40 and 52 both count as pitch class 4.
    for (const auto pitch : pitches) sounding.push_back(pitch % 12);
    // The voicing intervals are the tones that must be present; the full interval set further down
    // is the list of tones that may be present.
    for (const auto pc : harmony::pitch_class_set(chord->root, chord->suffix->voicing_intervals)) {
        if (!contains(sounding, pc)) return refuse("authored characteristic chord tone missing");
    }
    // The first string wins a tie for the lowest pitch.
    std::size_t lowest = 0;
    // Compares pitches and not string numbers, since a captured tuning need not rise from string
    // to string.
    for (std::size_t i = 1; i < pitches.size(); ++i) {
        if (pitches[i] < pitches[lowest]) lowest = i;
    }
    const bool slash = chord->bass != harmony::kNoBass;
    // The empty test must come first, because the lowest pitch is read right after it.
    if (slash && (pitches.empty() || pitches[lowest] % 12 != chord->bass)) {
        return refuse("authored slash bass is not the actual lowest pitch");
    }
    const auto tones = harmony::pitch_class_set(chord->root, chord->suffix->intervals);
    for (const auto pitch : pitches) {
        // The bass exemption holds only at the lowest pitch. With bass class 6 outside the chord
        // and a lowest pitch of 42, 42 is allowed, but a 54 above it is refused despite sharing
        // the class.
        const bool slash_bass = slash && pitch == pitches[lowest] && pitch % 12 == chord->bass;
        if (!contains(tones, pitch % 12) && !slash_bass) {
            return refuse("unauthorized harmonic material in realized strings");
        }
    }
    return {};
}

// Range-checks the setup index before using it, then derives the pitches, which both the string
// count and the chord check need.
std::expected<void, GuitarPlanError> admit_voicing(const CapturedGuitarSource& source,
                                                   std::size_t index) {
    const GuitarVoicing& voicing = source.voicings[index];
    if (voicing.setup >= source.setups.size()) return refuse("voicing context index");
    if (!bounds_hold(source, voicing)) return refuse("voicing provenance/bounds");
    // A voicing may start exactly where the previous one ends, and gaps between voicings are
    // accepted.
    if (index > 0 && voicing.start_tick < source.voicings[index - 1].end_tick) {
        return refuse("overlapping or unordered harmonic realizations");
    }
    const StrumPlannerInput& input = source.setups[voicing.setup].input;
    auto pitches = sounding_pitches(voicing, input, source.policy_revision);
    if (!pitches) return std::unexpected(pitches.error());
    // Both limits are inclusive: exactly the minimum number of strings and exactly the maximum
    // span pass.
    if (pitches->size() < input.min_sounding_strings || fret::fretted_span(voicing.frets) > input.span_frets) {
        return refuse("voicing string count/span");
    }
    if (auto fingering = admit_fingering(voicing, input); !fingering) return fingering;
    return admit_chord(voicing, *pitches);
}

}  // namespace

// Goes through the voicings in stored order, since each one is compared with its predecessor's
// end.
std::expected<void, GuitarPlanError> admit_guitar_voicings(const CapturedGuitarSource& source) {
    for (std::size_t i = 0; i < source.voicings.size(); ++i) {
        if (auto admitted = admit_voicing(source, i); !admitted) return admitted;
    }
    return {};
}

}  // namespace arranger
