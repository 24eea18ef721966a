// Physical voicing search: every playable six-string voicing of a chord inside a fretting-hand
// window, best first.
//
// The search enumerates muted/open/fretted states string by string (lowest string first), prunes
// on sounding-string count, interior mutes and fret span, and keeps the best `max_results` by
// score (lower is better), ties broken by the strings' states. Two budgets (node visits and
// complete assignments) stop an enumeration that would run too long; reaching one is reported in
// `budget_reached`, not as an error.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fret/fretted_voicing.hpp"
#include "fret/shape.hpp"
#include "support/error.hpp"

namespace fret {

inline constexpr std::uint8_t kNoPitchClass = 12;
inline constexpr std::uint64_t kMaxVoicingResults = 256;
inline constexpr std::uint8_t kMaxVoicingSpan = 8;
// Visit and assignment budgets of one search.
inline constexpr std::uint64_t kVoicingVisitLimit = 1'999'999;
inline constexpr std::uint64_t kVoicingAssignmentLimit = 250'000;

struct PhysicalVoicingRequest {
    std::vector<std::uint8_t> allowed_pitch_classes;   // the material
    std::vector<std::uint8_t> required_pitch_classes;
    std::uint64_t max_results = 1;                     // 1..=256
    std::array<std::optional<StringFret>, 6> pins{};   // absent = free
    std::array<std::uint8_t, 6> open_weights{};        // reward per string played open
    std::optional<std::uint8_t> melody;                // exact MIDI pitch of the top note
    OpenPitches open_pitches{};                        // tuning plus capo
    bool allow_barre = true;
    bool allow_interior_mutes = false;
    std::uint8_t preferred_bass = kNoPitchClass;
    std::uint8_t required_bass = kNoPitchClass;
    std::uint8_t required_top = kNoPitchClass;
    std::uint8_t lowest_fret = 0;
    std::uint8_t highest_fret = 0;       // at most 24
    std::uint8_t max_span = 4;           // 0..=8
    std::uint8_t min_sounding_strings = 1;  // 1..=6
    bool operator==(const PhysicalVoicingRequest&) const = default;
};

struct PhysicalVoicing {
    SixStrings strings{};
    std::array<std::optional<std::uint8_t>, 6> sounding{};
    std::vector<std::uint8_t> pitch_classes;  // distinct, in string order, first occurrence kept
    std::vector<FingerPlacement> fingers;
    std::optional<Barre> barre;
    float score = 0.0f;           // lower is better
    std::uint8_t difficulty = 0;  // 0 easy, 1 moderate, 2 hard
    bool operator==(const PhysicalVoicing&) const = default;
};

struct PhysicalVoicingSet {
    std::vector<PhysicalVoicing> voicings;  // best first
    std::uint64_t assignments_examined = 0;
    std::uint64_t nodes_visited = 0;
    bool budget_reached = false;
    bool operator==(const PhysicalVoicingSet&) const = default;
};

enum class VoicingSearchErrorKind : std::uint8_t {
    InvalidBounds,
    PinnedFretOutsideWindow,
    RequiredNotesOutsideMaterial,
    Cancelled,
};

struct VoicingSearchError {
    VoicingSearchErrorKind kind;
    std::string message;
    bool operator==(const VoicingSearchError&) const = default;
};

// Polled every 128 node visits; answering true abandons the search with "Voicing search cancelled".
using VoicingSearchCancel = std::function<bool()>;

std::expected<PhysicalVoicingSet, VoicingSearchError> search_physical_voicings(
    const PhysicalVoicingRequest& request);
std::expected<PhysicalVoicingSet, VoicingSearchError> search_physical_voicings(
    const PhysicalVoicingRequest& request, const VoicingSearchCancel& cancelled);

// The total order of results: score (IEEE total order), then the strings' keys from index 0
// (muted 0, open 1, fretted fret + 1). True when `a` ranks before `b`.
bool voicing_ranks_before(const PhysicalVoicing& a, const PhysicalVoicing& b);

}  // namespace fret
