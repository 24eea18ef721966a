#include "arranger/accompaniment/section_arrangement/plan/section_planners.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "arranger/accompaniment/generate/generation.hpp"
#include "arranger/accompaniment/generate/plan_validation.hpp"

namespace arranger {
namespace {

// Slow-practice schema: generated at the planning tempo, stored at the practice tempo.
constexpr std::uint32_t kSlowPracticeSchema = 4;

bool slow_practice_requested(const GenerationOptions& options) {
    return options.slow_practice == 1u;
}

// The locked segment as the generator must see it: at the planning tempo, with no slow-practice
// flag left anywhere, and a slow-practice schema stepped back to the plain one it came from.
Accompaniment prepare_locked_segment(Accompaniment segment, float planning_tempo) {
    segment.tempo_bpm = planning_tempo;
    segment.options.slow_practice.reset();
    for (auto& [id, settings] : segment.section_settings) settings.options.slow_practice.reset();
    if (effective_schema(segment) == kSlowPracticeSchema && !segment.sampled_seeds) {
        set_effective_schema(segment, segment.source_occurrences.empty() ? 1 : 2);
    }
    return segment;
}

}  // namespace

std::expected<Accompaniment, GenerationError> plan_slow_practice_section(
    const sequencer::Song& section_song, const style::StyleManifest& manifest,
    const GenerationOptions& options, const Accompaniment* locked) {
    auto validated = validate_generation_options(options);
    if (!validated) return std::unexpected(std::move(validated.error()));
    if (auto ok = sequencer::validate_song(section_song); !ok) {
        return std::unexpected(generation_error_from_song(ok.error()));
    }
    const bool slow = slow_practice_requested(options);
    const float song_tempo = section_song.tempo_bpm;
    const float minimum = manifest.tempo.minimum_bpm;
    const bool both_locked =
        options.locks[kBassPart] && options.locks[kDrumsPart] && locked != nullptr;
    const bool below = song_tempo < minimum;
    if (below && !slow && !both_locked) {
        return std::unexpected(invalid_generation_options(
            "below-style-minimum generation requires an explicit source slow-practice revision; "
            "old sources can only preserve both locked tracks"));
    }
    float planning_tempo = song_tempo;
    if (slow || (below && both_locked)) {
        planning_tempo = std::isnan(song_tempo) ? minimum : std::max(song_tempo, minimum);
    }
    if (locked && (options.locks[kBassPart] || options.locks[kDrumsPart]) &&
        std::bit_cast<std::uint32_t>(locked->tempo_bpm) != std::bit_cast<std::uint32_t>(song_tempo)) {
        return std::unexpected(make_generation_error(
            GenerationErrorKind::IncompatibleLock,
            "locked sources must already match the actual practice tempo before reference planning"));
    }
    sequencer::Song planning_song = section_song;
    planning_song.tempo_bpm = planning_tempo;
    if (auto ok = sequencer::validate_song(planning_song); !ok) {
        return std::unexpected(generation_error_from_song(ok.error()));
    }
    GenerationOptions generation_options = options;
    generation_options.slow_practice.reset();
    std::optional<Accompaniment> prepared;
    if (locked) prepared = prepare_locked_segment(*locked, planning_tempo);

    auto plan = generate_accompaniment_for_style(planning_song, manifest, generation_options,
                                                 prepared ? &*prepared : nullptr);
    if (!plan) return std::unexpected(std::move(plan.error()));
    plan->tempo_bpm = song_tempo;
    plan->options = options;
    if (slow) set_effective_schema(*plan, kSlowPracticeSchema);
    if (auto ok = validate_accompaniment(*plan); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(*plan);
}

}  // namespace arranger
