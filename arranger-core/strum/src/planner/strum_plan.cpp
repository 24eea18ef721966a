// The strum plan: a plain 4/4 chart strummed in its style's strum family over one shared route.
// Every stroke rings for a share of the time to the next one, never less than its sweep plus the
// minimum gate, and stops before the fretting hand must leave for the next grip and before the
// next silence.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "arranger/strum/bar_fragments.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/strum/physical.hpp"
#include "arranger/strum/planner.hpp"
#include "arranger/strum/route.hpp"
#include "entry.hpp"
#include "rhythm/humanize_hash.hpp"
#include "support/internal_error.hpp"
#include "../tick_arith.hpp"

namespace arranger {
namespace {

// Feeds the velocity hash together with the seed and attack tick. Changing it can change the
// velocities that an existing seed produces.
constexpr std::uint64_t kVelocitySalt = 0x23aaab22800000ULL;
// The gap kept free before the next attack, converted to ticks at the ceiling tempo in
// build_strum_plan.
constexpr double kGuardMs = 10.0;

struct SoundingString {
    std::uint8_t string = 0;
    std::uint8_t fret = 0;
};

// Strings come back in ascending index order and there is at least one. The callers depend on
// both: they read front and back to measure the sweep, and stroke_strings trims from the front.
std::vector<SoundingString> sounding_strings(const GuitarVoicing& voicing) {
    std::vector<SoundingString> strings;
    for (std::uint8_t s = 0; s < 6; ++s) {
        if (voicing.frets[s].sounds()) strings.push_back({s, voicing.frets[s].offset()});
    }
    if (strings.empty()) {
        throw support::InternalError("strum plan: grip " + voicing.label + " sounds no string");
    }
    return strings;
}

// Families whose strokes are short and choppy ring for a little over half the distance.
std::uint64_t gate_share(std::uint8_t family) {
    // These are percentages of the distance to the next attack. At a distance of 480 ticks, 55
    // gives 264 and 85 gives 408.
    return family == 3 || family == 4 || family == 6 ? 55 : 85;
}

// Preparation (kind 1) and disabled-source (kind 2) rests never cut a stroke.
bool silences(const RestControlRange& range) {
    return range.kind != kRestPreparation && range.kind != kRestDisabledSource;
}

// The comparison is strict, so a silence starting on the tick itself is not found here;
// inside_silence covers that case. Without a later silence the result is the largest tick, which
// leaves the caller's minimum unchanged.
std::uint64_t first_silence_after(std::span<const RestControlRange> rests, std::uint64_t tick) {
    std::uint64_t first = std::numeric_limits<std::uint64_t>::max();
    for (const auto& range : rests) {
        if (silences(range) && range.start_tick > tick) first = std::min(first, range.start_tick);
    }
    return first;
}

bool inside_silence(std::span<const RestControlRange> rests, std::uint64_t tick) {
    return std::any_of(rests.begin(), rests.end(), [&](const RestControlRange& r) {
        return silences(r) && r.start_tick <= tick && tick < r.end_tick;
    });
}

// The hash takes the attack tick but not the string, so all strings of one stroke share the same
// random offset. The index is the place in striking order, and each later string loses 1.5. At
// intensity 1 and u of 0.5, an accented stroke gives 96 on its first string and 93 on its third;
// at intensity 0 the first gives 43. The lower clamp keeps a note from reaching velocity 0.
std::uint8_t stroke_velocity(const StrumPlannerInput& input, std::uint64_t attack_tick,
                             bool accent, std::size_t index) {
    const double u = rhythm::seeded_unit(input.seed, attack_tick, kVelocitySalt);
    const double shape = -1.5 * static_cast<double>(index) + (u - 0.5) * 6.0 + (accent ? 96.0 : 76.0);
    const double v = std::round((static_cast<double>(input.intensity) * 0.55 + 0.45) * shape);
    return static_cast<std::uint8_t>(std::clamp(v, 1.0, 127.0));
}

// The strings one attack strikes, in the order the pick meets them: a muted attack keeps only
// the top strings (two of three or more, one of two).
std::vector<SoundingString> stroke_strings(const std::vector<SoundingString>& sounding,
                                           const SpanAttack& attack) {
    std::vector<SoundingString> strings = sounding;
    if (attack.muted) {
        // Six sounding strings keep two, two keep one, and one keeps none, which makes strike skip
        // the attack. The list must not be empty, or the subtraction would wrap. Trimming comes
        // before the reversal because it relies on ascending order.
        const std::size_t keep = std::min<std::size_t>(strings.size(), 3) - 1;
        strings.erase(strings.begin(), strings.end() - static_cast<std::ptrdiff_t>(keep));
    }
    if (attack.direction == 1) std::reverse(strings.begin(), strings.end());
    return strings;
}

// Values shared by all strokes of one voicing. The params are held by reference and must outlive
// it; preparation_start is the tick by which each stroke has to have ended, and per_string is the
// sweep time for one string crossing.
struct SpanContext {
    const StrumPlanParams& params;
    std::uint64_t voicing_index = 0;
    std::uint64_t preparation_start = 0;
    std::uint64_t per_string = 0;
};

// Adds one gesture and its notes to the source, or nothing when the attack has no strings or
// yields. The voicing and input references stay valid because only notes, gestures and role yields
// grow here.
std::expected<void, GuitarPlanError> strike(CapturedGuitarSource& source, const SpanContext& span,
                                            const std::vector<SoundingString>& sounding,
                                            const SpanAttack& attack, std::uint64_t next) {
    const GuitarVoicing& voicing = source.voicings[span.voicing_index];
    const StrumPlannerInput& input = source.setups.front().input;
    const auto strings = stroke_strings(sounding, attack);
    if (strings.empty()) return {};
    // The sweep counts string positions, not struck strings: strings 0, 2 and 5 take five
    // crossings, as the pick still travels over the ones between.
    const std::uint64_t sweep =
        sat_mul(span.per_string, distance(strings.front().string, strings.back().string));
    const std::uint64_t floor_gate = sat_add(span.params.minimum_gate_ticks, sweep);
    const std::uint64_t share = sat_mul(sat_sub(next, attack.tick), gate_share(span.params.family)) / 100;
    // The end starts as the larger of share and floor, then is cut back by the hand's departure,
    // the guard and the next silence. With a floor of 110, a guard of 20, a share of 85 and the
    // next attack 480 ticks away, the stroke rings 408. At 120 ticks away the share is 102, the
    // floor lifts it to 110 and the guard cuts it to 100.
    std::uint64_t end = sat_add(attack.tick, std::max(share, floor_gate));
    end = std::min({end, span.preparation_start, sat_sub(next, span.params.guard_ticks)});
    end = std::min(end, first_silence_after(source.rest_ranges, attack.tick));
    // The cuts may have gone below the floor, as in the 100 against 110 case. Since the floor
    // includes the sweep, passing this test leaves even the last string struck its minimum gate.
    // An optional turnaround is dropped with a recorded yield, while any other stroke fails the
    // plan.
    if (end < sat_add(attack.tick, floor_gate)) {
        if (attack.turnaround) {
            push_role_yield(source.witness.role_yields, voicing.label,
                            "optional turnaround has no minimum gate before next gesture/preparation",
                            attack.tick);
            return {};
        }
        return std::unexpected(GuitarPlanError::witness_at_tick(
            fmt::format("required/style gesture has no{}ms gate plus sweep before hand/control boundary",
                        input.hand.minimum_gate_ms),
            attack.tick));
    }
    GuitarGesture gesture;
    // Gesture and note ids equal their index in the source, so each must be read before its own
    // element is appended.
    gesture.gesture_id = source.gestures.size();
    gesture.voicing = span.voicing_index;
    gesture.first_onset_tick = attack.tick;
    gesture.direction = attack.direction;
    gesture.turnaround = attack.turnaround;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        // Onsets follow the distance from the first string struck. At tick 960 with 10 ticks per
        // string, strings 2, 3, 5 sound at 960, 970, 990, and in the reverse direction 5, 3, 2
        // sound at 960, 980, 990. All of them share one end tick.
        const std::uint64_t onset = sat_add(
            attack.tick, sat_mul(distance(strings[i].string, strings.front().string), span.per_string));
        // The end was already cut at silences that start after the attack, so this mainly catches
        // an attack placed inside a silence that has begun.
        if (inside_silence(source.rest_ranges, onset)) {
            return std::unexpected(GuitarPlanError::control(
                "a silence boundary cuts through an in-flight strum; no partial substitute emitted"));
        }
        GuitarNote note;
        note.label = voicing.label;
        note.provenance = voicing.provenance;
        note.note_id = source.notes.size();
        note.ordinal = note.note_id;
        note.onset_tick = onset;
        note.end_tick = end;
        note.gesture_id = gesture.gesture_id;
        note.voicing = span.voicing_index;
        note.direction = attack.direction;
        note.string = strings[i].string;
        note.fret = strings[i].fret;
        note.pitch = voicing.pitches[strings[i].string].value_or(0);
        note.velocity = stroke_velocity(input, attack.tick, attack.accent != 0, i);
        gesture.note_ids.push_back(note.note_id);
        gesture.last_onset_tick = onset;
        source.notes.push_back(std::move(note));
        // The limit is tested after the append, so a source with exactly the maximum count still
        // passes.
        if (source.notes.size() > kMaxGuitarNotes) {
            return std::unexpected(GuitarPlanError::bounded_preparation("guitar note count"));
        }
    }
    source.gestures.push_back(std::move(gesture));
    return {};
}

// The next chord change after voicing k: the next voicing's start, or for a looped part the first
// voicing's start one song length later.
std::expected<std::optional<std::uint64_t>, GuitarPlanError> next_change(
    const CapturedGuitarSource& source, std::size_t k) {
    // No value means that nothing follows, and plan_strums then lets the voicing ring without
    // reserving time for a move. Overflow is a separate error, since a wrapped tick would put the
    // change before the voicing.
    if (k + 1 < source.voicings.size()) return source.voicings[k + 1].start_tick;
    if ((source.setups.front().input.looped & 1) == 0) return std::nullopt;
    std::uint64_t wrapped = 0;
    if (__builtin_add_overflow(source.voicings.front().start_tick, source.length_ticks, &wrapped)) {
        return std::unexpected(GuitarPlanError::bounded_preparation("loop tick overflow"));
    }
    return wrapped;
}

}  // namespace

// Fills a source that already has its setup, voicings and control rests, taking the voicings in
// order so that gestures and notes are appended the same way. An error can leave earlier strokes
// in the source, so the caller should discard it then.
std::expected<void, GuitarPlanError> plan_strums(CapturedGuitarSource& source,
                                                 const StrumPlanParams& params) {
    const GuitarSetup& setup = source.setups.front();
    const HandTiming& hand = setup.input.hand;
    const std::uint16_t tpq = params.song->ticks_per_quarter;
    const std::uint64_t per_string = ms_to_ticks_at_ceiling(hand.sweep_ms_per_string, params.ceiling_bpm, tpq);
    for (std::size_t k = 0; k < source.voicings.size(); ++k) {
        const GuitarVoicing& voicing = source.voicings[k];
        const auto change = next_change(source, k);
        if (!change) return std::unexpected(change.error());
        std::uint64_t preparation_start = voicing.end_tick;
        if (*change) {
            // The last voicing of a looped part prepares for the first one; with a single voicing
            // that is the same grip.
            const GuitarVoicing& to = source.voicings[k + 1 < source.voicings.size() ? k + 1 : 0];
            const auto cost = grip_transition_cost(voicing_grip(voicing), voicing_grip(to), hand);
            const std::uint64_t cost_ticks = ms_to_ticks_at_ceiling(static_cast<double>(cost.cost_ms),
                                                                    params.ceiling_bpm, tpq);
            // The move is counted back from the change but never starts later than the voicing's
            // end. If both fall at 1920 and the cost is 96 ticks, the hand leaves at 1824 and a
            // preparation rest covers 1824 to 1920. If the next voicing waits until 2400, the move
            // fits in the gap and no rest is added.
            preparation_start = std::min(sat_sub(**change, cost_ticks), voicing.end_tick);
            if (preparation_start < voicing.end_tick) {
                source.rest_ranges.push_back({preparation_start, voicing.end_tick, kRestPreparation});
            }
        }
        const auto sounding = sounding_strings(voicing);
        // This is the sweep of the full grip, used to plan the attacks. A muted stroke covers
        // fewer strings, so strike measures its own sweep again.
        const std::uint64_t span_sweep =
            sat_mul(per_string, distance(sounding.front().string, sounding.back().string));
        auto attacks = plan_span_attacks(*params.song, voicing, setup, preparation_start, span_sweep,
                                         source.witness.role_yields);
        if (!attacks) return std::unexpected(attacks.error());
        const SpanContext span{params, k, preparation_start, per_string};
        for (std::size_t a = 0; a < attacks->size(); ++a) {
            // The last attack is measured to the voicing's end, not to the first attack of the
            // next voicing, so a stroke does not ring over into another grip.
            const std::uint64_t next = a + 1 < attacks->size() ? (*attacks)[a + 1].tick : voicing.end_tick;
            if (auto struck = strike(source, span, sounding, (*attacks)[a], next); !struck) {
                return std::unexpected(struck.error());
            }
        }
    }
    return {};
}

std::expected<CapturedGuitarSource, GuitarPlanError> build_strum_plan(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const StrumPlannerInput& planner_input) {
    auto input = planner::check_planning_inputs(song, manifest, planner_input);
    if (!input) return std::unexpected(input.error());
    if (input->playing_mode != kNoPlayingMode) {
        return std::unexpected(
            GuitarPlanError::options("explicit playing modes require catalog planning"));
    }
    const auto family = strum_family_for_style(manifest);
    if (!family) return std::unexpected(family.error());
    const float ceiling = manifest.tempo.maximum_bpm;
    // The finite test is needed because NaN would pass both range comparisons.
    if (!std::isfinite(song.tempo_bpm) || song.tempo_bpm < manifest.tempo.minimum_bpm ||
        song.tempo_bpm > ceiling) {
        return std::unexpected(GuitarPlanError::song_model("song tempo outside captured style range"));
    }
    if (auto clock = admit_bar_fragments(song); !clock) return std::unexpected(clock.error());
    auto route = search_shared_material_route(song, *input, false, 0.0f, kRouteCandidates, {});
    if (!route) return std::unexpected(route.error());

    GuitarSetup setup{manifest};
    setup.input = *input;
    setup.kind = kSetupNoPulse;
    // This value lies outside the 0 to 2 that build_native_catalog_score accepts as a metric
    // interpretation.
    setup.metric_interpretation = 3;
    setup.strum_choice = family->value;
    auto source = planner::source_shell(song, 1, ceiling, input->looped, std::move(setup));
    source.voicings = std::move(*route);
    // The control rests have to be in place before plan_strums runs, because strike cuts and
    // refuses strokes against them. The preparation rests are appended to the same list later.
    source.rest_ranges = planner::source_rests(song, song.playback_instructions);
    source.schema = 1;

    const std::uint16_t tpq = song.ticks_per_quarter;
    // The params keep a pointer to the song, which is valid for the whole call. Gate and guard are
    // converted at the style's maximum tempo, the same ceiling that plan_strums uses for sweeps
    // and grip changes.
    const StrumPlanParams params{&song, ms_to_ticks_at_ceiling(input->hand.minimum_gate_ms, ceiling, tpq),
                                 ms_to_ticks_at_ceiling(kGuardMs, ceiling, tpq), ceiling, family->value};
    if (auto planned = plan_strums(source, params); !planned) return std::unexpected(planned.error());
    return planner::admit_and_verify(std::move(source));
}

}  // namespace arranger
