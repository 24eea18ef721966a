// Phrase candidates with their static cost, the voice alignment and hand features of moving from
// one voicing to the next, and the transition tables the path search reads.
//
// The transition cost of a pair is the sum of eight weighted components (see `TransitionCosts`);
// the tables store exactly that sum, so a plan's explanation adds up to the route's total.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "fret/fretted_voicing.hpp"
#include "fret/phrase_error.hpp"
#include "fret/phrase_layout.hpp"

namespace fret {

inline constexpr std::uint64_t kRefusedTransition = UINT64_MAX;

struct PhraseNote {
    std::uint64_t string = 0;  // string index, 0 = lowest-pitched string
    std::uint8_t pitch = 0;    // MIDI
    bool operator==(const PhraseNote&) const = default;
};

// The sounding strings of a voicing, by pitch ascending, then string index ascending.
struct PhraseNotes {
    std::array<PhraseNote, 6> items{};
    std::uint8_t count = 0;
    std::span<const PhraseNote> view() const { return {items.data(), count}; }
    bool operator==(const PhraseNotes&) const = default;
};

struct PhraseCandidate {
    PhraseNotes notes;
    const FrettedVoicing* voicing = nullptr;  // borrowed from the step
    std::uint64_t static_cost = 0;
    bool playable = false;
    std::uint8_t fingers_used = 0;
    std::optional<std::uint8_t> lowest_fret;
    std::uint8_t barre_state = 0;  // 0 no barre, 1 barre laid, 2 not playable
    std::uint8_t fretted_strings = 0;
    std::uint8_t span = 0;
    // Per string, derived for fast costing: 0 muted, 1 open, fret + 1 fretted; and the sounding
    // pitch, 0xFF when silent.
    std::array<std::uint8_t, 6> string_codes{};
    std::array<std::uint8_t, 6> string_pitches{};
};

struct PreparedPhrase {
    std::vector<std::vector<PhraseCandidate>> candidates;  // per step, in candidate order
    EligibleLists eligible;
};

struct VoiceAlignment {
    std::uint64_t cost = UINT64_MAX;  // UINT64_MAX = unreachable
    std::uint16_t moved_semitones = 0;
    std::uint8_t added = 0;
    std::uint8_t dropped = 0;
    std::uint8_t step = 0;  // 0 origin or unreachable, 1 match, 2 drop, 3 add
    bool operator==(const VoiceAlignment&) const = default;
};

struct AlignmentTable {
    std::array<std::array<VoiceAlignment, 7>, 7> cells{};  // [A notes taken][B notes taken]
    std::uint8_t rows = 0;  // A's note count
    std::uint8_t cols = 0;  // B's note count
    const VoiceAlignment& final_cell() const { return cells[rows][cols]; }
};

struct TransitionFeatures {
    std::uint16_t bass_present = 0;
    std::int16_t bass_motion = 0;
    std::uint16_t top_present = 0;
    std::int16_t top_motion = 0;
    std::uint16_t position_present = 0;
    std::int16_t position_shift = 0;
    std::uint16_t fret_travel = 0;
    std::uint8_t kept_fingers = 0;
    std::uint8_t lifted = 0;
    std::uint8_t placed = 0;
    std::uint8_t changed_strings = 0;
    bool operator==(const TransitionFeatures&) const = default;
};

// Weighted components in the order of `transition_weights`.
using TransitionCosts = std::array<std::uint64_t, 8>;

struct TransitionTable {
    std::vector<std::uint64_t> costs;  // row-major: earlier step's eligible × later step's eligible
    std::uint64_t columns = 0;
    std::uint64_t at(std::uint64_t row, std::uint64_t column) const { return costs[row * columns + column]; }
};

struct TransitionTables {
    std::vector<TransitionTable> tables;  // one per transition, by from-step
    std::uint64_t evaluations = 0;
};

// Asked once per candidate pair in the constrained arrangement: from-step, to-step, the two
// voicings. A to-step not above the from-step is the closing transition of a cyclic phrase.
using AdmissionHook =
    std::function<bool(std::uint64_t, std::uint64_t, const FrettedVoicing&, const FrettedVoicing&)>;

std::expected<PreparedPhrase, PhraseArrangementError> prepare_phrase_candidates(
    const std::vector<PhraseStep>& steps, const PhraseArrangementConfig& config);
// The candidate borrows `voicing`, so a temporary is refused.
PhraseCandidate prepare_phrase_candidate(const FrettedVoicing& voicing,
                                         const PhraseArrangementConfig& config);
PhraseCandidate prepare_phrase_candidate(const FrettedVoicing&& voicing,
                                         const PhraseArrangementConfig& config) = delete;

// A string is held when both voicings sound it at the same pitch in the same state.
std::array<bool, 6> held_strings(const FrettedVoicing& a, const FrettedVoicing& b);
std::array<bool, 6> held_strings(const PhraseCandidate& a, const PhraseCandidate& b);
// Edit-distance alignment of the two note lists (at most six each); held voices only meet held
// voices. Ties keep match over drop over add.
AlignmentTable align_voices(std::span<const PhraseNote> a, std::span<const PhraseNote> b,
                            const std::array<bool, 6>& held, std::uint16_t move_weight,
                            std::uint16_t voice_weight);
TransitionFeatures transition_features(const PhraseCandidate& a, const PhraseCandidate& b);
TransitionCosts transition_cost_components(const VoiceAlignment& alignment,
                                           const TransitionFeatures& features,
                                           const std::array<std::uint16_t, 8>& weights);
// Sum of the components (saturating).
std::uint64_t transition_cost(const TransitionCosts& costs);
// The full cost of moving from `a` to `b`: alignment, features and weighted components.
std::uint64_t cost_transition(const PhraseCandidate& a, const PhraseCandidate& b,
                              const std::array<std::uint16_t, 8>& weights);

// `admission` empty: the plain instance. Otherwise refused pairs hold kRefusedTransition.
std::expected<TransitionTables, PhraseArrangementError> build_transition_tables(
    const PreparedPhrase& phrase, const PhraseLayout& layout, const PhraseArrangementConfig& config,
    const AdmissionHook& admission = {});

}  // namespace fret
