// The voicing request as the strummed guitar planner states it, and its mapping onto
// `PhysicalVoicingRequest`.
//
// Mapping: the material is the required plus the optional pitch classes; a nonzero shape option
// allows barres (it is the flag the shape summary takes); a nonzero catalog flag allows interior
// mutes (catalog mode is the looser search; its strict variant clears the flag); the root is the
// preferred bass; the bass pitch class is the required bass and the further slot the required top
// (12 = none for both). Every string played open earns weight 1, so ringing grips rank first among
// otherwise equal ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fret/voicing_search.hpp"

namespace fret {

struct PlannerVoicingRequest {
    std::vector<std::uint8_t> required_pitch_classes;
    std::vector<std::uint8_t> optional_pitch_classes;
    std::uint64_t max_candidates = 24;
    std::array<std::optional<StringFret>, 6> pins{};
    OpenPitches open_pitches{};
    std::uint8_t shape_option = 1;
    std::uint8_t catalog_flag = 0;
    std::uint8_t root_pitch_class = kNoPitchClass;
    std::uint8_t bass_pitch_class = kNoPitchClass;
    std::uint8_t further_pitch_class = kNoPitchClass;
    std::uint8_t neck_low_fret = 0;
    std::uint8_t neck_high_fret = 0;
    std::uint8_t span_frets = 4;
    std::uint8_t min_sounding_strings = 1;
    bool operator==(const PlannerVoicingRequest&) const = default;
};

PhysicalVoicingRequest to_physical_voicing_request(const PlannerVoicingRequest& request);

}  // namespace fret
