#include "arranger/accompaniment/playability/fretboard.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include <fmt/format.h>

#include "fret/tuning.hpp"
#include "support/format.hpp"
#include "support/internal_error.hpp"
#include "ticks.hpp"

namespace arranger {
namespace {

using playability_detail::ticks_down;
using playability_detail::ticks_up;

// Every way to play each pitch class within the hand width, in the tie-break order
// (string, fret, hand position, pluck).
struct CandidateTable {
    std::vector<FretboardCandidate> candidates;
    std::array<std::vector<std::uint16_t>, 12> by_pitch_class;
};

CandidateTable build_candidate_table(const HandLimits& limits) {
    CandidateTable table;
    const fret::Tuning tuning = fret::standard_bass_tuning();
    const std::uint8_t first_pluck = limits.picking == PickingTechnique::AlternatePick ? 2 : 0;
    for (std::uint8_t pc = 0; pc < 12; ++pc) {
        for (const auto& position : fret::fret_positions_for_pitch_class(tuning, pc, 12)) {
            const int midi = position.pitch.midi;
            if (midi < kLowestBassPitch || midi > kHighestBassPitch) continue;
            for (int hand = 1; hand <= 12; ++hand) {
                const int fret = position.fret;
                const bool playable =
                    fret == 0 || (hand <= fret && fret <= hand + limits.hand_width - 1);
                if (!playable) continue;
                for (std::uint8_t pluck = first_pluck; pluck < first_pluck + 2; ++pluck) {
                    table.by_pitch_class[pc].push_back(
                        static_cast<std::uint16_t>(table.candidates.size()));
                    table.candidates.push_back(FretboardCandidate{
                        fret != 0, static_cast<std::uint8_t>(fret + 1 - hand), pluck,
                        static_cast<std::uint8_t>(midi), position.string, position.fret,
                        static_cast<std::uint8_t>(hand)});
                }
            }
        }
    }
    return table;
}

struct Entry {
    std::uint64_t cost;
    std::uint64_t trim;  // ticks the previous note is released early to reach this entry
    std::uint32_t predecessor;
    std::uint16_t candidate;
};

struct Layer {
    std::uint64_t source;
    std::vector<Entry> entries;
};

// Everything a transition test needs, converted to ticks once per solve.
struct Rules {
    const HandLimits& limits;
    const CandidateTable& table;
    std::optional<PhraseRelease> release;
    std::array<std::array<std::uint64_t, 4>, 2> attack{};  // [same pluck][strings crossed]
    std::array<std::uint64_t, 12> shift{};                 // [frets moved]
    std::uint64_t release_window = 0;
};

Rules make_rules(const HandLimits& limits, const CandidateTable& table,
                 std::optional<PhraseRelease> release, float ceiling, std::uint64_t tpq) {
    Rules rules{limits, table, release};
    for (int same = 0; same < 2; ++same) {
        for (int crossed = 0; crossed < 4; ++crossed) {
            const double base = same ? limits.repeat_ms : limits.attack_ms;
            rules.attack[same][crossed] =
                ticks_up(base + double(limits.crossing_ms) * crossed, ceiling, tpq);
        }
    }
    for (int moved = 0; moved < 12; ++moved) {
        rules.shift[moved] = ticks_up(double(limits.shift_ms_per_fret) * moved, ceiling, tpq);
    }
    if (release) rules.release_window = ticks_down(release->release_ms, ceiling, tpq);
    return rules;
}

// Whether the realized step e (in semitones) from the previous placed note is allowed: the leap
// limit, and under a release policy the phrase rules of the written line.
bool pitch_step_allowed(const Rules& rules, const FrettedEvent& prev, const FrettedEvent& cur,
                        int e) {
    if (rules.release) {
        if (!prev.pitch || !cur.pitch) return false;
        const int d = int(*cur.pitch) - int(*prev.pitch);
        if (prev.role == NoteRole::Approach && std::abs(e) > 2) return false;
        const bool passing =
            prev.role == NoteRole::PassingTone || cur.role == NoteRole::PassingTone;
        if (passing && std::abs(d) <= 7 && std::abs(e) > 7) return false;
        // A written octave keeps its direction and size.
        const bool octave = prev.role == NoteRole::Octave || cur.role == NoteRole::Octave;
        if (octave && std::abs(d) == 12 && e != d) return false;
    }
    return std::abs(e) <= rules.limits.max_leap;
}

// The timing rules between two consecutive notes, as tables over what varies between
// fingerings: pluck repetition, strings crossed and frets shifted.
struct PairTiming {
    std::array<std::array<bool, 4>, 2> attack_ok{};  // [same pluck][strings crossed]
    std::array<bool, 12> open_ok{};       // shift fits the onset gap (an open string)
    std::array<bool, 12> fretted_ok{};    // shift fits with at most the allowed release
    std::array<std::uint64_t, 12> fretted_deficit{};  // ticks the held note is released early
};

PairTiming pair_timing(const Rules& rules, const FrettedEvent& prev, const FrettedEvent& cur) {
    PairTiming timing;
    const std::uint64_t gap = cur.start_tick - prev.start_tick;
    for (int same = 0; same < 2; ++same) {
        for (int crossed = 0; crossed < 4; ++crossed) {
            timing.attack_ok[same][crossed] = gap >= rules.attack[same][crossed];
        }
    }
    // A fretted note holds the hand until it ends; an open string frees it at the onset.
    const std::uint64_t held_gap = cur.start_tick - (prev.start_tick + prev.length);
    const std::uint64_t percent = rules.release ? rules.release->retained_gate_percent : 100;
    const std::uint64_t retained = (percent * prev.length + 99) / 100;
    const std::uint64_t max_trim = std::min(rules.release_window, prev.length - retained);
    for (int moved = 0; moved < 12; ++moved) {
        const std::uint64_t shift = rules.shift[moved];
        timing.open_ok[moved] = shift <= gap;
        const std::uint64_t deficit = shift > held_gap ? shift - held_gap : 0;
        timing.fretted_ok[moved] = deficit <= max_trim;
        timing.fretted_deficit[moved] = deficit;
    }
    return timing;
}

// One entry of the previous layer with what a transition test reads, stored contiguously.
struct EntryRef {
    std::uint64_t cost;
    std::uint32_t k;  // index in the previous layer
    std::uint8_t string;
    std::uint8_t pluck;
    std::uint8_t hand;
    bool fretted;
};

// The previous layer's entries grouped by sounding pitch (a layer holds one pitch class, so at
// most three pitches), each group ordered by cost and also split by hand position. Kept between
// notes so its storage is reused.
struct PitchGroup {
    int pitch = 0;
    std::vector<EntryRef> by_cost;
    std::array<std::vector<EntryRef>, 13> by_hand;  // [hand position], each by cost
};

struct LayerScratch {
    std::vector<PitchGroup> groups;
    std::size_t used = 0;
};

void group_entries(const Rules& rules, const Layer& previous, LayerScratch& scratch) {
    scratch.used = 0;
    for (std::uint32_t k = 0; k < previous.entries.size(); ++k) {
        const Entry& entry = previous.entries[k];
        const auto& a = rules.table.candidates[entry.candidate];
        std::size_t g = 0;
        while (g < scratch.used && scratch.groups[g].pitch != a.pitch) ++g;
        if (g == scratch.used) {
            // 28..=55 holds at most three pitches of one pitch class.
            support::require_invariant(g < 3, "a layer holds at most three pitches");
            if (scratch.groups.size() == g) scratch.groups.emplace_back();
            PitchGroup& fresh = scratch.groups[g];
            fresh.pitch = a.pitch;
            fresh.by_cost.clear();
            for (auto& list : fresh.by_hand) list.clear();
            ++scratch.used;
        }
        scratch.groups[g].by_cost.push_back(
            EntryRef{entry.cost, k, a.string, a.pluck, a.hand_position, a.fretted});
    }
    for (std::size_t g = 0; g < scratch.used; ++g) {
        PitchGroup& group = scratch.groups[g];
        // Insertion sort: stable, allocation-free, and layers hold a few dozen entries.
        auto& list = group.by_cost;
        for (std::size_t i = 1; i < list.size(); ++i) {
            const EntryRef moving = list[i];
            std::size_t j = i;
            for (; j > 0 && list[j - 1].cost > moving.cost; --j) list[j] = list[j - 1];
            list[j] = moving;
        }
        for (const EntryRef& ref : list) group.by_hand[ref.hand].push_back(ref);
    }
}

// The best predecessor found so far for one candidate: smallest total, earliest entry on a tie.
struct Best {
    std::uint64_t cost = UINT64_MAX;
    std::uint64_t trim = 0;
    std::uint32_t k = UINT32_MAX;
    bool found = false;
};

// Tries the transition from `ref` to candidate b; returns whether it is admitted. Written
// without early exits: admission is data-dependent and mispredicted branches would dominate.
inline bool consider(const PairTiming& timing, const FretboardCandidate& b,
                     std::uint64_t displacement, const EntryRef& ref, Best& best) {
    const int crossed = std::abs(int(b.string) - int(ref.string));
    const bool same_pluck = ref.pluck == b.pluck;
    const int moved = std::abs(int(b.hand_position) - int(ref.hand));
    // An open string needs the whole shift within the onset gap; a held note may be released
    // early by at most the allowed trim.
    const bool shift_ok = ref.fretted ? timing.fretted_ok[moved] : timing.open_ok[moved];
    const bool admitted = timing.attack_ok[same_pluck][crossed] & shift_ok;
    const std::uint64_t trim = ref.fretted ? timing.fretted_deficit[moved] : 0;
    const std::uint64_t total = ref.cost + displacement + 20 * std::uint64_t(moved) +
                                5 * std::uint64_t(crossed) + (same_pluck ? 2 : 0) +
                                (trim > 0 ? 1 : 0);
    const bool better = (total < best.cost) | ((total == best.cost) & (ref.k < best.k));
    if (admitted & better) best = Best{total, trim, ref.k, true};
    return admitted;
}

// The layer of note `index`, against `previous` (nullptr for the first placed note).
//
// For each candidate the best predecessor is the entry with the smallest total, the earliest in
// table order on a tie. The search is pruned without changing that answer: groups whose pitch
// step is not allowed are skipped; entries at the candidate's own hand position are tried first
// to get a tight bound; then entries are scanned by cost until none can reach the bound
// (transition costs are never negative, and a hand shift costs at least 20 per fret).
void build_layer(const Rules& rules, std::span<const FrettedEvent> events, std::size_t index,
                 const Layer* previous, LayerScratch& scratch, Layer& layer) {
    layer.source = index;
    layer.entries.clear();
    const FrettedEvent& cur = events[index];
    const int written = *cur.pitch;
    PairTiming timing;
    if (previous != nullptr) {
        group_entries(rules, *previous, scratch);
        timing = pair_timing(rules, events[previous->source], cur);
    }
    for (std::uint16_t c : rules.table.by_pitch_class[written % 12]) {
        const FretboardCandidate& b = rules.table.candidates[c];
        if (!rules.limits.allow_octave_shift && b.pitch != written) continue;
        // Any octave move costs more than every fingering difference within one octave.
        const std::uint64_t displacement = 10000 * std::uint64_t(std::abs(int(b.pitch) - written));
        if (previous == nullptr) {
            layer.entries.push_back(Entry{displacement + b.hand_position, 0, 0, c});
            continue;
        }
        const FrettedEvent& prev = events[previous->source];
        Best best;
        std::array<bool, 3> allowed{};
        for (std::size_t g = 0; g < scratch.used; ++g) {
            const PitchGroup& group = scratch.groups[g];
            allowed[g] = pitch_step_allowed(rules, prev, cur, int(b.pitch) - group.pitch);
            if (!allowed[g]) continue;
            for (const EntryRef& ref : group.by_hand[b.hand_position]) {
                if (consider(timing, b, displacement, ref, best)) break;
            }
        }
        for (std::size_t g = 0; g < scratch.used; ++g) {
            if (!allowed[g]) continue;
            for (const EntryRef& ref : scratch.groups[g].by_cost) {
                const std::uint64_t floor = ref.cost + displacement;
                if (floor > best.cost) break;
                const int moved = std::abs(int(b.hand_position) - int(ref.hand));
                if (floor + 20 * std::uint64_t(moved) > best.cost) continue;
                consider(timing, b, displacement, ref, best);
            }
        }
        if (best.found) layer.entries.push_back(Entry{best.cost, best.trim, best.k, c});
    }
}

std::optional<FretboardError> validate_events(const HandLimits& limits, const sequencer::Song& song,
                                              std::span<const FrettedEvent> events) {
    std::uint64_t previous_end = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const FrettedEvent& e = events[i];
        if (!e.pitch || *e.pitch < kLowestBassPitch || *e.pitch > kHighestBassPitch) {
            return FretboardError::unsupported_pitch(i);
        }
        const bool in_bounds = e.length > 0 && e.start_tick <= UINT64_MAX - e.length &&
                               e.start_tick + e.length <= song.length_ticks &&
                               e.start_tick >= previous_end;
        if (!in_bounds) {
            return FretboardError::invalid_timeline(
                fmt::format("event {} must be nonempty, in bounds, ordered and monophonic", i));
        }
        previous_end = e.start_tick + e.length;
        const bool slap_or_pop =
            e.technique == BassTechnique::Slap || e.technique == BassTechnique::Pop;
        const bool pick_with_fingers = e.technique == BassTechnique::Pick &&
                                       limits.picking == PickingTechnique::Fingerstyle;
        if (slap_or_pop || pick_with_fingers) {
            return FretboardError::unsupported_articulation(i, e.technique, limits.picking);
        }
    }
    return std::nullopt;
}

FretboardSolution assemble_solution(const CandidateTable& table, std::vector<Layer>& layers,
                                    std::vector<std::uint64_t> dropped,
                                    std::vector<FrettedEvent>& events) {
    FretboardSolution solution;
    std::sort(dropped.begin(), dropped.end());
    solution.dropped = std::move(dropped);
    if (layers.empty()) {
        events.clear();  // every note was optional and dropped
        return solution;
    }
    // The first entry with the smallest cost ends the path; walk the predecessors back.
    std::vector<std::uint32_t> path(layers.size());
    const auto& last = layers.back().entries;
    std::uint32_t best = 0;
    for (std::uint32_t k = 1; k < last.size(); ++k) {
        if (last[k].cost < last[best].cost) best = k;
    }
    for (std::size_t k = layers.size(); k-- > 0;) {
        path[k] = best;
        best = layers[k].entries[best].predecessor;
    }
    std::vector<FrettedEvent> solved;
    solved.reserve(layers.size());
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const std::uint64_t source = layers[k].source;
        FrettedEvent note = events[source];
        if (k + 1 < layers.size()) {
            const std::uint64_t trim = layers[k + 1].entries[path[k + 1]].trim;
            if (trim > 0) {
                support::require_invariant(trim < note.length, "a release keeps part of the note");
                note.length -= trim;
                solution.shortened.emplace_back(source, trim);
            }
        }
        const FretboardCandidate& c = table.candidates[layers[k].entries[path[k]].candidate];
        if (note.pitch != c.pitch) {
            solution.repitched.push_back(source);
            note.pitch = c.pitch;
        }
        if (k > 0 && solution.placements.back().candidate.hand_position != c.hand_position) {
            ++solution.hand_shifts;
        }
        solution.placements.push_back(FretboardPlacement{source, k, note.start_tick, c});
        solved.push_back(std::move(note));
    }
    events = std::move(solved);
    return solution;
}

}  // namespace

std::string FretboardError::debug_form() const {
    switch (kind) {
        case FretboardErrorKind::InvalidOptions:
            return "InvalidOptions(" + support::debug_string(text) + ")";
        case FretboardErrorKind::InvalidTimeline:
            return "InvalidTimeline(" + support::debug_string(text) + ")";
        case FretboardErrorKind::TooManyEvents: return "TooManyEvents";
        case FretboardErrorKind::UnsupportedPitch:
            return fmt::format("UnsupportedPitch {{ index: {} }}", index);
        case FretboardErrorKind::UnsupportedArticulation:
            return fmt::format("UnsupportedArticulation {{ index: {}, articulation: {}, mode: {} }}",
                               index, bass_technique_name(articulation),
                               picking_technique_name(mode));
        case FretboardErrorKind::RequiredNoteUnreachable:
            return fmt::format("RequiredNoteUnreachable {{ index: {}, start_tick: {} }}", index,
                               start_tick);
    }
    return "Unknown";
}

FretboardError FretboardError::invalid_options(std::string_view text) {
    return {FretboardErrorKind::InvalidOptions, fmt::format("invalid fretboard policy: {}", text),
            std::string(text)};
}

FretboardError FretboardError::invalid_timeline(std::string_view text) {
    return {FretboardErrorKind::InvalidTimeline, fmt::format("invalid fretboard timeline: {}", text),
            std::string(text)};
}

FretboardError FretboardError::too_many_events() {
    return {FretboardErrorKind::TooManyEvents,
            fmt::format("fretboard input exceeds {} events", kMaxFretboardEvents)};
}

FretboardError FretboardError::unsupported_pitch(std::uint64_t index) {
    return {.kind = FretboardErrorKind::UnsupportedPitch,
            .message = fmt::format("bass event {} must be a pitched note in MIDI range 28..=55",
                                   index),
            .index = index};
}

FretboardError FretboardError::unsupported_articulation(std::uint64_t index,
                                                        BassTechnique articulation,
                                                        PickingTechnique mode) {
    return {.kind = FretboardErrorKind::UnsupportedArticulation,
            .message = fmt::format("bass event {} uses unsupported articulation {} for {}", index,
                                   bass_technique_name(articulation), picking_technique_name(mode)),
            .index = index,
            .articulation = articulation,
            .mode = mode};
}

FretboardError FretboardError::required_note_unreachable(std::uint64_t index,
                                                         std::uint64_t start_tick) {
    return {.kind = FretboardErrorKind::RequiredNoteUnreachable,
            .message = fmt::format(
                "required bass event {} at tick {} has no reachable fingering under this policy",
                index, start_tick),
            .index = index,
            .start_tick = start_tick};
}

std::optional<FretboardTransition> fretboard_transition_cost(
    const HandLimits& limits, std::uint64_t ticks_per_quarter, float tempo_ceiling,
    std::optional<PhraseRelease> release, const FrettedEvent& previous,
    const FretboardCandidate& from, const FrettedEvent& event, const FretboardCandidate& to) {
    const auto on_board = [](const FretboardCandidate& c) {
        return c.string >= 1 && c.string <= 4 && c.hand_position >= 1 && c.hand_position <= 12;
    };
    const bool release_ok =
        !release || (release->release_ms <= 1000 && release->retained_gate_percent >= 1 &&
                     release->retained_gate_percent <= 100);
    const bool timeline_ok = previous.length > 0 &&
                             previous.start_tick <= UINT64_MAX - previous.length &&
                             event.start_tick >= previous.start_tick + previous.length;
    const bool ceiling_ok = tempo_ceiling > 0.0f && tempo_ceiling <= 320.0f;
    if (!previous.pitch || !event.pitch || !on_board(from) || !on_board(to) || !release_ok ||
        !timeline_ok || !ceiling_ok || ticks_per_quarter == 0 || !validate_hand_limits(limits))
        return std::nullopt;
    const CandidateTable no_table;
    const Rules rules = make_rules(limits, no_table, release, tempo_ceiling, ticks_per_quarter);
    if (!pitch_step_allowed(rules, previous, event, int(to.pitch) - int(from.pitch)))
        return std::nullopt;
    Best best;
    const EntryRef ref{0, 0, from.string, from.pluck, from.hand_position, from.fretted};
    if (!consider(pair_timing(rules, previous, event), to, 0, ref, best)) return std::nullopt;
    return FretboardTransition{best.cost, best.trim};
}

std::expected<FretboardSolution, FretboardError> solve_fretboard_with_phrase_release(
    const HandLimits& limits, const sequencer::Song& song, std::vector<FrettedEvent>& events,
    float tempo_ceiling, std::uint16_t release_ms, std::uint8_t retained_gate_percent) {
    if (release_ms > 1000 || retained_gate_percent < 1 || retained_gate_percent > 100) {
        return std::unexpected(
            FretboardError::invalid_options("phrase release must be 0..=1000 ms and retained gate 1..=100 percent"));
    }
    return solve_fretboard_reachability(limits, song, events, tempo_ceiling,
                                        PhraseRelease{release_ms, retained_gate_percent});
}

std::expected<FretboardSolution, FretboardError> solve_fretboard_reachability(
    const HandLimits& limits, const sequencer::Song& song, std::vector<FrettedEvent>& events,
    float tempo_ceiling, std::optional<PhraseRelease> release) {
    // A gate above 100 % would let a release swallow the whole note.
    if (release && (release->release_ms > 1000 || release->retained_gate_percent < 1 ||
                    release->retained_gate_percent > 100)) {
        return std::unexpected(
            FretboardError::invalid_options("phrase release must be 0..=1000 ms and retained gate 1..=100 percent"));
    }
    if (auto ok = validate_hand_limits(limits); !ok) return std::unexpected(ok.error());
    if (auto ok = sequencer::validate_song(song); !ok) {
        return std::unexpected(FretboardError::invalid_timeline(ok.error().message));
    }
    if (!std::isfinite(tempo_ceiling) || tempo_ceiling > 320.0f || tempo_ceiling < song.tempo_bpm) {
        return std::unexpected(
            FretboardError::invalid_options("tempo ceiling must cover the song tempo and be at most 320 BPM"));
    }
    if (events.size() > kMaxFretboardEvents) {
        return std::unexpected(FretboardError::too_many_events());
    }
    if (auto error = validate_events(limits, song, events)) return std::unexpected(*error);

    const CandidateTable table = build_candidate_table(limits);
    const Rules rules = make_rules(limits, table, release, tempo_ceiling, song.ticks_per_quarter);
    std::vector<Layer> layers;
    layers.reserve(events.size());
    std::vector<std::uint64_t> dropped;
    LayerScratch scratch;
    Layer layer;
    std::size_t mark = 0;  // layers up to and including the last placed anchor
    for (std::size_t i = 0; i < events.size(); ++i) {
        build_layer(rules, events, i, layers.empty() ? nullptr : &layers.back(), scratch, layer);
        const bool optional = is_optional_note(events[i]);
        if (layer.entries.empty()) {
            if (optional) {
                dropped.push_back(i);
                continue;
            }
            // Give up the optional notes placed since the last anchor and retry from there.
            for (std::size_t k = mark; k < layers.size(); ++k) dropped.push_back(layers[k].source);
            layers.resize(mark);
            build_layer(rules, events, i, mark == 0 ? nullptr : &layers[mark - 1], scratch, layer);
            if (layer.entries.empty()) {
                return std::unexpected(
                    FretboardError::required_note_unreachable(i, events[i].start_tick));
            }
        }
        layers.push_back(layer);  // a copy sized to fit; `layer` keeps its storage for reuse
        if (!optional) mark = layers.size();
    }
    return assemble_solution(table, layers, std::move(dropped), events);
}

}  // namespace arranger
