/*
 * Validates a voicing request, then walks the string states depth first, scores each complete grip
 * that meets the note rules and returns the best ones in rank order. Validation comes first
 * because the traversal sizes its arrays and narrows its pitches on the strength of those bounds.
 * During the walk, `visit` writes the current grip into shared state that `evaluate` reads at full
 * depth, and survivors pass through a bounded heap. Fingerings are expanded only for grips still
 * in the heap at the end. Cancelling discards the results, while reaching a budget returns the
 * best found so far.
 */
#include <algorithm>
#include <bit>

#include "fret/voicing_search.hpp"
#include "material/shape_core.hpp"

namespace fret {
namespace {

VoicingSearchError search_error(VoicingSearchErrorKind kind) {
    switch (kind) {
        case VoicingSearchErrorKind::InvalidBounds:
            return {kind, "Invalid physical voicing search bounds"};
        case VoicingSearchErrorKind::PinnedFretOutsideWindow:
            return {kind, "A pinned fret lies outside the hand window"};
        case VoicingSearchErrorKind::RequiredNotesOutsideMaterial:
            return {kind, "Required notes are outside the allowed material"};
        case VoicingSearchErrorKind::Cancelled:
            break;
    }
    return {VoicingSearchErrorKind::Cancelled, "Voicing search cancelled"};
}

// IEEE totalOrder of a 32-bit float as a signed integer key.
std::int32_t total_order_key(float value) {
    auto bits = std::bit_cast<std::int32_t>(value);
    // For negative floats the mask is 0x7FFFFFFF, which flips all bits but the sign so that larger
    // magnitudes sort lower; for positive ones it is zero. Thus -0.0 becomes -1 and ranks just
    // before +0.0, which becomes 0. Integer keys also keep the ordering strict if a score were
    // NaN.
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

std::uint8_t string_key(StringFret s) {
    switch (s.kind) {
        case StringFret::Kind::Muted: return 0;
        case StringFret::Kind::Open: return 1;
        case StringFret::Kind::Fretted: break;
    }
    return static_cast<std::uint8_t>(s.fret + 1);
}

bool ranks_before(float score_a, const SixStrings& a, float score_b, const SixStrings& b) {
    const auto ka = total_order_key(score_a);
    const auto kb = total_order_key(score_b);
    if (ka != kb) return ka < kb;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto sa = string_key(a[i]);
        const auto sb = string_key(b[i]);
        if (sa != sb) return sa < sb;
    }
    return false;
}

using PitchClassSet = std::array<bool, 256>;

// A survivor in compact form; pitches and finger lists are left to `materialize`, so entries
// pushed out of the heap never pay for them.
struct Kept {
    float score;
    SixStrings strings;
    detail::CompactShape shape;
    std::uint8_t difficulty;
};

bool kept_before(const Kept& a, const Kept& b) {
    return ranks_before(a.score, a.strings, b.score, b.strings);
}

enum class Flow { Continue, Budget, Cancelled };

// State of a single search. It borrows the request and the cancel hook, so both must outlive it,
// and its counters and heap are never reset, so `run` is meant to be called once per object.
class Traversal {
public:
    Traversal(const PhysicalVoicingRequest& request, const VoicingSearchCancel* cancelled)
        : r_(request), cancelled_(cancelled) {
        for (auto pc : r_.allowed_pitch_classes) material_[pc] = true;
        build_candidates();
        // One extra slot, because `keep` pushes the new entry before it removes the worst.
        kept_.reserve(static_cast<std::size_t>(r_.max_results) + 1);
    }

    std::expected<PhysicalVoicingSet, VoicingSearchError> run() {
        // The fret range starts inverted (0xFF, 0), so the first fretted string sets both ends and
        // open or muted strings leave it untouched.
        const Flow flow = visit(0, 0, false, false, 0xFF, 0);
        if (flow == Flow::Cancelled)
            return std::unexpected(search_error(VoicingSearchErrorKind::Cancelled));
        // A heap only guarantees its front element, so the survivors still need a full sort to
        // come out best first.
        std::sort(kept_.begin(), kept_.end(), kept_before);
        PhysicalVoicingSet set;
        set.voicings.reserve(kept_.size());
        for (const Kept& k : kept_) set.voicings.push_back(materialize(k));
        set.assignments_examined = examined_;
        set.nodes_visited = visits_;
        set.budget_reached = flow == Flow::Budget;
        return set;
    }

private:
    // Admits a pitch that could be legal somewhere in the grip. Bass, top and melody notes outside
    // the material pass here on any string; `evaluate` later checks that they really sit at the
    // bottom or top. The value 12 for "none" never matches, since a pitch class is at most 11.
    bool qualifies(int pitch) const {
        const auto pc = static_cast<std::uint8_t>(pitch % 12);
        return material_[pc] || pc == r_.required_bass || pc == r_.required_top ||
               (r_.melody && pitch == *r_.melody);
    }

    void build_candidates() {
        for (std::size_t s = 0; s < 6; ++s) {
            auto& list = candidates_[s];
            std::size_t& n = candidate_count_[s];
            // A pin replaces the whole list with one state, bypassing the material test;
            // `evaluate` makes the matching exception for pinned strings.
            if (r_.pins[s]) {
                list[n++] = *r_.pins[s];
                continue;
            }
            const int open = r_.open_pitches[s];
            list[n++] = StringFret::muted();
            if (qualifies(open)) list[n++] = StringFret::open();
            // Fret 0 is left out because the open string is its own state, offered whatever the
            // window: with a window of 5 to 9 a string may still ring open. At most 24 frets plus
            // muted and open fill the 26 slots.
            for (int f = std::max<int>(r_.lowest_fret, 1); f <= r_.highest_fret; ++f)
                if (qualifies(open + f)) list[n++] = StringFret::fretted(static_cast<std::uint8_t>(f));
        }
    }

    // One node of the depth-first enumeration; `gap` is set once a mute follows a sounding string.
    Flow visit(std::size_t depth, int sounding, bool any_sounding, bool gap, std::uint8_t min_fret,
               std::uint8_t max_fret) {
        ++visits_;
        // Polled before the budget test, at visits 128, 256 and so on; a search with fewer than
        // 128 nodes never asks. An empty hook is skipped, since calling an empty `std::function`
        // throws.
        if (visits_ % 128 == 0 && cancelled_ != nullptr && *cancelled_ && (*cancelled_)())
            return Flow::Cancelled;
        if (visits_ > kVoicingVisitLimit || examined_ >= kVoicingAssignmentLimit) return Flow::Budget;
        // Cuts the branch when sounding all remaining strings would still fall short: with a
        // minimum of 4 and nothing sounding after three strings, 0 + 3 < 4.
        if (sounding + static_cast<int>(6 - depth) < r_.min_sounding_strings) return Flow::Continue;
        if (depth == 6) {
            evaluate();
            return Flow::Continue;
        }
        for (std::size_t c = 0; c < candidate_count_[depth]; ++c) {
            const StringFret s = candidates_[depth][c];
            if (s.sounds() && gap && !r_.allow_interior_mutes) continue;
            std::uint8_t lo = min_fret;
            std::uint8_t hi = max_fret;
            if (s.is_fretted()) {
                lo = std::min(lo, s.fret);
                hi = std::max(hi, s.fret);
                // Frets 3 and 8 differ by 5 and are skipped at a `max_span` of 4. Skipping rather
                // than stopping matters, since a later, higher fret may still fit when the other
                // frets lie above this one.
                if (hi - lo > r_.max_span) continue;
            }
            current_[depth] = s;
            // Mutes below the first sounding string do not open a gap; only a mute after a
            // sounding one does.
            const Flow flow = visit(depth + 1, sounding + (s.sounds() ? 1 : 0),
                                    any_sounding || s.sounds(), gap || (s.is_muted() && any_sounding),
                                    lo, hi);
            if (flow != Flow::Continue) return flow;
        }
        return Flow::Continue;
    }

    void evaluate() {
        ++examined_;
        std::array<int, 6> pitch{};
        std::array<bool, 12> present{};
        int bass = 1000;
        int top = -1;
        int open_weight = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            const StringFret s = current_[i];
            if (!s.sounds()) continue;
            pitch[i] = r_.open_pitches[i] + s.offset();
            present[static_cast<std::size_t>(pitch[i] % 12)] = true;
            bass = std::min(bass, pitch[i]);
            top = std::max(top, pitch[i]);
            if (s.is_open()) open_weight += r_.open_weights[i];
        }
        if (top < 0) return;
        // The range test comes first because `present` has 12 entries; a required class of 12 or
        // more can never sound, so it rejects the grip.
        for (auto pc : r_.required_pitch_classes)
            if (pc >= 12 || !present[pc]) return;
        const int bass_pc = bass % 12;
        const int top_pc = top % 12;
        if (r_.required_bass != kNoPitchClass && bass_pc != r_.required_bass) return;
        if (r_.required_top != kNoPitchClass && top_pc != r_.required_top) return;
        if (r_.melody && top != *r_.melody) return;
        // A note outside the material is tolerated only as the required bass, as the required top
        // or melody, or on a pinned string. With material C, E, G and required bass D, a D at the
        // bottom passes, but another D in an inner voice rejects the grip unless pinned.
        for (std::size_t i = 0; i < 6; ++i) {
            if (!current_[i].sounds() || material_[static_cast<std::size_t>(pitch[i] % 12)]) continue;
            const int pc = pitch[i] % 12;
            const bool is_bass = pitch[i] == bass && r_.required_bass != kNoPitchClass &&
                                 pc == r_.required_bass;
            const bool is_top = pitch[i] == top &&
                                ((r_.required_top != kNoPitchClass && pc == r_.required_top) ||
                                 (r_.melody && pitch[i] == *r_.melody));
            if (!is_bass && !is_top && !r_.pins[i]) return;
        }
        const auto shape = detail::summarize_compact(current_, r_.allow_barre);
        if (!shape) return;
        const auto low = lowest_fretted_fret(current_);
        const std::uint8_t span = fretted_span(current_);

        // Three fingers, span 2, lowest fret 1, two open strings of weight 1, no barre and the
        // preferred bass met give 2.4 + 2.8 + 0.25 - 0.8 = 4.65. A grip with no fretted string
        // skips the span and position terms. The preferred bass costs 2.0 when missed, but only if
        // no bass is required.
        float score = 0.0f;
        score += 0.8f * static_cast<float>(shape->fingers_used);
        if (low) {
            score += 1.4f * static_cast<float>(span);
            score += 0.25f * static_cast<float>(*low);
        }
        if (shape->barre) score += 1.5f;
        score -= 0.4f * static_cast<float>(open_weight);
        if (r_.required_bass == kNoPitchClass && r_.preferred_bass != kNoPitchClass &&
            bass_pc != r_.preferred_bass)
            score += 2.0f;

        std::uint8_t difficulty = 2;
        // Difficulty reads the final score, so open-string rewards and the bass penalty shift it
        // too: the 4.65 grip with highest fret 3 is easy, but with the bass missed it reaches 6.65
        // and becomes moderate.
        if (score <= 5.5f && !shape->barre && highest_fretted_fret(current_) < 4 && span < 4)
            difficulty = 0;
        else if (span < 5 && score <= 11.5f)
            difficulty = 1;
        keep(Kept{score, current_, *shape, difficulty});
    }

    // Bounded max-heap: the worst kept voicing sits on top and leaves when the heap overflows.
    void keep(const Kept& k) {
        // Once full, a grip that does not beat the current worst is dropped without touching the
        // heap. `front` is valid here because `max_results` is at least 1.
        if (kept_.size() == r_.max_results && !kept_before(k, kept_.front())) return;
        kept_.push_back(k);
        std::push_heap(kept_.begin(), kept_.end(), kept_before);
        if (kept_.size() > r_.max_results) {
            std::pop_heap(kept_.begin(), kept_.end(), kept_before);
            kept_.pop_back();
        }
    }

    PhysicalVoicing materialize(const Kept& k) const {
        PhysicalVoicing v;
        v.strings = k.strings;
        std::array<bool, 12> seen{};
        for (std::size_t i = 0; i < 6; ++i) {
            if (!k.strings[i].sounds()) continue;
            const int p = r_.open_pitches[i] + k.strings[i].offset();
            // The narrowing loses nothing: `check_request` keeps each open pitch plus the highest
            // fret within 127.
            v.sounding[i] = static_cast<std::uint8_t>(p);
            const auto pc = static_cast<std::uint8_t>(p % 12);
            if (!seen[pc]) v.pitch_classes.push_back(pc);
            seen[pc] = true;
        }
        const FrettedShape shape = detail::expand(k.shape);
        v.fingers = shape.fingers;
        v.barre = shape.barre;
        v.score = k.score;
        v.difficulty = k.difficulty;
        return v;
    }

    const PhysicalVoicingRequest& r_;
    const VoicingSearchCancel* cancelled_;
    PitchClassSet material_{};
    std::array<std::array<StringFret, 2 + kHighestFret>, 6> candidates_{};
    std::array<std::size_t, 6> candidate_count_{};
    SixStrings current_{};
    std::uint64_t visits_ = 0;
    std::uint64_t examined_ = 0;
    std::vector<Kept> kept_;
};

std::expected<void, VoicingSearchError> check_request(const PhysicalVoicingRequest& r) {
    bool bounds_ok = r.lowest_fret <= r.highest_fret && r.highest_fret <= kHighestFret &&
                     r.max_span <= kMaxVoicingSpan && r.min_sounding_strings >= 1 &&
                     r.min_sounding_strings <= 6 && r.max_results >= 1 &&
                     r.max_results <= kMaxVoicingResults;
    for (auto open : r.open_pitches) bounds_ok = bounds_ok && open + r.highest_fret <= 127;
    if (!bounds_ok) return std::unexpected(search_error(VoicingSearchErrorKind::InvalidBounds));

    // Collects the classes that some rule could supply, pins included, so a required note outside
    // the material is accepted if a pin sounds it. This is a necessary condition only; a request
    // may pass and still yield no voicings.
    PitchClassSet reachable{};
    for (auto pc : r.allowed_pitch_classes) reachable[pc] = true;
    if (r.required_bass != kNoPitchClass) reachable[r.required_bass] = true;
    if (r.required_top != kNoPitchClass) reachable[r.required_top] = true;
    if (r.melody) reachable[*r.melody % 12] = true;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& pin = r.pins[i];
        if (!pin || pin->is_muted()) continue;
        // Only fretted pins are held to the window; open pins are exempt, and a fretted pin at
        // fret 0 is refused even when the window starts at 0.
        if (pin->is_fretted() &&
            (pin->fret == 0 || pin->fret < r.lowest_fret || pin->fret > r.highest_fret))
            return std::unexpected(search_error(VoicingSearchErrorKind::PinnedFretOutsideWindow));
        reachable[(r.open_pitches[i] + pin->offset()) % 12] = true;
    }
    for (auto pc : r.required_pitch_classes)
        if (!reachable[pc])
            return std::unexpected(search_error(VoicingSearchErrorKind::RequiredNotesOutsideMaterial));
    return {};
}

}  // namespace

bool voicing_ranks_before(const PhysicalVoicing& a, const PhysicalVoicing& b) {
    return ranks_before(a.score, a.strings, b.score, b.strings);
}

std::expected<PhysicalVoicingSet, VoicingSearchError> search_physical_voicings(
    const PhysicalVoicingRequest& request) {
    // The temporary empty hook lives until this call returns, which covers the pointer the
    // traversal keeps to it.
    return search_physical_voicings(request, VoicingSearchCancel{});
}

std::expected<PhysicalVoicingSet, VoicingSearchError> search_physical_voicings(
    const PhysicalVoicingRequest& request, const VoicingSearchCancel& cancelled) {
    if (auto checked = check_request(request); !checked) return std::unexpected(checked.error());
    Traversal traversal(request, &cancelled);
    return traversal.run();
}

}  // namespace fret
