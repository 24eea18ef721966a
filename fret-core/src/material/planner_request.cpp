/*
 * Copies a planner request field by field into the search's own request type, without checking
 * anything; `check_request` in the search rejects bad bounds later. `melody` is not set and stays
 * absent, so the top note is constrained by pitch class only, not by exact pitch.
 */
#include "fret/planner_request.hpp"

namespace fret {

PhysicalVoicingRequest to_physical_voicing_request(const PlannerVoicingRequest& request) {
    PhysicalVoicingRequest out;
    // Starting from the required classes makes them a subset of the material, so this mapping
    // cannot trigger `RequiredNotesOutsideMaterial`.
    out.allowed_pitch_classes = request.required_pitch_classes;
    out.allowed_pitch_classes.insert(out.allowed_pitch_classes.end(),
                                     request.optional_pitch_classes.begin(),
                                     request.optional_pitch_classes.end());
    out.required_pitch_classes = request.required_pitch_classes;
    out.max_results = request.max_candidates;
    out.pins = request.pins;
    out.open_weights.fill(1);
    out.open_pitches = request.open_pitches;
    out.allow_barre = request.shape_option != 0;
    out.allow_interior_mutes = request.catalog_flag != 0;
    out.preferred_bass = request.root_pitch_class;
    out.required_bass = request.bass_pitch_class;
    out.required_top = request.further_pitch_class;
    out.lowest_fret = request.neck_low_fret;
    out.highest_fret = request.neck_high_fret;
    out.max_span = request.span_frets;
    out.min_sounding_strings = request.min_sounding_strings;
    return out;
}

}  // namespace fret
