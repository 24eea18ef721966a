// The ordinary assembly of a performed guitar: every performed range is one exact window of its
// captured source, moved to performed ticks and relabelled from the performed chart. A window
// that would cut a held note or a sweep, or whose harmony or meter differs, is refused: the
// assembly never invents an attack or trims an envelope.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/bar_fragments.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/planner/assembly.hpp"
#include "arranger/strum/spans.hpp"
#include "entry.hpp"
#include "arranger/style/no_chord.hpp"
#include "support/internal_error.hpp"
#include "tick_arith.hpp"

namespace arranger {
namespace {

// Turns a performed song, a map of captured sources and a list of performance ranges into one
// captured guitar source covering the whole song. The whole input is checked first, then each
// range becomes a Window that the Assembler checks, copies and renumbers into the shared output.
// Windows arrive in performed order, and the output lists only grow, so a new index is the list's
// size at the time of insertion. Setups are shared by all windows, while note, gesture and voicing
// numbering is worked out afresh for each one. Refusals come back as GuitarPlanError, while broken
// internal links throw.
constexpr std::size_t kMaxKeyBytes = 1024;
// Applied to two separate tallies: check_sources counts each capture once, while assemble_windows
// counts a capture again every time a range uses it.
constexpr std::uint64_t kSourceCheckBudget = 4'000'000;
// A limit for each output list on its own, not for their sum; exactly 65536 entries still pass.
constexpr std::uint64_t kMaxPerformedEntries = 65536;

using Check = std::expected<void, GuitarPlanError>;

std::unexpected<GuitarPlanError> composition(std::string_view text) {
    return std::unexpected(source_composition_error(text));
}

std::unexpected<GuitarPlanError> bounded(std::string_view text) {
    return std::unexpected(GuitarPlanError::bounded_preparation(text));
}

constexpr char kControlText[] =
    "instruction-bearing guitar needs an explicit source/held-envelope composition adapter; legacy "
    "source assembly cannot turn Hold/Shot/SuppressAttacks into silence";

bool is_comping(const sequencer::PlaybackInstruction& instruction) {
    return instruction.part == sequencer::PlaybackPart::Comping;
}

// Schema 2 counts even when its instruction list is empty, schema 3 only when the list has
// entries. The output of this assembly may be schema 3 because of its setups alone, and that must
// not count as carrying instructions.
bool carries_instructions(const CapturedGuitarSource& capture) {
    return capture.schema == 2 || (capture.schema == 3 && !capture.instructions.empty());
}

// Comping instructions of the Silence kind pass here, because they can be expressed as plain
// rests, which the last steps of the assembly add. Every source in the map is tested, including
// those that no range plays.
Check check_plain_controls(const sequencer::Song& song, const BoundarySourceMap& sources) {
    const bool controlled = std::ranges::any_of(song.playback_instructions, [](const auto& i) {
        return is_comping(i) && !std::holds_alternative<sequencer::Silence>(i.kind);
    });
    const bool captured = std::ranges::any_of(sources, [](const auto& entry) {
        return entry.second.capture && carries_instructions(*entry.second.capture);
    });
    if (controlled || captured) return std::unexpected(GuitarPlanError::control(kControlText));
    return {};
}

// Revision 2 has its own meter rule and every other revision goes through the bar fragment
// admission. Only success or failure matters here; the admitted value is dropped.
Check check_performed_meter(const sequencer::Song& song, std::uint32_t revision) {
    if (revision == 2) {
        if (auto clock = check_physical_meter(song); !clock) return std::unexpected(clock.error());
    } else if (auto clock = admit_bar_fragments(song); !clock) {
        return std::unexpected(clock.error());
    }
    return {};
}

bool key_in_bounds(const std::string& key) { return !key.empty() && key.size() <= kMaxKeyBytes; }

Check check_sources(const sequencer::Song& song, const BoundarySourceMap& sources) {
    std::uint64_t checked = 0;
    for (const auto& [key, source] : sources) {
        // Rejecting empty or reversed spans first means the subtraction in the length check below
        // cannot wrap around.
        if (!key_in_bounds(key) || source.source_start >= source.source_end) {
            return composition("canonical source identity/span");
        }
        if (!source.capture) continue;
        const CapturedGuitarSource& capture = *source.capture;
        checked = sat_add(checked, sat_add(capture.notes.size(),
                                           sat_add(capture.voicings.size(), capture.gestures.size())));
        // Tested before the witness check, so the capture that goes over the budget is refused
        // without being verified.
        if (checked > kSourceCheckBudget) return bounded("canonical source validation budget");
        if (auto ok = verify_stored_physical_witness(capture); !ok) return ok;
        // The capture must be exactly as long as its source span, because ranges are later turned
        // into capture ticks by subtracting source_start. A span of 3840 to 7680 needs a capture
        // of 3840 ticks. Resolution and tempo must match too, since ticks are moved but never
        // rescaled.
        if (capture.length_ticks != source.source_end - source.source_start ||
            capture.ticks_per_quarter != song.ticks_per_quarter ||
            !(capture.tempo_bpm == song.tempo_bpm)) {
            return composition("canonical source clock differs from performed song");
        }
    }
    return {};
}

// The song's chords and sections looked up by tick, first in chart order.
class HarmonyIndex {
public:
    explicit HarmonyIndex(const sequencer::Song& song) : song_(song) {}

    // Chord spans are half open: a chord at 0 with length 1920 owns tick 1919, and tick 1920 goes
    // to the next chord. The pointer refers into the song and is null when no chord covers the
    // tick.
    const sequencer::Chord* chord_at(std::uint64_t tick) const {
        for (const auto& chord : song_.chords) {
            if (chord.start_tick <= tick && tick < sat_add(chord.start_tick, chord.length_ticks)) {
                return &chord;
            }
        }
        return nullptr;
    }

    std::optional<std::string> section_at(std::uint64_t tick) const {
        for (const auto& section : song_.sections) {
            if (section.start_tick <= tick && tick < section.end_tick) return section.id;
        }
        return std::nullopt;
    }

private:
    const sequencer::Song& song_;
};

// Setup indexes are local to a capture, so index 0 of two sources means two different setups. The
// source key tells them apart, and the defaulted comparison lets the pair serve as a std::map key.
struct SetupKey {
    std::string source;
    std::uint64_t index = 0;
    auto operator<=>(const SetupKey&) const = default;
};

// One range entry cut out of its capture: [start, end) in the capture's ticks, played `offset`
// ticks later.
struct Window {
    // Both pointers borrow from the source map, which must stay unchanged while the window is in
    // use.
    const std::string* key = nullptr;
    const CapturedGuitarSource* capture = nullptr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t performed_start = 0;
    std::uint64_t performed_end = 0;

    // Meant for ticks from start up to and including end. With start 480 and performed_start 1920,
    // tick 600 becomes 600 - 480 + 1920 = 2040.
    std::uint64_t shift(std::uint64_t tick) const { return tick - start + performed_start; }
    bool holds(std::uint64_t tick) const { return start <= tick && tick < end; }
};

// Holds what must survive from one window to the next: the clocks, the setup numbering and the
// collected role yields. It keeps references to the song and the output, so both must outlive it.
// After a failed window the output may be partly filled and must be dropped, as the callers here
// do.
class Assembler {
public:
    Assembler(const sequencer::Song& song, CapturedGuitarSource& out)
        : song_(song), harmony_(song), out_(out) {}

    // The order of steps matters. Notes need the new voicing numbers and gesture ids, so those are
    // settled first; gestures need the new note ids, so they are written after the notes. The cut
    // check comes before any note is copied, which lets add_notes shift end ticks without
    // clipping.
    Check add_window(const Window& w) {
        if (auto ok = check_meter(w); !ok) return ok;
        carry_pulse_setups(w);
        if (auto ok = check_cuts(w); !ok) return ok;
        // The same source may be played by several ranges, and its local numbers then repeat.
        // Stale entries would tie the new notes to voicings and gestures of an earlier window.
        voicing_map_.clear();
        gesture_map_.clear();
        note_map_.clear();
        if (auto ok = add_voicings(w); !ok) return ok;
        assign_gestures(w);
        if (auto ok = add_notes(w); !ok) return ok;
        if (auto ok = add_gestures(w); !ok) return ok;
        if (auto ok = add_rests(w); !ok) return ok;
        if (auto ok = add_role_yields(w); !ok) return ok;
        return check_capacity();
    }

    std::vector<RoleYield>& role_yields() { return role_yields_; }

private:
    Check check_meter(const Window& w) {
        // Built on the first window and reused, since the song does not change during the
        // assembly.
        if (!performed_clock_) {
            auto clock = sequencer::build_song_clock(song_);
            if (!clock) return composition(clock.error().message);
            performed_clock_ = std::move(*clock);
        }
        // Source clocks are kept by source key, so a source played several times has its clock
        // built once and only sliced again.
        auto cached = source_clocks_.find(*w.key);
        if (cached == source_clocks_.end()) {
            const auto& c = *w.capture;
            auto clock = sequencer::build_meter_clock(c.numerator, c.denominator, c.ticks_per_quarter,
                                                      c.length_ticks, c.meter_points, 0);
            if (!clock) return composition(clock.error().message);
            cached = source_clocks_.emplace(*w.key, std::move(*clock)).first;
        }
        auto source = sequencer::slice_meter_clock(cached->second, w.start, w.end);
        if (!source) return composition(source.error().message);
        auto performed = sequencer::slice_meter_clock(*performed_clock_, w.performed_start, w.performed_end);
        if (!performed) return composition(performed.error().message);
        // Also refuses empty slices, which clock_slices_match alone would accept as equal.
        const bool same_opening = !source->segments().empty() && !performed->segments().empty() &&
                                  source->segments().front().numerator == performed->segments().front().numerator &&
                                  source->segments().front().denominator == performed->segments().front().denominator;
        if (!same_opening || !clock_slices_match(*performed, *source)) {
            return composition(
                "source/output meter phase differs; canonical guitar attacks cannot be relabeled to "
                "a new bar phase");
        }
        return {};
    }

    // Gives the output index of a source setup, copying it on first use and returning the same
    // index afterwards. If index 1 of a source is the first setup needed, it becomes output setup
    // 0, and later windows of that source get 0 again. An index outside the capture throws, as it
    // means broken data and not a refusable plan.
    std::uint64_t performed_setup(const Window& w, std::uint64_t index) {
        const SetupKey key{*w.key, index};
        if (const auto found = setup_map_.find(key); found != setup_map_.end()) return found->second;
        if (index >= w.capture->setups.size()) throw support::InternalError("invalid setup index");
        GuitarSetup setup = w.capture->setups[index];
        // The copy is tied to the source key, so setups from different sources stay
        // distinguishable in the output.
        setup.identity = *w.key;
        out_.setups.push_back(std::move(setup));
        const std::uint64_t performed = out_.setups.size() - 1;
        setup_map_.emplace(key, performed);
        return performed;
    }

    // Setups of any kind but kSetupNoPulse are carried even if no voicing in the window refers to
    // them. The others are copied only when a voicing needs them. Repeating this for a source
    // already seen adds nothing.
    void carry_pulse_setups(const Window& w) {
        for (std::uint64_t i = 0; i < w.capture->setups.size(); ++i) {
            if (w.capture->setups[i].kind != kSetupNoPulse) performed_setup(w, i);
        }
    }

    // Tests both window edges against the whole capture. A note's end is exclusive: a note from 0
    // to 480 passes a cut at 480 but not one at 240. A gesture's last onset is a real attack, so
    // its range is closed: with onsets from 100 to 130, a cut at 130 is refused because the last
    // attack would fall on the other side, while a cut at 100 leaves the gesture whole.
    static Check check_cuts(const Window& w) {
        const auto cuts = [](std::uint64_t first, std::uint64_t cut, std::uint64_t last, bool closed) {
            return first < cut && (closed ? cut <= last : cut < last);
        };
        for (const GuitarNote& n : w.capture->notes) {
            if (cuts(n.onset_tick, w.start, n.end_tick, false) ||
                cuts(n.onset_tick, w.end, n.end_tick, false)) {
                return composition("partial source cuts a held note; no manufactured attack/envelope is emitted");
            }
        }
        for (const GuitarGesture& g : w.capture->gestures) {
            if (cuts(g.first_onset_tick, w.start, g.last_onset_tick, true) ||
                cuts(g.first_onset_tick, w.end, g.last_onset_tick, true)) {
                return composition("partial source cuts an in-flight physical sweep");
            }
        }
        return {};
    }

    // Voicings, unlike notes, may be clipped to the window, since they describe harmony and not an
    // attack. A voicing from 0 to 3840 in a window starting at 1920 and performed at 0 becomes 0
    // to 1920.
    Check add_voicings(const Window& w) {
        const auto& voicings = w.capture->voicings;
        for (std::uint64_t i = 0; i < voicings.size(); ++i) {
            const GuitarVoicing& v = voicings[i];
            const std::uint64_t start = std::max(v.start_tick, w.start);
            const std::uint64_t end = std::min(v.end_tick, w.end);
            if (start >= end) continue;
            GuitarVoicing performed = clone_guitar_voicing(v);
            performed.start_tick = w.shift(start);
            performed.end_tick = w.shift(end);
            performed.setup = performed_setup(w, v.setup);
            const sequencer::Chord* owner = harmony_.chord_at(performed.start_tick);
            if (!owner) return composition("performed source span has no harmonic owner");
            // One performed chord must carry the same symbol and last to the end of the clipped
            // voicing. Two adjacent chords with the same symbol do not add up: a 3840-tick voicing
            // over two chords of 1920 is refused.
            if (owner->symbol != v.chord_symbol ||
                sat_add(owner->start_tick, owner->length_ticks) < performed.end_tick) {
                return composition("canonical source harmony differs from performed chart");
            }
            // The label and section come from the performed chart, and the notes of this voicing
            // later copy them from here.
            performed.label = owner->id;
            performed.provenance = harmony_.section_at(performed.start_tick);
            out_.voicings.push_back(std::move(performed));
            // Keyed by the position in the capture, which is what notes and gestures store as
            // their voicing.
            voicing_map_.emplace(i, out_.voicings.size() - 1);
        }
        return {};
    }

    // Hands out gesture ids before the gestures exist, so that notes can refer to them. Numbering
    // starts at the current output size and uses the same order and onset test as add_gestures:
    // with 12 gestures already written, the next two get 12 and 13, matching their later
    // positions. This relies on gesture ids being unique within a capture.
    void assign_gestures(const Window& w) {
        std::uint64_t next = out_.gestures.size();
        for (const GuitarGesture& g : w.capture->gestures) {
            if (w.holds(g.first_onset_tick)) gesture_map_.emplace(g.gesture_id, next++);
        }
    }

    // A note belongs to the window that holds its onset.
    Check add_notes(const Window& w) {
        for (const GuitarNote& n : w.capture->notes) {
            if (!w.holds(n.onset_tick)) continue;
            GuitarNote performed = n;
            performed.onset_tick = w.shift(n.onset_tick);
            performed.end_tick = w.shift(n.end_tick);
            // Read before the push, so the id equals the note's position in the output.
            performed.note_id = out_.notes.size();
            const auto voicing = voicing_map_.find(n.voicing);
            // Fails when the note's voicing does not overlap the window, even though the note
            // itself starts inside it.
            if (voicing == voicing_map_.end()) {
                return composition("selected note has no selected harmonic witness");
            }
            performed.voicing = voicing->second;
            // This reference stays valid because no voicing is added while notes are being copied.
            const GuitarVoicing& owner = out_.voicings[voicing->second];
            performed.label = owner.label;
            performed.provenance = owner.provenance;
            const auto gesture = gesture_map_.find(n.gesture_id);
            // Only gestures whose first onset lies in the window have an id, so a note tied to a
            // gesture that begins elsewhere is refused.
            if (gesture == gesture_map_.end()) {
                return composition("selected note has no whole selected gesture");
            }
            performed.gesture_id = gesture->second;
            note_map_.emplace(n.note_id, performed.note_id);
            out_.notes.push_back(std::move(performed));
        }
        return {};
    }

    Check add_gestures(const Window& w) {
        for (const GuitarGesture& g : w.capture->gestures) {
            if (!w.holds(g.first_onset_tick)) continue;
            // Fails if any member note was left out of this window, so a gesture is copied with
            // all its notes or not at all.
            auto members = remap_gesture_members(g.note_ids, note_map_);
            if (!members) return std::unexpected(members.error());
            const auto id = gesture_map_.find(g.gesture_id);
            const auto voicing = voicing_map_.find(g.voicing);
            // The id was assigned under the same onset test. A missing voicing is treated as a
            // broken internal link, so it throws instead of returning a plan error.
            if (id == gesture_map_.end() || voicing == voicing_map_.end()) {
                throw support::InternalError("admitted gesture lost its identity or voicing");
            }
            GuitarGesture performed = g;
            performed.note_ids = std::move(*members);
            performed.gesture_id = id->second;
            performed.voicing = voicing->second;
            performed.first_onset_tick = w.shift(g.first_onset_tick);
            performed.last_onset_tick = w.shift(g.last_onset_tick);
            out_.gestures.push_back(std::move(performed));
        }
        return {};
    }

    // Rests may be clipped to the window just as voicings are. Only kRestNoChord makes a claim
    // about harmony, so only that kind is compared with the chart: a single no-chord entry must
    // cover the whole clipped rest.
    Check add_rests(const Window& w) {
        for (const RestControlRange& r : w.capture->rest_ranges) {
            const std::uint64_t start = std::max(r.start_tick, w.start);
            const std::uint64_t end = std::min(r.end_tick, w.end);
            if (start >= end) continue;
            const RestControlRange performed{w.shift(start), w.shift(end), r.kind};
            if (r.kind == kRestNoChord) {
                const sequencer::Chord* owner = harmony_.chord_at(performed.start_tick);
                if (!owner) return composition("performed N.C. rest has no harmonic owner");
                if (!style::is_no_chord(*owner) ||
                    sat_add(owner->start_tick, owner->length_ticks) < performed.end_tick) {
                    return composition("canonical N.C. rest differs from performed harmony");
                }
            }
            out_.rest_ranges.push_back(performed);
        }
        return {};
    }

    // A role yield is a single moment, so it is kept or left out by its tick and never clipped. It
    // is relabelled with the performed chord and gathered here until all windows are done.
    Check add_role_yields(const Window& w) {
        for (const RoleYield& y : w.capture->witness.role_yields) {
            if (!w.holds(y.tick)) continue;
            const std::uint64_t tick = w.shift(y.tick);
            const sequencer::Chord* owner = harmony_.chord_at(tick);
            if (!owner) return composition("fill omission has no performed harmonic owner");
            role_yields_.push_back({owner->id, y.message, tick});
        }
        return {};
    }

    // Runs after each window, so growth stops at the first window that passes a limit.
    Check check_capacity() const {
        if (out_.notes.size() > kMaxPerformedEntries || out_.gestures.size() > kMaxPerformedEntries ||
            out_.voicings.size() > kMaxPerformedEntries ||
            out_.rest_ranges.size() > kMaxPerformedEntries || out_.setups.size() > kMaxGuitarSetups) {
            return bounded("compiled guitar event capacity");
        }
        return {};
    }

    const sequencer::Song& song_;
    HarmonyIndex harmony_;
    CapturedGuitarSource& out_;
    // Unset until the first window is checked.
    std::optional<sequencer::MeterClock> performed_clock_;
    std::map<std::string, sequencer::MeterClock> source_clocks_;
    // Never cleared between windows, so that one source setup keeps one output index throughout.
    std::map<SetupKey, std::uint64_t> setup_map_;
    // This map and the next two lead from the capture's numbers to output numbers, and are valid
    // for the current window only.
    IdMap voicing_map_;
    IdMap gesture_map_;
    IdMap note_map_;
    std::vector<RoleYield> role_yields_;
};

// Length, meter, tempo and resolution come from the performed song, not from any source. The
// schema starts at 1 and is raised later if the copied setups require it.
CapturedGuitarSource performed_shell(const sequencer::Song& song, std::uint32_t revision) {
    CapturedGuitarSource out;
    out.meter_points = song.meter_points;
    out.length_ticks = song.length_ticks;
    out.schema = 1;
    out.policy_revision = revision;
    out.tempo_bpm = song.tempo_bpm;
    out.numerator = song.time_signature.numerator;
    out.denominator = song.time_signature.denominator;
    out.ticks_per_quarter = song.ticks_per_quarter;
    out.witness.policy_revision = revision;
    out.witness.planning_ceiling_bpm = song.tempo_bpm;
    out.witness.cyclic = 0;
    return out;
}

// Walks the ranges in performed order. The cursor holds the end of the previous range and is
// passed to the boundary check, so that gaps and overlaps are refused.
std::expected<void, GuitarPlanError> assemble_windows(const sequencer::Song& song,
                                                      const BoundarySourceMap& sources,
                                                      std::span<const sequencer::PerformanceRange> ranges,
                                                      CapturedGuitarSource& out) {
    Assembler assembler(song, out);
    std::uint64_t cursor = 0;
    std::uint64_t scanned = 0;
    for (const auto& entry : ranges) {
        if (!key_in_bounds(entry.section_id)) return composition("segment source identity bounds");
        const auto found = sources.find(entry.section_id);
        if (found == sources.end()) {
            return composition("source " + entry.section_id + " has no captured guitar decision");
        }
        const BoundarySource& source = found->second;
        if (!boundary_is_exact(entry, source, cursor, song.length_ticks)) {
            return composition("segments must be contiguous equal-length bounded source/output spans");
        }
        cursor = entry.performance_end;
        if (!source.capture) {
            // A source without a capture is an explicit silence: its whole range becomes one rest,
            // with no meter or harmony check.
            out.rest_ranges.push_back(
                {entry.performance_start, entry.performance_end, kRestDisabledSource});
            continue;
        }
        const CapturedGuitarSource& c = *source.capture;
        // Each window scans these lists in full, however short the range is, so the cost is
        // counted per use. A capture with 10,000 such entries can be used 400 times within the
        // budget of 4,000,000; the next use is refused.
        scanned = sat_add(scanned, sat_add(sat_add(c.gestures.size(), c.notes.size()),
                                           sat_add(c.voicings.size(), c.rest_ranges.size())));
        if (scanned > kSourceCheckBudget) return bounded("compiled source scan budget");
        // Ranges use the song's source ticks, whereas captures start at 0. For a source from 3840
        // to 7680, a range from 5760 to 7680 becomes 1920 to 3840.
        const Window window{&found->first, &c, entry.source_start - source.source_start,
                            entry.source_end - source.source_start, entry.performance_start,
                            entry.performance_end};
        if (auto ok = assembler.add_window(window); !ok) return ok;
    }
    // Catches a missing tail, which the check on each range cannot see. An empty range list passes
    // only for a song of length 0.
    if (cursor != song.length_ticks) {
        return composition("segments do not cover the performed song; disabled sources must be explicit");
    }
    // Must follow the last window, because this moves the collected list out of the assembler.
    out.witness.role_yields = std::move(assembler.role_yields());
    return {};
}

}  // namespace

// Empty when no source has a capture, which leaves the choice of a default to the caller.
std::optional<std::uint32_t> max_policy_revision(const BoundarySourceMap& sources) {
    std::optional<std::uint32_t> highest;
    for (const auto& [key, source] : sources) {
        if (!source.capture) continue;
        highest = highest ? std::max(*highest, source.capture->policy_revision)
                          : source.capture->policy_revision;
    }
    return highest;
}

// Requires every segment to agree in position, bar phase, signature and beat grouping. Equal
// signatures are not enough: a 7/8 bar grouped 2+2+3 does not match one grouped 3+2+2.
bool clock_slices_match(const sequencer::MeterClock& performed, const sequencer::MeterClock& source) {
    const auto a = performed.segments();
    const auto b = source.segments();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].start_tick != b[i].start_tick || a[i].phase_ticks != b[i].phase_ticks ||
            a[i].numerator != b[i].numerator || a[i].denominator != b[i].denominator ||
            a[i].beat_groups != b[i].beat_groups) {
            return false;
        }
    }
    return true;
}

// Keeps the order of the members and refuses the whole list as soon as one id has no new number.
std::expected<std::vector<std::uint64_t>, GuitarPlanError> remap_gesture_members(
    std::span<const std::uint64_t> note_ids, const IdMap& note_map) {
    std::vector<std::uint64_t> members;
    members.reserve(note_ids.size());
    for (const std::uint64_t id : note_ids) {
        const auto found = note_map.find(id);
        if (found == note_map.end()) return composition("partial gesture membership");
        members.push_back(found->second);
    }
    return members;
}

// Entry for a song not yet validated: the input capacity is checked before the song model is, and
// the rest is left to the checked variant.
std::expected<CapturedGuitarSource, GuitarPlanError> assemble_guitar_source(
    const sequencer::Song& performed, const BoundarySourceMap& plans,
    std::span<const sequencer::PerformanceRange> ranges, std::uint8_t admit) {
    if (auto ok = check_song_input_capacity(performed); !ok) return std::unexpected(ok.error());
    auto checked = sequencer::checked_song(performed);
    if (!checked) return std::unexpected(GuitarPlanError::song_model(checked.error().message));
    return planner::assemble_checked_guitar_source(*checked, plans, ranges, admit);
}

std::expected<CapturedGuitarSource, GuitarPlanError> planner::assemble_checked_guitar_source(
    const sequencer::ValidatedSong& checked, const BoundarySourceMap& plans,
    std::span<const sequencer::PerformanceRange> ranges, std::uint8_t admit) {
    const sequencer::Song& performed = checked.song();
    if (auto ok = check_plain_controls(performed, plans); !ok) return std::unexpected(ok.error());
    // The highest revision among the captures governs the whole result. Without any capture, it is
    // 1 when admission is asked for and 2 when it is not.
    const std::uint32_t revision =
        max_policy_revision(plans).value_or(admit != 0 ? 1u : 2u);
    if (auto ok = check_performed_meter(performed, revision); !ok) return std::unexpected(ok.error());
    if (plans.size() > kMaxBoundarySources || ranges.size() > kMaxBoundaryRanges) {
        return bounded("source/occurrence capacity");
    }
    if (auto ok = check_sources(performed, plans); !ok) return std::unexpected(ok.error());

    CapturedGuitarSource out = performed_shell(performed, revision);
    if (auto ok = assemble_windows(performed, plans, ranges, out); !ok) return std::unexpected(ok.error());
    // Every comping instruction still present is a Silence, as check_plain_controls refused the
    // other kinds. These rests are appended after those of the windows, so rest_ranges is not
    // necessarily in tick order and entries may overlap.
    for (const auto& instruction : performed.playback_instructions) {
        if (is_comping(instruction)) {
            out.rest_ranges.push_back({instruction.start_tick, instruction.end_tick, kRestSilence});
        }
    }
    // Schema 3 marks a result that carries at least one setup of another kind than kSetupNoPulse;
    // otherwise it stays at 1.
    if (std::ranges::any_of(out.setups, [](const GuitarSetup& s) { return s.kind != kSetupNoPulse; })) {
        out.schema = 3;
    }
    // With admit at 0 the caller gets the assembled source as it is; any other value passes it on,
    // and the admission step decides the final result.
    if (admit == 0) return out;
    return planner::admit_and_verify(std::move(out));
}

}  // namespace arranger
