/*
 * Adds the player-dependent parts to a finished band plan: played bass controls, then the guitar,
 * then the keyboard. The chart is compiled once, and the checked song and its performance feed
 * each later step. The plan is moved from step to step, so each step sees what the earlier ones
 * stored, and the first failure ends the run with a message and no plan. Limits for the played
 * controls are first agreed over all section plans, because one set of limits serves the whole
 * performance.
 */
#include "arranger/accompaniment/band/policy_parts.hpp"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "arranger/accompaniment/band/compose.hpp"
#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/phrase/section_sources.hpp"
#include "arranger/accompaniment/playability/drum_kit.hpp"
#include "arranger/accompaniment/rhythm_controls/played_controls.hpp"

namespace arranger {
namespace {

// Built-in kit profiles are codes 0..=5; a custom manifest's higher codes name no kit.
constexpr std::uint8_t kLastKitCode = 5;

bool has_part(const sequencer::Song& song, sequencer::PlaybackPart part) {
    return std::ranges::any_of(song.playback_instructions,
                               [part](const auto& instruction) { return instruction.part == part; });
}

// A section without a timbre counts as playing on a kit.
bool drums_on_a_kit(const Accompaniment& plan) {
    return !plan.timbre || plan.timbre->drum_kit_code <= kLastKitCode;
}

}  // namespace

// Folds the sections into one hand. Sections whose technique has no hand limits are skipped, and
// if none has any the result is empty, not an error. Differing picking is refused. With equal
// picking the acoustic hand wins in either order: finger then acoustic switches to it, acoustic
// then finger keeps it.
std::expected<std::optional<HandLimits>, std::string> agree_bass_hand_limits(
    std::span<const Accompaniment> section_plans, const PlayerBassLimits& player) {
    std::optional<HandLimits> agreed;
    for (const auto& section : section_plans) {
        const BassKind kind = section.timbre ? section.timbre->bass_source_kind : BassKind::Finger;
        auto limits = bass_hand_limits_for_technique(kind, section.bass, player);
        if (!limits) return std::unexpected(std::move(limits.error().message));
        if (!*limits) continue;
        if (!agreed) {
            agreed = **limits;
        } else if (**limits != *agreed) {
            if ((*limits)->picking != agreed->picking)
                return std::unexpected(std::string(kBassTechniqueTransition));
            if (kind == BassKind::Acoustic) agreed = **limits;
        }
    }
    return agreed;
}

// Limits for a part without instructions stay unset, so a bass transition is refused only when
// bass instructions are played.
std::expected<RhythmControlLimits, std::string> played_control_limits(
    std::span<const Accompaniment> section_plans, bool bass_instructions, bool drum_instructions,
    float performance_tempo) {
    RhythmControlLimits limits;
    if (bass_instructions) {
        auto agreed = agree_bass_hand_limits(section_plans, PlayerBassLimits{});
        if (!agreed) return std::unexpected(std::move(agreed.error()));
        limits.hand_limits = *agreed;
    }
    // One section on a kit is enough to bound the drums of the whole performance.
    if (drum_instructions && std::ranges::any_of(section_plans, drums_on_a_kit))
        limits.drum_kit = default_drum_kit_bounds();
    limits.tempo_ceiling_bpm = performance_tempo;
    limits.preparation_ms = kPlayedControlPreparationMs;
    return limits;
}

// The plan is taken by value, so after a refusal the caller has only the message left.
std::expected<Accompaniment, std::string> generate_keyboard_stage(
    const sequencer::ValidatedSong& song, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    const Accompaniment* previous, Accompaniment plan) {
    auto keyed = generate_keyboard_part(song, performance, defaults, sections, previous, std::move(plan));
    if (!keyed) return std::unexpected(std::move(keyed.error().message));
    return std::move(*keyed);
}

std::expected<Accompaniment, std::string> build_policy_parts(
    const sequencer::Song& song, const sequencer::PerformanceSequence& sequence,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    const Accompaniment* previous, Accompaniment plan) {
    // The chart is validated once, here; the guitar and keyboard steps take it checked.
    auto compiled = sequencer::compile_checked_performance(song, sequence);
    if (!compiled) return std::unexpected(std::move(compiled.error().message));
    // These references point into compiled, which must therefore stay alive and unmoved until the
    // function returns.
    const sequencer::ValidatedSong& chart = compiled->song;
    const sequencer::Performance& performance = compiled->performance;
    const sequencer::Song& performed = performance.song;

    const bool bass_instructions = has_part(performed, sequencer::PlaybackPart::Bass);
    const bool drum_instructions = has_part(performed, sequencer::PlaybackPart::Drums);
    if (bass_instructions || drum_instructions) {
        std::vector<Accompaniment> section_plans;
        // Without occurrences the plan is treated as a single section. The section copies serve
        // only to find the limits; the controls are applied to the whole plan.
        if (!plan.source_occurrences.empty()) {
            auto split = split_plan_by_occurrence(plan);
            if (!split) return std::unexpected(std::move(split.error()));
            section_plans = std::move(*split);
        } else {
            section_plans.push_back(clone_accompaniment(plan));
        }
        auto limits = played_control_limits(section_plans, bass_instructions, drum_instructions,
                                            performed.tempo_bpm);
        if (!limits) return std::unexpected(std::move(limits.error()));
        auto controlled = apply_played_bass_controls(plan, performed, *limits);
        if (!controlled) return std::unexpected(std::move(controlled.error().message));
        plan = std::move(*controlled);
    }

    // A guitar is captured per section, so a performance without ranges has no source for it.
    if (performance.ranges.empty() && defaults.options.guitar)
        return std::unexpected(std::string(kGuitarNeedsSection));

    // The lock check gets a clone because the plan itself is still needed when the answer asks for
    // a new guitar. The answer is a refusal text, a plan to use as it is, or neither, which leads
    // to capture and finish.
    auto answer = check_guitar_lock(performance, defaults, sections, previous,
                                    clone_accompaniment(plan));
    if (auto* refusal = std::get_if<std::string>(&answer)) return std::unexpected(std::move(*refusal));
    if (auto* unchanged = std::get_if<Accompaniment>(&answer)) {
        plan = std::move(*unchanged);
    } else {
        // Capture and finish must be given the same flag, or the sources would be captured for one
        // way of composing and joined by another.
        const bool comping = has_part(performed, sequencer::PlaybackPart::Comping);
        auto captured = capture_band_guitar_sources(chart, performance, defaults, sections, comping,
                                                    previous);
        if (!captured) return std::unexpected(std::move(captured.error()));
        auto finished = finish_band_guitar(performance, defaults, sections, comping, *captured,
                                           previous, std::move(plan));
        if (!finished) return std::unexpected(std::move(finished.error()));
        plan = std::move(*finished);
    }
    // The keyboard comes last because it is laid over the finished plan, whose schema it keeps as
    // its base.
    return generate_keyboard_stage(chart, performance, defaults, sections, previous, std::move(plan));
}

}  // namespace arranger
