// Sampled-seed locks. The sampled bass and drums are drawn from seeds (options seed + the
// part's take); a locked part keeps the seed that drew it, and only while the timeline it was
// drawn for is unchanged. `verify_sampled_seed_locks` records the seeds of a plan (for the
// whole plan and per section), carries locked ones over from the previous plan and refuses a
// lock whose source moved:
//
//   if (auto ok = verify_sampled_seed_locks(plan, previous); !ok) return fail(ok.error());
//   SeedPair pair = section_seed_pair(plan, "verse");  // what the player draws with
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "arranger/accompaniment/generate/validated_accompaniment.hpp"
#include "arranger/accompaniment/playability/generation_error.hpp"
#include "arranger/options.hpp"
#include "arranger/records.hpp"

namespace arranger {

// (seed + bass take, seed + drums take), wrapping.
SeedPair options_seed_pair(const GenerationOptions& options);

// The captured plan pair, else the pair of the plan's options.
SeedPair plan_seed_pair(const Accompaniment& plan);

// The captured pair of the section, else the pair of the section's own options, else the pair
// of the plan's options.
SeedPair section_seed_pair(const Accompaniment& plan, std::string_view section_id);

// The current pair with each locked seed taken from `previous`; a lock without a previous pair
// is "captured sampled-seed locks require a verifiable previous voice".
std::expected<SeedPair, GenerationError> resolve_sampled_seeds(
    SeedPair current, bool lock_bass, bool lock_drums, const std::optional<SeedPair>& previous);

// Exactly one present, or their revision, meter points or source clocks differ.
bool chart_pulse_captures_differ(const std::optional<ChartMeterCapture>& a,
                                 const std::optional<ChartMeterCapture>& b);

// Validates both plans, checks every lock against `previous` (null: none) and, on success
// only, writes the seed capture and the schema it implies (6 chart pulse, 5 rhythm, else 4)
// into the plan and hands it back checked as written. A failure leaves the plan as it was.
std::expected<ValidatedAccompaniment, GenerationError> verify_sampled_seed_locks(
    Accompaniment& plan, const Accompaniment* previous);

}  // namespace arranger
