// A stored guitar capture checked on its own: revisions, composition modes, each source's plan
// against its configuration and clock, and the range map from sources to the performed guitar.
#include <algorithm>
#include <bit>
#include <string>
#include <utility>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/strum/silence.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using Check = std::expected<void, GenerationError>;

std::unexpected<GenerationError> refuse(std::string_view text) {
    return std::unexpected(capture_error_from_text(text));
}

constexpr char kContractText[] =
    "instruction-bearing guitar requires an explicit new captured-source composition contract";

// One pulsed setup is enough; a source without setups has no pulse.
bool has_pulse(const CapturedGuitarSource& source) {
    return std::ranges::any_of(source.setups, [](const GuitarSetup& s) { return s.kind != kSetupNoPulse; });
}

bool plans_have_pulse(const GuitarCapture& capture) {
    return std::ranges::any_of(capture.sources, [](const auto& entry) {
        return entry.second.plan && has_pulse(*entry.second.plan);
    });
}

// A source without a plan counts as silent, so a capture whose sources are all disabled answers
// true.
bool all_plans_plain(const GuitarCapture& capture) {
    return std::ranges::all_of(capture.sources, [](const auto& entry) {
        return !entry.second.plan || is_harmonic_silence_source(*entry.second.plan);
    });
}

// What the revision demands of a capture: the schema of the performed guitar, and whether the
// source plans are pulsed (schema 3) or plain (schema 1).
struct ExpectedMode {
    std::uint32_t schema = 1;
    bool pulse = false;
};

// Only the explicit revision has to look at the contents. capture_revision picks it before it asks
// about the chart pulse, so it can stand for a pulsed guitar or an unpulsed one, and the setups
// tell which.
ExpectedMode expected_mode(const GuitarCapture& capture) {
    switch (capture.revision) {
        case kGuitarCaptureExplicitControls:
            if (has_pulse(capture.performed) || plans_have_pulse(capture)) return {3, true};
            return {2, false};
        case kGuitarCaptureChart: return {3, true};
        case kGuitarCaptureControlled: return {2, false};
        default: return {1, false};
    }
}

// True for an empty instruction list as well.
bool only_silence(const CapturedGuitarSource& source) {
    return std::ranges::all_of(source.instructions, [](const auto& i) {
        return std::holds_alternative<sequencer::Silence>(i.kind);
    });
}

// The performed source matches its expected mode; sets `plain` in the one accepted exception.
Check check_modes(const GuitarCapture& capture, const ExpectedMode& mode, bool& plain) {
    const CapturedGuitarSource& p = capture.performed;
    plain = false;
    // The one accepted mismatch is a pulsed capture in which nothing sounds. For example, when the
    // sources hold only harmonic silence, the performed guitar may have schema 1, or schema 2 with
    // nothing but Silence instructions, in place of 3. Setups, gestures, notes and voicings must
    // then all be empty. The flag makes the caller compare the rests as well, since no notes are
    // left to compare.
    if (p.schema != mode.schema) {
        const bool silent_shape = p.schema == 1 || (p.schema == 2 && only_silence(p));
        const bool empty = p.setups.empty() && p.gestures.empty() && p.notes.empty() && p.voicings.empty();
        if (!(mode.pulse && silent_shape && empty && all_plans_plain(capture))) return refuse(kContractText);
        plain = true;
    }
    for (const auto& [id, section] : capture.sources) {
        if (!section.plan) continue;
        const CapturedGuitarSource& plan = *section.plan;
        // A pulsed capture may still hold a silent schema 1 source beside schema 3 ones.
        // Instructions belong to the performed guitar alone, so a source plan that carries its own
        // is refused in each mode.
        const bool schema_fits = plan.schema == (mode.pulse ? 3u : 1u) ||
                                 (mode.pulse && plan.schema == 1 && is_harmonic_silence_source(plan));
        if (!schema_fits || !plan.instructions.empty()) return refuse(kContractText);
    }
    return {};
}

// Each setup in a plan must repeat the input of its configuration. A field missing from this list
// could differ between the two without being noticed, so a new planner input that shapes the
// guitar belongs here.
bool setup_carries(const StrumPlannerInput& a, const StrumPlannerInput& b) {
    return a.seed == b.seed && a.intensity == b.intensity && a.fill == b.fill && a.looped == b.looped &&
           a.extension_byte == b.extension_byte && a.playing_mode == b.playing_mode &&
           tuning_and_neck_equal(a, b) && hand_timing_equal(a.hand, b.hand) &&
           shared_feels_equal(a.feel, b.feel);
}

// Needs a source that has a configuration and ends after it starts; check_sources proves both
// before the call. A section from 3840 to 11520, for example, needs a plan of 7680 ticks, since
// plan ticks count from the section's start.
bool plan_fits(const CapturedGuitarSource& plan, const CapturedGuitarSection& section,
               const CapturedGuitarSource& performed) {
    const GuitarConfiguration& configuration = *section.configuration;
    return plan.length_ticks == section.source_end - section.source_start &&
           std::bit_cast<std::uint32_t>(plan.tempo_bpm) == std::bit_cast<std::uint32_t>(performed.tempo_bpm) &&
           plan.ticks_per_quarter == performed.ticks_per_quarter &&
           plan.policy_revision == configuration.revision &&
           std::ranges::all_of(plan.setups, [&](const GuitarSetup& setup) {
               return setup_carries(setup.input, configuration.input);
           });
}

Check check_sources(const GuitarCapture& capture, const ExpectedMode& mode) {
    std::uint64_t gestures = 0;
    for (const auto& [id, section] : capture.sources) {
        // Plan and configuration come together or not at all. The code below relies on this when
        // it tests only the plan and then dereferences the configuration.
        if (id.empty() || section.source_end <= section.source_start ||
            section.plan.has_value() != section.configuration.has_value()) {
            return refuse("invalid captured guitar source identity/configuration");
        }
        if (!section.plan) continue;
        if (auto ok = admit_guitar_configuration(*section.configuration); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        // Controlled, explicit and pulsed captures accept configuration revision 2 only. A plain
        // capture takes whichever revision admit_guitar_configuration lets through.
        const bool catalog_required = capture.revision == kGuitarCaptureControlled ||
                                      capture.revision == kGuitarCaptureExplicitControls || mode.pulse;
        if (catalog_required && section.configuration->revision != 2) {
            return refuse(
                "controlled guitar composition requires captured catalog sources; a legacy source "
                "lock is not reinterpreted");
        }
        if (auto ok = verify_stored_physical_witness(*section.plan); !ok) return refuse(ok.error().message);
        if (!plan_fits(*section.plan, section, capture.performed)) {
            return refuse("captured guitar source clock/options disagree");
        }
        // Each source counts once, however many ranges play it.
        gestures += section.plan->gestures.size();
    }
    if (gestures > kMaxCapturedGuitarGestures) return refuse("captured guitar sources exceed the note budget");
    return {};
}

// The ranges must tile the performance in order, from tick 0, without gap or overlap. With A and B
// of 7680 ticks each, the order A, B, A gives starts 0, 7680 and 15360, and the running end t
// finishes at 23040, which must be the performed length. Source spans may repeat; performance
// spans may not.
Check check_ranges(const GuitarCapture& capture) {
    std::uint64_t t = 0;
    for (const auto& range : capture.ranges) {
        const auto found = capture.sources.find(range.section_id);
        if (found == capture.sources.end()) return refuse("uncaptured guitar segment source");
        const CapturedGuitarSection& section = found->second;
        // Both spans are shown to be non-empty before their lengths are subtracted, so the
        // unsigned differences cannot wrap.
        const bool mapped = range.source_start >= section.source_start &&
                            range.source_end > range.source_start &&
                            range.source_end <= section.source_end && range.performance_start == t &&
                            range.performance_end > t &&
                            range.source_end - range.source_start ==
                                range.performance_end - range.performance_start;
        if (!mapped) return refuse("invalid captured guitar source/output mapping");
        t = range.performance_end;
    }
    if (t != capture.performed.length_ticks) return refuse("captured guitar mapping length mismatch");
    return {};
}

}  // namespace

// Reads the guitar after normalization, so the result can differ from what the settings literally
// hold.
std::optional<GuitarConfiguration> build_guitar_configuration(const SectionBandSettings& settings) {
    return normalize_generation_options(settings.options).guitar;
}

GenerationError capture_error_from_text(std::string_view text) {
    return invalid_generation_options(std::string(text));
}

// Sources without a plan are entered too, so each captured section id keeps an entry with its
// bounds.
BoundarySourceMap collect_guitar_source_plans(const GuitarCapture& capture) {
    BoundarySourceMap plans;
    for (const auto& [id, section] : capture.sources) {
        plans.emplace(id, BoundarySource{section.plan, section.source_start, section.source_end});
    }
    return plans;
}

// The steps build on each other. Membership and revision come first because the revision decides
// the expected mode, the sources are checked before the ranges that point into them, and the rest
// mapping runs last because it throws on a range without a source.
std::expected<void, GenerationError> validate_captured_guitar_sources(const GuitarCapture& capture) {
    if (capture.revision < kGuitarCapturePlain || capture.revision > kGuitarCaptureExplicitControls ||
        capture.sources.empty() || capture.ranges.empty() ||
        capture.ranges.size() > kMaxCapturedGuitarRanges) {
        return refuse("invalid captured guitar source membership or revision");
    }
    const bool explicit_policy = capture.revision == kGuitarCaptureExplicitControls;
    // The flag and the revision must agree in both directions, and the explicit policy without any
    // performed instruction is refused.
    if (capture.control_entries != explicit_policy ||
        (explicit_policy && capture.performed.instructions.empty())) {
        return refuse("captured control entries require part4 and their explicit policy");
    }
    const ExpectedMode mode = expected_mode(capture);
    bool plain = false;
    if (auto ok = check_modes(capture, mode, plain); !ok) return ok;
    if (auto ok = check_sources(capture, mode); !ok) return ok;
    if (auto ok = verify_stored_physical_witness(capture.performed); !ok) {
        return refuse(ok.error().message);
    }
    if (auto ok = check_ranges(capture); !ok) return ok;
    if (plain) return check_guitar_rest_mapping(capture);
    return {};
}

// Rebuilds the rests that the ranges imply, in performance order, and matches them one by one
// against the stored list. A disabled source gives one rest over its whole range; an enabled one
// gives its plan's rests, cut to the range and moved to performance time.
std::expected<void, GenerationError> check_guitar_rest_mapping(const GuitarCapture& capture) {
    const auto& rests = capture.performed.rest_ranges;
    std::size_t cursor = 0;
    // The cursor moves only on a match, so the first difference ends the check.
    const auto expect = [&](const RestControlRange& wanted) {
        if (cursor >= rests.size() || !(rests[cursor] == wanted)) return false;
        ++cursor;
        return true;
    };
    constexpr char kDiffers[] = "chart guitar silence differs from its exact canonical rest mapping";
    for (const auto& range : capture.ranges) {
        const auto found = capture.sources.find(range.section_id);
        // check_ranges has already refused such a range, so within validation this cannot happen;
        // a direct caller that skipped that step gets the exception.
        if (found == capture.sources.end()) throw support::InternalError("no entry found for key");
        const CapturedGuitarSection& section = found->second;
        if (!section.plan) {
            if (!expect({range.performance_start, range.performance_end, kRestDisabledSource})) {
                return refuse(kDiffers);
            }
            continue;
        }
        // Keeps the two unsigned subtractions below from wrapping.
        if (range.source_start < section.source_start || range.source_end < range.source_start) {
            return refuse(kDiffers);
        }
        const std::uint64_t offset = range.source_start - section.source_start;
        const std::uint64_t end = range.source_end - section.source_start;
        const auto& plan_rests = section.plan->rest_ranges;
        // The binary search needs the plan's rests in order of their end ticks. It skips those
        // that end at or before the range's first tick.
        auto it = std::ranges::partition_point(
            plan_rests, [&](const RestControlRange& r) { return r.end_tick <= offset; });
        for (; it != plan_rests.end() && it->start_tick < end; ++it) {
            // With a section starting at 0, a range of source ticks 1920 to 5760 placed at 10000,
            // and a plan rest from 960 to 3840, the start is clipped to 10000 and the end becomes
            // 10000 + 3840 - 1920 = 11920.
            const RestControlRange wanted{
                range.performance_start + (it->start_tick > offset ? it->start_tick - offset : 0),
                range.performance_start + std::min(end, it->end_tick) - offset, kRestNoChord};
            if (!expect(wanted)) return refuse(kDiffers);
        }
    }
    // Without this, stored rests after the last expected one would pass unseen.
    if (cursor != rests.size()) return refuse("chart guitar silence contains an uncaptured rest");
    return {};
}

}  // namespace arranger
