/*
 * Works out the bass and drum seeds that a plan records, and lets a locked part take over its
 * earlier seed only while the clock and source layout it was drawn on are unchanged.
 * verify_sampled_seed_locks drives the work: it validates the plans, gathers one pair for the
 * whole plan or one for each section, writes the capture and a matching schema into the plan, and
 * validates again. Seeds of the previous plan come from its recorded capture if it has one,
 * otherwise from its options. If the final check fails, the plan's old capture and schema are put
 * back.
 */
#include "arranger/accompaniment/generate/seed_locks.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "plan_errors.hpp"

namespace arranger {
namespace {

// Stamped on the capture just before it goes into the plan, whichever of the two paths built it.
constexpr std::uint32_t kSeedCaptureRevision = 1;

using Check = std::expected<void, GenerationError>;

// Returns std::unexpected rather than a full result, so functions with different value types can
// all return it directly.
std::unexpected<GenerationError> lock_refusal(const char* text) {
    return std::unexpected(detail::incompatible_lock(text));
}

// Only bass and drums have a seed in SeedPair, so a lock on another part does not call for a
// previous plan here.
bool locks_sampled_part(const GenerationOptions& options) {
    return options.locks[kBassPart] || options.locks[kDrumsPart];
}

// A section may be performed several times; the first range with its id stands for all of them.
// The pointer leads into the plan's own list and is null if the section has no range.
const sequencer::PerformanceRange* first_occurrence(const Accompaniment& plan,
                                                    const std::string& section_id) {
    const auto found =
        std::ranges::find(plan.source_occurrences, section_id, &sequencer::PerformanceRange::section_id);
    return found == plan.source_occurrences.end() ? nullptr : &*found;
}

// Null means either that the plan has no chart pulse or that this section is not in it. The
// comparison below treats both cases alike.
const CapturedSourceClock* chart_entry(const Accompaniment& plan, const std::string& section_id) {
    if (!plan.chart_pulse) return nullptr;
    const auto found = plan.chart_pulse->source_clocks.find(section_id);
    return found == plan.chart_pulse->source_clocks.end() ? nullptr : &found->second;
}

// Tempo is compared exactly, so going from 120 to 121 is enough to make a locked part's old seed
// unusable.
bool same_clock(const Accompaniment& a, const Accompaniment& b) {
    return a.tempo_bpm == b.tempo_bpm && a.ticks_per_quarter == b.ticks_per_quarter &&
           a.numerator == b.numerator && a.denominator == b.denominator;
}

// A locked section may reuse its seeds only where it was drawn: the same source span, plan
// clock and chart pulse entry.
bool same_section_geometry(const Accompaniment& plan, const Accompaniment& previous,
                           const sequencer::PerformanceRange& now,
                           const sequencer::PerformanceRange& before, const std::string& id) {
    const CapturedSourceClock* entry_now = chart_entry(plan, id);
    const CapturedSourceClock* entry_before = chart_entry(previous, id);
    // Two missing entries agree and one missing entry does not. Present entries are compared by
    // value, since the pointers lead into different plans.
    const bool entries_agree = entry_now == nullptr
                                   ? entry_before == nullptr
                                   : entry_before != nullptr && *entry_now == *entry_before;
    return now.source_start == before.source_start && now.source_end == before.source_end &&
           same_clock(plan, previous) && entries_agree;
}

// Builds the pair for a section with a locked bass or drums. Both plans must have a range for the
// section and the geometry must match; otherwise the lock is refused rather than quietly dropped.
std::expected<SeedPair, GenerationError> locked_section_pair(const Accompaniment& plan,
                                                             const Accompaniment* previous,
                                                             const std::string& id,
                                                             const GenerationOptions& options) {
    if (previous == nullptr) return lock_refusal("locked sampled source has no previous capture");
    const sequencer::PerformanceRange* now = first_occurrence(plan, id);
    if (now == nullptr) return lock_refusal("sampled source has no canonical mapping");
    const sequencer::PerformanceRange* before = first_occurrence(*previous, id);
    if (before == nullptr) return lock_refusal("locked sampled source has no previous canonical mapping");
    if (!same_section_geometry(plan, *previous, *now, *before, id)) {
        return lock_refusal("locked sampled source clock/geometry changed");
    }
    // Only the locked half comes from the previous plan. With bass locked and drums free, bass
    // keeps its old seed and drums get the one from the current options.
    return resolve_sampled_seeds(options_seed_pair(options), options.locks[kBassPart],
                                 options.locks[kDrumsPart], section_seed_pair(*previous, id));
}

std::expected<SampledSeedCapture, GenerationError> capture_section_seeds(
    const Accompaniment& plan, const Accompaniment* previous) {
    SampledSeedCapture capture;
    for (const auto& [id, settings] : plan.section_settings) {
        // An unlocked section needs neither a previous plan nor a source range, so its seeds come
        // straight from its options.
        if (!locks_sampled_part(settings.options)) {
            capture.seeds.emplace(id, options_seed_pair(settings.options));
            continue;
        }
        auto pair = locked_section_pair(plan, previous, id, settings.options);
        // One refused section ends the whole capture, so no partial set of seeds reaches the plan.
        if (!pair) return std::unexpected(std::move(pair.error()));
        capture.seeds.emplace(id, *pair);
    }
    // The plan-wide pair is the plan's own: locks apply per section here.
    const SeedPair own = options_seed_pair(plan.options);
    capture.bass_seed = own.bass;
    capture.drums_seed = own.drums;
    return capture;
}

// Handles a plan without section settings, where one pair covers everything and the locks are
// those of the plan's own options.
std::expected<SampledSeedCapture, GenerationError> capture_global_seeds(
    const Accompaniment& plan, const Accompaniment* previous) {
    const GenerationOptions& options = plan.options;
    if (locks_sampled_part(options)) {
        if (previous == nullptr) return lock_refusal("locked sampled voice has no previous capture");
        // A single pair covers the whole timeline, so all of it must match: the previous plan must
        // also be without section settings, with the same clock, length and chart pulse capture.
        const bool unchanged = previous->section_settings.empty() && same_clock(plan, *previous) &&
                               plan.length_ticks == previous->length_ticks &&
                               !chart_pulse_captures_differ(plan.chart_pulse, previous->chart_pulse);
        if (!unchanged) {
            return lock_refusal("locked sampled voice changed its global clock/source address space");
        }
    }
    // Filled in whenever a previous plan exists, even with nothing locked; resolve_sampled_seeds
    // reads it only for locked parts.
    std::optional<SeedPair> previous_pair;
    if (previous != nullptr) previous_pair = plan_seed_pair(*previous);
    auto pair = resolve_sampled_seeds(options_seed_pair(options), options.locks[kBassPart],
                                      options.locks[kDrumsPart], previous_pair);
    if (!pair) return std::unexpected(std::move(pair.error()));
    SampledSeedCapture capture;
    capture.bass_seed = pair->bass;
    capture.drums_seed = pair->drums;
    return capture;
}

// The order matters: a plan with both a chart pulse and a rhythm capture gets the chart pulse
// schema.
std::uint32_t seeded_schema(const Accompaniment& plan) {
    if (plan.chart_pulse) return kChartPulseSchemaVersion;
    if (plan.rhythm_capture) return kRhythmSchemaVersion;
    return kSectionBasedSchemaVersion;
}

}  // namespace

// Each part adds its own take to the shared seed. Seed 100 with bass take 2 and drums take 0 gives
// 102 and 100, so changing one take leaves the other part's seed alone.
SeedPair options_seed_pair(const GenerationOptions& options) {
    return SeedPair{options.seed + options.takes[kBassPart], options.seed + options.takes[kDrumsPart]};
}

SeedPair plan_seed_pair(const Accompaniment& plan) {
    // The recorded capture comes first because a locked part may hold a seed that the current
    // options no longer produce.
    if (plan.sampled_seeds) return SeedPair{plan.sampled_seeds->bass_seed, plan.sampled_seeds->drums_seed};
    return options_seed_pair(plan.options);
}

// Looks in three places: the section's recorded pair, then its own options, then the plan's
// options. A capture without this section falls through to the options; its plan-wide pair is not
// used as a substitute.
SeedPair section_seed_pair(const Accompaniment& plan, std::string_view section_id) {
    if (plan.sampled_seeds) {
        const auto& seeds = plan.sampled_seeds->seeds;
        if (const auto found = seeds.find(std::string(section_id)); found != seeds.end()) {
            return found->second;
        }
    }
    if (const auto found = plan.section_settings.find(std::string(section_id));
        found != plan.section_settings.end()) {
        return options_seed_pair(found->second.options);
    }
    return options_seed_pair(plan.options);
}

std::expected<SeedPair, GenerationError> resolve_sampled_seeds(
    SeedPair current, bool lock_bass, bool lock_drums, const std::optional<SeedPair>& previous) {
    // Makes the dereferences below valid. With nothing locked, a missing previous pair is fine and
    // the current seeds pass through.
    if ((lock_bass || lock_drums) && !previous) {
        return lock_refusal("captured sampled-seed locks require a verifiable previous voice");
    }
    if (lock_bass) current.bass = previous->bass;
    if (lock_drums) current.drums = previous->drums;
    return current;
}

// Two absent captures count as equal, and an absent one differs from any present one.
bool chart_pulse_captures_differ(const std::optional<ChartMeterCapture>& a,
                                 const std::optional<ChartMeterCapture>& b) {
    // The capture's equality is its revision, meter points and source clocks, field by field.
    return a != b;
}

std::expected<ValidatedAccompaniment, GenerationError> verify_sampled_seed_locks(
    Accompaniment& plan, const Accompaniment* previous) {
    if (auto ok = validate_accompaniment(plan); !ok) return std::unexpected(std::move(ok.error()));
    if (previous != nullptr) {
        // The previous plan's ranges, clock and seeds are read for locked parts, so it must pass
        // validation as well.
        if (auto ok = validate_accompaniment(*previous); !ok)
            return std::unexpected(std::move(ok.error()));
    }
    auto capture = plan.section_settings.empty() ? capture_global_seeds(plan, previous)
                                                 : capture_section_seeds(plan, previous);
    if (!capture) return std::unexpected(std::move(capture.error()));
    capture->revision = kSeedCaptureRevision;

    // Write, validate, and put the old capture and schema back unless the result holds: a
    // refused plan reaches its caller as it came in. Swapping avoids copying the event lists.
    std::optional<SampledSeedCapture> earlier_seeds = std::move(*capture);
    // After the swap the plan holds the new capture and earlier_seeds the old one, ready to be
    // swapped back.
    std::swap(plan.sampled_seeds, earlier_seeds);
    const std::uint32_t earlier_schema = effective_schema(plan);
    set_effective_schema(plan, seeded_schema(plan));
    bool committed = false;
    // The destructor undoes the write on every way out, including an exception from the final
    // check. It holds committed by reference, so it sees the value assigned after its
    // construction.
    struct Restore {
        Accompaniment& plan;
        std::optional<SampledSeedCapture>& seeds;
        std::uint32_t schema;
        const bool& committed;
        ~Restore() {
            if (committed) return;
            std::swap(plan.sampled_seeds, seeds);
            set_effective_schema(plan, schema);
        }
    } restore{plan, earlier_seeds, earlier_schema, committed};
    auto result = checked_accompaniment(plan);
    // Must be set before the return, because the guard runs as the function exits. On failure the
    // result already holds its error, which the rollback does not touch.
    committed = result.has_value();
    return result;
}

}  // namespace arranger
