// Which captured voicing sounds in each piece of the control timeline: a Hold or Shot strikes the
// base voicing under its start and keeps it while struck (across the base's chord changes),
// a continuation carries the struck voicing on, a silence stops it, and outside instructions the
// base plays as captured.
#include <algorithm>
#include <optional>

#include "arranger/strum/planner/assembly.hpp"
#include "arranger/strum/spans.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

constexpr std::size_t kMaxControlPieces = 65536;
constexpr std::uint8_t kOutside = 0xFF;  // no timeline piece holds the tick

// Index of the last span starting at or before `tick` when `tick` lies before its end.
template <typename Spans, typename Start, typename End>
std::optional<std::size_t> containing_index(const Spans& spans, std::uint64_t tick, Start start, End end) {
    // Needs spans ordered by start. The ordering is the caller's duty, since the search has no
    // means of noticing a wrong one.
    const auto past = std::ranges::partition_point(spans, [&](const auto& s) { return start(s) <= tick; });
    if (past == spans.begin()) return std::nullopt;
    const std::size_t index = static_cast<std::size_t>(past - spans.begin()) - 1;
    if (tick >= end(spans[index])) return std::nullopt;
    return index;
}

// Returns a position in base.voicings, not the voicing itself, so that slices can later be
// compared by origin. It is empty where the base plays nothing.
std::optional<std::uint64_t> base_voicing_at(const CapturedGuitarSource& base, std::uint64_t tick) {
    return containing_index(
        base.voicings, tick, [](const GuitarVoicing& v) { return v.start_tick; },
        [](const GuitarVoicing& v) { return v.end_tick; });
}

// A shot strikes but is not a hold, so a continuation placed right after a shot is refused.
bool strikes(std::uint8_t kind) { return kind == kSpanHoldStrike || kind == kSpanShot; }
bool is_hold(std::uint8_t kind) { return kind == kSpanHoldStrike || kind == kSpanHoldContinuation; }

// Touching rests of the same kind grow into one range, so a silence cut by a voicing edge is still
// stored as a single rest.
void add_rest(std::vector<RestControlRange>& rests, std::uint64_t start, std::uint64_t end, std::uint8_t kind) {
    if (!rests.empty() && rests.back().kind == kind && rests.back().end_tick == start) {
        rests.back().end_tick = end;
    } else {
        rests.push_back({start, end, kind});
    }
}

}  // namespace

// entry remembers where a base setup was placed. The first use appends a copy and later uses
// return the same index: if base setup 3 is used first, it becomes performed setup 0 and stays 0
// for every later voicing.
std::uint64_t carry_setup(std::optional<std::uint64_t>& entry, const CapturedGuitarSource& base,
                          std::uint64_t base_setup, std::vector<GuitarSetup>& performed) {
    if (base_setup >= base.setups.size()) throw support::InternalError("invalid setup index");
    if (!entry) {
        entry = performed.size();
        performed.push_back(base.setups[base_setup]);
    }
    return *entry;
}

// Walks the timeline in slices inside which nothing changes. Two values carry the state between
// them: whether a strike is still live, and which base voicing it took. origins grows together
// with the voicings and records the base voicing behind each.
std::expected<ControlSpans, GuitarPlanError> derive_control_spans(
    const CapturedGuitarSource& base, std::span<const sequencer::PlaybackInstruction> timeline) {
    // Kept apart from the no-chord rests because the two rank differently when a slice is given
    // its rest kind.
    const std::vector<TickSpan> disabled =
        merged_rest_spans(base, [](std::uint8_t kind) { return kind == kRestDisabledSource; });
    const std::vector<TickSpan> no_chord =
        merged_rest_spans(base, [](std::uint8_t kind) { return kind == kRestNoChord; });
    const std::vector<InstructionSpan> pieces = comping_spans(timeline);

    // Zero and the full length are included so the slices cover the whole source. Voicings at 0 to
    // 960 and 960 to 1920 with a hold at 480 to 1440 give the ticks 0, 480, 960, 1440 and 1920.
    std::vector<std::uint64_t> ticks{0, base.length_ticks};
    for (const auto& v : base.voicings) ticks.insert(ticks.end(), {v.start_tick, v.end_tick});
    for (const auto& p : pieces) ticks.insert(ticks.end(), {p.start_tick, p.end_tick});
    for (const auto* list : {&disabled, &no_chord}) {
        for (const auto& s : *list) ticks.insert(ticks.end(), {s.start, s.end});
    }
    std::ranges::sort(ticks);
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());

    ControlSpans out;
    bool struck = false;
    std::optional<std::uint64_t> current;
    std::optional<std::size_t> previous;
    for (std::size_t k = 0; k + 1 < ticks.size(); ++k) {
        const std::uint64_t l = ticks[k];
        const std::uint64_t next = ticks[k + 1];
        const auto inside = containing_index(
            pieces, l, [](const InstructionSpan& s) { return s.start_tick; },
            [](const InstructionSpan& s) { return s.end_tick; });
        const std::uint8_t kind = inside ? pieces[*inside].kind : kOutside;
        bool fresh_strike = false;
        // State changes only on entering another instruction. Comparing positions instead of kinds
        // lets two adjacent shots count as two strikes. A suppressed attack has no branch here, so
        // it leaves a live strike as it was.
        if (inside != previous) {
            if (kind == kOutside) {
                struck = false;
                current = base_voicing_at(base, l);
            } else if (kind == kSpanSilence) {
                struck = false;
                current.reset();
            } else if (kind == kSpanHoldContinuation) {
                // Following a hold is not enough: the strike must also still be live, and the two
                // pieces must touch.
                const bool follows = previous && is_hold(pieces[*previous].kind) &&
                                     pieces[*previous].end_tick == l && struck;
                if (!follows) {
                    return std::unexpected(GuitarPlanError::control(
                        "a performed hold continuation has no captured preceding strike"));
                }
            } else if (strikes(kind)) {
                current = base_voicing_at(base, l);
                if (!current) {
                    return std::unexpected(GuitarPlanError::control(
                        "an instruction strike needs its captured concrete guitar fingering"));
                }
                struck = true;
                fresh_strike = true;
            }
        }
        previous = inside;
        std::optional<std::uint64_t> sounding;
        if (kind == kOutside) {
            // Outside instructions the base is read afresh in each slice and so follows its chord
            // changes. Inside one, the voicing chosen at the strike is used throughout.
            sounding = base_voicing_at(base, l);
        } else if (struck && kind != kSpanSilence) {
            sounding = current;
        }
        if (sounding) {
            // A fresh strike always opens a new voicing, even on the same fingering. In the
            // example above this gives origin 0 at 0 to 480, origin 0 again at 480 to 1440, and
            // origin 1 at 1440 to 1920.
            const bool extends = !fresh_strike && !out.voicings.empty() && out.origins.back() == *sounding &&
                                 out.voicings.back().end_tick == l;
            if (extends) {
                out.voicings.back().end_tick = next;
            } else {
                // Only the timing is replaced here; the setup index still refers to the base until
                // the loop at the end.
                GuitarVoicing piece = clone_guitar_voicing(base.voicings[*sounding]);
                piece.start_tick = l;
                piece.end_tick = next;
                out.voicings.push_back(std::move(piece));
                out.origins.push_back(*sounding);
            }
        }
        // A slice gets at most one rest kind: a disabled source comes first, then a silence, then
        // a no-chord passage. The last is recorded only when nothing sounds, so a hold carried
        // across it leaves no rest there.
        if (span_contains_tick(disabled, l)) {
            add_rest(out.rest_ranges, l, next, kRestDisabledSource);
        } else if (kind == kSpanSilence) {
            add_rest(out.rest_ranges, l, next, kRestSilence);
        } else if (!sounding && span_contains_tick(no_chord, l)) {
            add_rest(out.rest_ranges, l, next, kRestNoChord);
        }
        if (out.voicings.size() > kMaxControlPieces || out.rest_ranges.size() > kMaxControlPieces) {
            return std::unexpected(GuitarPlanError::bounded_preparation("controlled guitar span capacity"));
        }
    }
    // Translates setup indices from the base to the performed part. Setups no sounding voicing
    // uses are left out, and the rest are numbered in order of first use.
    std::vector<std::optional<std::uint64_t>> setup_map(base.setups.size());
    for (GuitarVoicing& v : out.voicings) {
        if (v.setup >= setup_map.size()) throw support::InternalError("invalid setup index");
        v.setup = carry_setup(setup_map[v.setup], base, v.setup, out.setups);
    }
    return out;
}

}  // namespace arranger
