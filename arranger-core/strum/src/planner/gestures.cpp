// Control gestures: the notes and gestures of a controlled source. Each voicing piece replays
// the captured gestures that fall outside every instruction and adds the strike a Hold or Shot
// demands at its start; the sequence is then admitted the way a hand plays it (attacks the
// instructions allow, pick return between gestures and around the loop, minimum gates before
// the grip change and before the same string sounds again). Optional roles give way with a
// recorded reason; the first entry of a piece carries its harmony and never gives way.
#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "arranger/strum/admission.hpp"
#include "arranger/strum/notes.hpp"
#include "arranger/strum/planner/controls.hpp"
#include "arranger/strum/planner/assembly.hpp"
#include "arranger/strum/route.hpp"
#include "arranger/strum/spans.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Counted over all pieces before any role gives way: 65536 notes pass, one more fails the run.
constexpr std::uint64_t kMaxEntryNotes = 65536;
// Bounds two separate running totals: notes visited by the gate passes, and capture records
// charged by control entry lookups.
constexpr std::uint64_t kMaxScan = 4'000'000;
// Silence kept between a note's release and the next strike on the same string.
constexpr double kRepluckGuardMs = 10.0;

// Reasons stored with a yielded role. Each belongs to one stage: the attack check, the two pick
// recovery cases in `sequence`, the loop closure, and the gate passes.
constexpr char kGiveWayAttack[] = "captured role yields to the explicit attack boundary";
constexpr char kGiveWayStrike[] =
    "captured optional role yields to the exact instruction strike and pick recovery";
constexpr char kGiveWayAfter[] = "captured role cannot fit after the instruction strike";
constexpr char kGiveWayLoop[] = "captured final role yields to the actual controlled loop boundary";
constexpr char kGiveWayGate[] =
    "captured role yields to instruction gates, same-string recovery and actual hand preparation";

// Clamps at the largest tick value, so a huge hold or gate stays late and does not wrap round to
// an early tick.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// Stops at zero: a deadline or release that would fall before the song becomes tick 0 and then
// fails the minimum gate comparison.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::set<std::uint8_t> sounding_strings(const GuitarVoicing& voicing) {
    std::set<std::uint8_t> strings;
    for (std::uint8_t s = 0; s < 6; ++s) {
        if (voicing.frets[s].sounds()) strings.insert(s);
    }
    return strings;
}

// Compares string sets, so a string struck twice counts once, while a missing string or one the
// voicing leaves silent makes the answer false.
bool notes_complete(std::span<const GuitarNote> notes, const GuitarVoicing& voicing) {
    std::set<std::uint8_t> strings;
    for (const GuitarNote& n : notes) strings.insert(n.string);
    return strings == sounding_strings(voicing);
}

// Starts as optional; `piece_entries` marks the harmonic entry once the order within the piece is
// known.
ControlEntry entry_from(ControlStrike moved) {
    return ControlEntry{std::move(moved.gesture), std::move(moved.notes), false};
}

// The setup index belongs to the given source, so base and controlled voicings must each be looked
// up in their own source.
const HandTiming& hand_of(const CapturedGuitarSource& source, std::uint64_t voicing) {
    const std::uint64_t setup = source.voicings.at(voicing).setup;
    support::require_invariant(setup < source.setups.size(), "a controlled voicing names its setup");
    return source.setups[setup].input.hand;
}

// Turns one base source into the notes and gestures of a controlled one. It borrows both sources,
// the origins and the context, which must outlive it, and holds pointers into the base notes and
// gestures, so those vectors must not change meanwhile. Counters accumulate and `emit` appends, so
// one object serves one `run`.
class GestureComposer {
public:
    GestureComposer(const CapturedGuitarSource& base, std::span<const std::uint64_t> origins,
                    CapturedGuitarSource& controlled, ControlEntryContext& context, bool allow)
        : base_(base), origins_(origins), out_(controlled), context_(context), allow_(allow),
          spans_(comping_spans(controlled.instructions)), ceiling_(planning_ceiling_bpm(controlled)) {
        for (const GuitarNote& n : base.notes) notes_[n.note_id] = &n;
        by_voicing_.resize(base.voicings.size());
        // Base order is kept within each voicing; the binary searches in `piece_entries` need that
        // order to be ascending by first onset.
        for (const GuitarGesture& g : base.gestures) {
            support::require_invariant(g.voicing < base.voicings.size(), "a base gesture names its voicing");
            by_voicing_[g.voicing].push_back(&g);
        }
    }

    // The order matters: pick travel is settled between neighbours first, then around the loop,
    // and releases are computed only for the entries that survive. `emit` runs after every check
    // has passed, but yields recorded before a failure remain in the controlled witness.
    std::expected<void, GuitarPlanError> run() {
        std::vector<ControlEntry> entries;
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < out_.voicings.size(); ++i) {
            auto piece = piece_entries(i);
            if (!piece) return std::unexpected(piece.error());
            for (ControlEntry& e : *piece) {
                total += e.notes.size();
                if (total > kMaxEntryNotes) {
                    return std::unexpected(
                        GuitarPlanError::bounded_preparation("controlled guitar event capacity"));
                }
                entries.push_back(std::move(e));
            }
        }
        auto kept = sequence(std::move(entries));
        if (!kept) return std::unexpected(kept.error());
        if (auto closed = close_loop(*kept); !closed) return closed;
        auto releases = admit_gates(*kept);
        if (!releases) return std::unexpected(releases.error());
        emit(*kept, *releases);
        return {};
    }

    std::uint64_t gate_passes() const { return gate_passes_; }

private:
    // Milliseconds are converted at the planning ceiling, the fastest tempo, so a gap wide enough
    // there also lasts long enough at slower tempos. At 120 BPM with 480 ticks per quarter, 10 ms
    // is 9.6 ticks before rounding.
    std::uint64_t ticks(double ms) const {
        return ms_to_ticks_at_ceiling(ms, ceiling_, out_.ticks_per_quarter);
    }

    // Builds the entries of controlled voicing `i` from base voicing `origins_[i]`; several pieces
    // may share one origin. The origin's first captured gesture serves as template when it strikes
    // exactly the strings the voicing sounds. A successful result is never empty, is sorted by
    // first onset, and has its first entry marked harmonic.
    std::expected<std::vector<ControlEntry>, GuitarPlanError> piece_entries(std::uint64_t i) {
        support::require_invariant(i < origins_.size(), "every controlled voicing has an origin");
        const std::uint64_t h = origins_[i];
        support::require_invariant(h < base_.voicings.size(), "a voicing origin is a base voicing");
        const GuitarVoicing& piece = out_.voicings[i];
        const std::vector<const GuitarGesture*>& captured = by_voicing_[h];
        const GuitarGesture* templ = captured.empty() ? nullptr : captured.front();
        const bool complete =
            templ && is_complete_entry_template(*templ, notes_, base_.voicings[h]);
        // Without permission for control entries a complete template is required up front, even if
        // this piece would turn out to need no added strike.
        if (!complete && !allow_) return std::unexpected(GuitarPlanError::controlled_template());

        std::vector<ControlEntry> entries;
        // Selects onsets in the half-open range from piece start to piece end. For a piece from
        // 480 to 960, captured onsets 480 and 720 are taken and 960 is left to the piece that
        // starts there.
        const auto from = std::ranges::partition_point(
            captured, [&](const GuitarGesture* g) { return g->first_onset_tick < piece.start_tick; });
        const auto to = std::ranges::partition_point(
            captured, [&](const GuitarGesture* g) { return g->first_onset_tick < piece.end_tick; });
        for (auto g = from; g != to; ++g) {
            // A span of any kind suppresses captured gestures that begin inside it; those
            // beginning outside keep their own onset.
            if (find_span_at_tick(spans_, (*g)->first_onset_tick)) continue;
            entries.push_back(entry_from(
                transplant_gesture(**g, notes_, i, (*g)->first_onset_tick, out_)));
        }
        const auto at_start = find_span_at_tick(spans_, piece.start_tick);
        // Only a span that begins exactly with the piece demands a strike. One that began earlier
        // is already under way, so the piece adds nothing for it.
        if (at_start && at_start->start_tick == piece.start_tick &&
            (at_start->kind == kSpanShot || at_start->kind == kSpanHoldStrike)) {
            auto strike = strike_entry(i, h, templ, complete);
            if (!strike) return std::unexpected(strike.error());
            entries.push_back(std::move(*strike));
        }
        // Nothing was replayed or struck. If a span covers the start, there is no strike to lean
        // on and planning fails; otherwise the complete template is played at the piece start so
        // that its harmony is heard.
        if (entries.empty()) {
            if (at_start) {
                return std::unexpected(source_composition_error(
                    "a suppressed source has no captured preceding guitar strike"));
            }
            if (!complete) {
                return std::unexpected(
                    source_composition_error("uncontrolled picked span has no captured attack"));
            }
            entries.push_back(entry_from(transplant_gesture(*templ, notes_, i, piece.start_tick, out_)));
        }
        // A strike was appended last although it sits at the piece start, so sorting brings it to
        // the front. Stability keeps captured order among equal onsets.
        std::ranges::stable_sort(entries, {}, [](const ControlEntry& e) { return e.gesture.first_onset_tick; });
        // The earliest surviving gesture may be a partial one, for example two strings of a
        // five-string voicing. The template then replaces it at the same tick, so the entry that
        // carries the harmony sounds every string.
        if (complete && !notes_complete(entries.front().notes, piece)) {
            const std::uint64_t tick = entries.front().gesture.first_onset_tick;
            entries.front() = entry_from(transplant_gesture(*templ, notes_, i, tick, out_));
        }
        // Set after sorting and replacement, since either step could change which entry is first.
        entries.front().harmonic = true;
        return entries;
    }

    // Prefers the origin's own complete template and otherwise looks up a strike in the captured
    // source score. Either way the notes are moved to the piece start, after which the release
    // ticks may be rewritten to suit the instruction.
    std::expected<ControlEntry, GuitarPlanError> strike_entry(std::uint64_t i, std::uint64_t h,
                                                              const GuitarGesture* templ, bool complete) {
        const GuitarVoicing& piece = out_.voicings[i];
        ControlEntry entry;
        if (complete) {
            entry = entry_from(transplant_gesture(*templ, notes_, i, piece.start_tick, out_));
        } else {
            auto looked = lookup_control_entry(context_, base_, h, piece.start_tick);
            if (!looked) return std::unexpected(looked.error());
            // These pointers refer to notes inside `looked`, which therefore has to stay alive
            // until the transplant is done.
            NotesById strike_notes;
            for (const GuitarNote& n : looked->notes) strike_notes[n.note_id] = &n;
            entry = entry_from(transplant_gesture(looked->gesture, strike_notes, i, piece.start_tick, out_));
        }
        const HoldChain chain = hold_chain_end(spans_, piece.start_tick);
        const GuitarSetup& setup = out_.setups.at(piece.setup);
        // A held strike asks to ring to the end of the whole chain of spans. This is a request
        // only: `admit_gates` may still shorten it for a grip change or a later strike on the same
        // string.
        if (chain.found) {
            for (GuitarNote& n : entry.notes) n.end_tick = chain.end_tick;
        } else if (setup.kind == kSetupNoPulse) {
            // The gate is a share of a quarter note, rounded down, but never under the hand's
            // minimum. With 50 percent and 480 ticks per quarter it is 240 ticks, counted from
            // each note's own onset, so a sweep releases string by string.
            const std::uint64_t percent_ticks =
                std::uint64_t{gate_percent(setup.strum_choice)} * out_.ticks_per_quarter / 100;
            const std::uint64_t gate = std::max(percent_ticks, ticks(setup.input.hand.minimum_gate_ms));
            for (GuitarNote& n : entry.notes) n.end_tick = saturating_add(n.onset_tick, gate);
        }
        return entry;
    }

    // Reads the entry's label and onset, so it has to be called before the entry is popped or
    // moved away.
    void give_way(const ControlEntry& entry, const char* message) {
        out_.witness.role_yields.push_back(
            {out_.voicings.at(entry.gesture.voicing).label, message, entry.gesture.first_onset_tick});
    }

    // Walks the entries once and keeps those one pick can play in turn. An optional entry yields
    // when it does not fit; a harmonic entry that does not fit ends planning with an error.
    std::expected<std::vector<ControlEntry>, GuitarPlanError> sequence(std::vector<ControlEntry> entries) {
        std::vector<ControlEntry> kept;
        for (ControlEntry& e : entries) {
            const std::uint64_t tick = e.gesture.first_onset_tick;
            // Tests the whole sweep from first to last onset, since a sweep may start in allowed
            // time and still run into an instruction.
            if (!attack_allowed_at(spans_, tick, e.gesture.last_onset_tick)) {
                if (e.harmonic) {
                    return std::unexpected(witness_error_at_tick(
                        "complete captured guitar sweep does not fit the instruction boundary", tick));
                }
                give_way(e, kGiveWayAttack);
                continue;
            }
            // A harmonic entry pushes out optional entries before it until the pick has time to
            // arrive. If it needs the pick free by 900 and the kept optional entries end too late,
            // they are removed from the newest back; the loop stops at a harmonic one.
            if (e.harmonic) {
                while (!kept.empty() && !kept.back().harmonic &&
                       !pick_return_ok(kept.back(), e, out_, false)) {
                    give_way(kept.back(), kGiveWayStrike);
                    kept.pop_back();
                }
            }
            // For a harmonic entry the remaining neighbour is now harmonic too, so neither can
            // give way and the conflict is an error. An optional entry yields to whatever stands
            // before it.
            if (!kept.empty() && !pick_return_ok(kept.back(), e, out_, false)) {
                if (e.harmonic) {
                    return std::unexpected(witness_error_at_tick(
                        "captured harmonic entries cannot satisfy one-pick recovery at the instruction", tick));
                }
                give_way(e, kGiveWayAfter);
                continue;
            }
            kept.push_back(std::move(e));
        }
        return kept;
    }

    // Applies the pick check from the last entry to the first entry of the next pass. Optional
    // entries are removed from the end until it holds; a harmonic entry at the end cannot be
    // removed, so the song fails to loop.
    std::expected<void, GuitarPlanError> close_loop(std::vector<ControlEntry>& kept) {
        if (out_.witness.cyclic != 1) return {};
        // The size test keeps a lone entry from being compared with itself and leaves at least one
        // entry in place.
        while (kept.size() > 1 && !pick_return_ok(kept.back(), kept.front(), out_, true)) {
            if (kept.back().harmonic) {
                return std::unexpected(witness_error_at_tick(
                    "controlled cyclic harmonic entries cannot satisfy one-pick recovery", 0));
            }
            give_way(kept.back(), kGiveWayLoop);
            kept.pop_back();
        }
        return {};
    }

    // The latest release of each voicing: its end, or earlier when the hand must leave for the
    // next voicing that sounds.
    std::vector<std::uint64_t> deadlines(std::span<const ControlEntry> kept) const {
        std::vector<std::uint64_t> deadline(out_.voicings.size());
        std::vector<std::optional<std::uint64_t>> first_onset(out_.voicings.size());
        for (std::size_t v = 0; v < deadline.size(); ++v) deadline[v] = out_.voicings[v].end_tick;
        // Entries arrive in playing order, so the first one seen for a voicing gives the onset by
        // which the hand must be on its grip.
        for (const ControlEntry& e : kept) {
            auto& onset = first_onset[e.gesture.voicing];
            if (!onset) onset = e.notes.front().onset_tick;
        }
        // Voicings with no kept entry are skipped: the hand moves straight from one sounding grip
        // to the next, and a silent one between them costs nothing.
        std::vector<std::uint64_t> sounding;
        for (std::uint64_t v = 0; v < first_onset.size(); ++v) {
            if (first_onset[v]) sounding.push_back(v);
        }
        // Takes the time of the move off the next onset. With an onset at 960 and a move of 50
        // ticks, notes of the earlier voicing must end by 910, or at the voicing's own end if that
        // comes first.
        const auto limit = [&](std::uint64_t from, std::uint64_t to, std::uint64_t onset) {
            const GripTransition cost = grip_transition_cost(
                voicing_grip(out_.voicings[from]), voicing_grip(out_.voicings[to]), hand_of(out_, from));
            deadline[from] = std::min(deadline[from], saturating_sub(onset, ticks(cost.cost_ms)));
        };
        for (std::size_t k = 0; k + 1 < sounding.size(); ++k) {
            limit(sounding[k], sounding[k + 1], *first_onset[sounding[k + 1]]);
        }
        // In a loop the last sounding voicing must also leave time to reach the first, whose onset
        // is counted one song length later.
        if (out_.witness.cyclic == 1 && !sounding.empty()) {
            const std::uint64_t first = sounding.front();
            limit(sounding.back(), first, saturating_add(*first_onset[first], out_.length_ticks));
        }
        return deadline;
    }

    using Releases = std::vector<std::vector<std::uint64_t>>;

    // Finds a release for each note, dropping optional entries that prevent one. A pass either
    // returns its releases or removes at least one entry and starts again, so the loop ends. The
    // returned rows match the final `kept` entry by entry and note by note.
    std::expected<Releases, GuitarPlanError> admit_gates(std::vector<ControlEntry>& kept) {
        const std::uint64_t guard = ticks(kRepluckGuardMs);
        for (;;) {
            ++gate_passes_;
            // The total runs across passes: with 1000 notes remaining each time, the budget would
            // allow 4000 passes.
            for (const ControlEntry& e : kept) scanned_ += e.notes.size();
            if (scanned_ > kMaxScan) {
                return std::unexpected(
                    GuitarPlanError::bounded_preparation("controlled gate admission scan budget"));
            }
            const std::vector<std::uint64_t> deadline = deadlines(kept);
            Releases releases(kept.size());
            std::vector<bool> drop(kept.size(), false);
            // For each string, the onset and entry index of the nearest later strike. It is filled
            // by walking the entries from last to first, so what follows a note is known before
            // the note is judged.
            std::array<std::optional<std::pair<std::uint64_t, std::size_t>>, 6> later{};
            for (std::size_t k = kept.size(); k-- > 0;) {
                const ControlEntry& e = kept[k];
                const std::uint64_t gate = ticks(hand_of(out_, e.gesture.voicing).minimum_gate_ms);
                for (const GuitarNote& n : e.notes) {
                    support::require_invariant(n.string < 6, "a guitar note names one of six strings");
                    // The latest end allowed by the note itself and by its voicing's grip
                    // deadline, before any later strike on the string is considered.
                    const std::uint64_t m = std::min(n.end_tick, deadline[e.gesture.voicing]);
                    const std::uint64_t needed = saturating_add(n.onset_tick, gate);
                    std::uint64_t release = m;
                    bool fits = m >= needed;
                    if (const auto& next = later[n.string]) {
                        // The note must end a guard before its string sounds again. With onset
                        // 480, a gate of 60, a guard of 10 and the next strike at 540, the release
                        // would be 530, short of the 540 needed.
                        release = std::min(saturating_sub(next->first, guard), m);
                        fits = release >= needed;
                        // If only the later strike stands in the way and it is optional, that
                        // strike is dropped and this note stays. When the note's own end or
                        // deadline is already too early, removing the later strike would not help.
                        if (!fits && m >= needed && !kept[next->second].harmonic) {
                            drop[next->second] = true;
                            fits = true;
                        }
                    }
                    // An optional entry yields as a whole as soon as one of its notes cannot keep
                    // the minimum gate; a harmonic one has no substitute and fails.
                    if (!fits) {
                        if (e.harmonic) {
                            return std::unexpected(witness_error_at_tick(
                                "captured complete instruction entry cannot keep its minimum gate and "
                                "real hand-change preparation",
                                n.onset_tick));
                        }
                        drop[k] = true;
                    }
                    releases[k].push_back(release);
                    later[n.string] = std::pair{n.onset_tick, k};
                }
            }
            // Releases are returned only from a pass without drops, because those worked out
            // beside a dropped entry still allow for its strike.
            if (std::ranges::none_of(drop, [](bool d) { return d; })) return releases;
            std::vector<ControlEntry> rest;
            for (std::size_t k = 0; k < kept.size(); ++k) {
                if (drop[k]) {
                    give_way(kept[k], kGiveWayGate);
                } else {
                    rest.push_back(std::move(kept[k]));
                }
            }
            kept = std::move(rest);
        }
    }

    // Copies the admitted entries out with fresh ids and final releases. Gesture ids count from
    // zero while note ids follow the output's size, so the controlled source should come in
    // without gestures for ids and positions to agree.
    void emit(std::span<const ControlEntry> kept, const Releases& releases) {
        for (std::size_t k = 0; k < kept.size(); ++k) {
            GuitarGesture gesture = kept[k].gesture;
            gesture.gesture_id = k;
            gesture.note_ids.clear();
            for (std::size_t j = 0; j < kept[k].notes.size(); ++j) {
                GuitarNote note = kept[k].notes[j];
                note.note_id = out_.notes.size();
                note.gesture_id = k;
                note.end_tick = releases[k][j];
                gesture.note_ids.push_back(note.note_id);
                out_.notes.push_back(std::move(note));
            }
            out_.gestures.push_back(std::move(gesture));
        }
    }

    const CapturedGuitarSource& base_;
    std::span<const std::uint64_t> origins_;
    CapturedGuitarSource& out_;
    // Its scan total grows with every control entry lookup, so the budget covers the whole
    // composition and not a single strike.
    ControlEntryContext& context_;
    bool allow_;
    std::vector<InstructionSpan> spans_;
    float ceiling_;
    NotesById notes_;
    std::vector<std::vector<const GuitarGesture*>> by_voicing_;
    std::uint64_t scanned_ = 0;
    std::uint64_t gate_passes_ = 0;
};

// Leaves out ticks, setup and label, since a base voicing and its captured counterpart may lie at
// different times; the lookup compares time and setup itself.
bool same_fingering(const GuitarVoicing& a, const GuitarVoicing& b) {
    return a.frets == b.frets && a.pitches == b.pitches && a.fingering == b.fingering && a.barre == b.barre;
}

}  // namespace

bool is_complete_entry_template(const GuitarGesture& gesture, const NotesById& notes,
                                const GuitarVoicing& voicing) {
    std::set<std::uint8_t> strings;
    for (const std::uint64_t id : gesture.note_ids) {
        const auto found = notes.find(id);
        // A gesture that names an unknown note is a broken source, so it is thrown as an internal
        // error and not returned as a planning failure.
        if (found == notes.end()) throw support::InternalError("no entry found for key");
        strings.insert(found->second->string);
    }
    return strings == sounding_strings(voicing);
}

// Measures from the last string struck to the first string of the next entry, using the hand of
// the earlier voicing. With 20 ms recovery and 5 ms per string, going from string 5 to string 1
// takes 40 ms. Arriving exactly on time passes.
bool pick_return_ok(const ControlEntry& earlier, const ControlEntry& later,
                    const CapturedGuitarSource& source, bool cyclic) {
    support::require_invariant(!earlier.notes.empty() && !later.notes.empty(), "an entry strikes a string");
    const GuitarNote& last = earlier.notes.back();
    const GuitarNote& first = later.notes.front();
    const HandTiming& hand = hand_of(source, earlier.gesture.voicing);
    const std::uint64_t strings = last.string > first.string ? last.string - first.string
                                                             : first.string - last.string;
    const double ms = static_cast<double>(hand.pick_recovery_ms) + double(strings) * hand.pick_return_ms_per_string;
    const std::uint64_t needed = saturating_add(
        last.onset_tick, ms_to_ticks_at_ceiling(ms, planning_ceiling_bpm(source), source.ticks_per_quarter));
    // Around the loop the later entry belongs to the next pass, so its onset is moved on by the
    // song length.
    const std::uint64_t onset = cyclic ? saturating_add(first.onset_tick, source.length_ticks) : first.onset_tick;
    return onset >= needed;
}

// Finds the captured score behind base voicing `h`, maps the song tick into that score, and plans
// a strike from the one captured voicing with the same fingering and planner input. Finding none,
// or more than one, is an error, as no choice between them would be justified.
std::expected<ControlStrike, GuitarPlanError> lookup_control_entry(ControlEntryContext& context,
                                                                  const CapturedGuitarSource& base,
                                                                  std::uint64_t h, std::uint64_t tick) {
    support::require_invariant(h < base.voicings.size(), "a control entry names a base voicing");
    const GuitarVoicing& voicing = base.voicings[h];
    support::require_invariant(voicing.setup < base.setups.size(), "a base voicing names its setup");
    const GuitarSetup& setup = base.setups[voicing.setup];
    const std::optional<std::string>& key = setup.identity ? setup.identity : voicing.provenance;
    if (!key) return std::unexpected(source_composition_error("control entry has no canonical source"));
    const auto source = context.sources.find(*key);
    if (source == context.sources.end() || !source->second.capture) {
        return std::unexpected(source_composition_error("control entry has no captured source score"));
    }
    // Takes the first range that ends after the tick, which relies on the ranges being in
    // performance order. The next test rejects a tick that falls in a gap or in another section.
    const auto range = std::ranges::find_if(
        context.ranges, [&](const sequencer::PerformanceRange& r) { return r.performance_end > tick; });
    if (range == context.ranges.end() || range->section_id != *key || range->performance_start > tick) {
        return std::unexpected(source_composition_error("control entry has no exact canonical occurrence"));
    }
    // Goes from song time to section time, then to the capture's own clock. Tick 2000 in a range
    // performed from 1920 with source start 480, for a capture starting at 384, gives 2000 + 480 -
    // 1920 - 384 = 176.
    const std::uint64_t relative =
        tick + range->source_start - range->performance_start - source->second.source_start;
    const CapturedGuitarSource& capture = *source->second.capture;
    context.scanned += capture.voicings.size() + capture.notes.size() + capture.meter_points.size();
    if (context.scanned > kMaxScan) {
        return std::unexpected(GuitarPlanError::bounded_preparation("control entry source scan"));
    }
    std::optional<std::uint64_t> match;
    for (std::uint64_t v = 0; v < capture.voicings.size(); ++v) {
        const GuitarVoicing& c = capture.voicings[v];
        if (relative < c.start_tick || relative >= c.end_tick || !same_fingering(c, voicing)) continue;
        // Setup indices from two sources cannot be compared, so the planner inputs behind them
        // are.
        if (c.setup >= capture.setups.size() || !planner_inputs_equal(capture.setups[c.setup].input, setup.input)) {
            continue;
        }
        // The scan goes on after a match so that a second candidate is noticed and not silently
        // passed over.
        if (match) return std::unexpected(source_composition_error("ambiguous captured control fingering"));
        match = v;
    }
    if (!match) return std::unexpected(source_composition_error("control entry differs from its captured fingering"));
    // Captured ordinals must stay below the reserved base, or a control note could take the
    // identity of a captured one.
    if (std::ranges::any_of(capture.notes, [](const GuitarNote& n) { return n.ordinal >= kControlOrdinalBase; })) {
        return std::unexpected(source_composition_error(
            "captured note consumes the reserved control-entry identity namespace"));
    }
    auto strike = plan_control_strike(capture, *match, relative);
    if (!strike) return std::unexpected(strike.error());
    // Eight places per captured voicing leave room for six strings, so voicings never share an
    // ordinal: voicing 3, string 2 gives the base plus 26.
    for (GuitarNote& n : strike->notes) n.ordinal = kControlOrdinalBase + 8 * *match + n.string;
    return strike;
}

std::expected<void, GuitarPlanError> compose_control_gestures(
    const CapturedGuitarSource& base, std::span<const std::uint64_t> origins,
    CapturedGuitarSource& controlled, const BoundarySourceMap& sources,
    std::span<const sequencer::PerformanceRange> merged_ranges, bool allow_control_entries,
    ControlGestureStats* stats) {
    ControlEntryContext context{sources, merged_ranges, 0};
    GestureComposer composer(base, origins, controlled, context, allow_control_entries);
    auto done = composer.run();
    // Written before the result is returned, so the pass count is reported on failure too; it is
    // zero if the run stopped before the gate passes.
    if (stats) stats->gate_passes = composer.gate_passes();
    return done;
}

}  // namespace arranger
