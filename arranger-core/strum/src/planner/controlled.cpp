// The finishing entry of a performed guitar and the control timeline: comping instructions are
// resolved against the source's silent rests into elementary pieces, so a Hold that crosses a
// silence is not struck again after it and a Shot strikes only at its start.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "arranger/services.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/planner/assembly.hpp"
#include "arranger/strum/planner/controls.hpp"
#include "arranger/strum/silence.hpp"
#include "arranger/strum/spans.hpp"
#include "entry.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

constexpr std::size_t kMaxResolvedPieces = 65536;

bool is_comping(const sequencer::PlaybackInstruction& instruction) {
    return instruction.part == sequencer::PlaybackPart::Comping;
}

bool is_hold(std::uint8_t code) { return code == kSpanHoldContinuation || code == kSpanHoldStrike; }

// The last comping instruction starting at or before `tick`, when `tick` lies before its end.
const InstructionSpan* containing(std::span<const InstructionSpan> comping, std::uint64_t tick) {
    const auto past = std::ranges::partition_point(
        comping, [&](const InstructionSpan& s) { return s.start_tick <= tick; });
    if (past == comping.begin()) return nullptr;
    const InstructionSpan& last = *(past - 1);
    return tick < last.end_tick ? &last : nullptr;
}

// Cuts the timeline at every instruction and rest edge and gives each piece one kind. A hold
// strike at 0 to 1920 with a silent rest at 480 to 960 becomes a strike at 0, a silence at 480 and
// suppressed attacks from 960 to 1920.
std::expected<std::vector<sequencer::PlaybackInstruction>, GuitarPlanError> walk_pieces(
    std::span<const InstructionSpan> comping, std::span<const TickSpan> silent,
    std::uint64_t length) {
    std::vector<std::uint64_t> ticks{0, length};
    for (const auto& s : comping) ticks.insert(ticks.end(), {s.start_tick, s.end_tick});
    for (const auto& s : silent) ticks.insert(ticks.end(), {s.start, s.end});
    std::ranges::sort(ticks);
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());

    std::vector<sequencer::PlaybackInstruction> pieces;
    // True once a silence has interrupted the current hold. It lasts through directly following
    // continuations, so the chain cannot start sounding again halfway.
    bool broken = false;
    const InstructionSpan* previous = nullptr;
    for (std::size_t i = 0; i + 1 < ticks.size(); ++i) {
        const std::uint64_t e = ticks[i];
        const std::uint64_t next = ticks[i + 1];
        const InstructionSpan* current = containing(comping, e);
        // Pointers into the same span list identify the instruction itself, so neighbours of equal
        // kind are still told apart. Any change other than a touching continuation of a hold
        // clears the broken state.
        if (current != previous) {
            const bool continues = current && previous && current->kind == kSpanHoldContinuation &&
                                   is_hold(previous->kind) && previous->end_tick == e;
            if (!continues) broken = false;
        }
        previous = current;
        std::optional<std::uint8_t> kind;
        // Silence outranks every instruction, and it also produces a piece where no instruction is
        // present.
        if (span_contains_tick(silent, e)) {
            kind = kSpanSilence;
            if (current && is_hold(current->kind)) broken = true;
        } else if (current) {
            switch (current->kind) {
                case kSpanShot:
                    // A shot whose start lies under a silence is not struck late: its remaining
                    // pieces only suppress attacks.
                    kind = e == current->start_tick ? kSpanShot : kSpanSuppressAttacks;
                    break;
                case kSpanHoldContinuation:
                case kSpanHoldStrike:
                    if (broken) {
                        kind = kSpanSuppressAttacks;
                    } else if (current->kind == kSpanHoldStrike && current->start_tick != e) {
                        // Later pieces of an unbroken hold become continuations, so one authored
                        // strike is struck once however often it is cut.
                        kind = kSpanHoldContinuation;
                    } else {
                        kind = current->kind;
                    }
                    break;
                default: kind = current->kind; break;
            }
        }
        // Ticks with neither an instruction nor a silent rest yield no piece, leaving a hole where
        // the base plays as captured.
        if (!kind) continue;
        if (pieces.size() == kMaxResolvedPieces) {
            return std::unexpected(GuitarPlanError::bounded_preparation("resolved guitar control capacity"));
        }
        pieces.push_back({e, next, comping_kind_of_code(*kind), sequencer::PlaybackPart::Comping});
    }
    return pieces;
}

// Only Silence: the ordinary assembly with the resolved instructions recorded in the source.
std::expected<CapturedGuitarSource, GuitarPlanError> compose_silenced(
    const sequencer::ValidatedSong& checked, const BoundarySourceMap& sources,
    std::span<const sequencer::PerformanceRange> ranges, std::uint8_t cyclic) {
    const sequencer::Song& song = checked.song();
    auto source = planner::assemble_checked_guitar_source(checked, sources, ranges, 1);
    if (!source) return source;
    // This has to happen before the timeline is resolved, because resolving reads the rest ranges
    // and may turn them into silence pieces.
    if (source->setups.empty() && source->notes.empty() && all_boundary_sources_plain(sources)) {
        std::erase_if(source->rest_ranges, [](const RestControlRange& r) { return r.kind == kRestSilence; });
    }
    auto timeline = resolve_control_timeline(song, *source);
    if (!timeline) return std::unexpected(timeline.error());
    source->instructions = std::move(*timeline);
    // One setup with a pulse is enough to select schema 3; a part with no setups at all gets
    // schema 2.
    const bool pulse = std::ranges::any_of(source->setups, [](const GuitarSetup& s) {
        return s.kind != kSetupNoPulse;
    });
    source->schema = pulse ? 3 : 2;
    source->witness.cyclic = cyclic;
    return planner::admit_and_verify(std::move(*source));
}

constexpr std::size_t kMaxKeyBytes = 1024;

// Checks that the ranges follow one another without a gap from tick 0, then joins pieces of one
// source that were only cut apart. Nothing is returned unless every range passes.
std::expected<std::vector<sequencer::PerformanceRange>, GuitarPlanError> merge_ranges(
    const BoundarySourceMap& sources, std::span<const sequencer::PerformanceRange> ranges,
    std::uint64_t length) {
    std::vector<sequencer::PerformanceRange> merged;
    std::uint64_t cursor = 0;
    for (const sequencer::PerformanceRange& entry : ranges) {
        const auto source = sources.find(entry.section_id);
        if (source == sources.end()) {
            return std::unexpected(source_composition_error("uncaptured controlled guitar segment source"));
        }
        const bool key_ok = !entry.section_id.empty() && entry.section_id.size() <= kMaxKeyBytes;
        // cursor is the end of the previous range, so a range starting earlier or later is
        // refused, as is one ending beyond the song.
        if (!key_ok || !boundary_is_exact(entry, source->second, cursor, length)) {
            return std::unexpected(source_composition_error(
                "controlled fragments must each preserve their bounded equal-length source/output mapping"));
        }
        cursor = entry.performance_end;
        // Source ticks must run on as well as the output. A at 0 to 1920 followed by A at 1920 to
        // 3840 becomes one range, while a repeat that starts again at source tick 0 stays separate
        // and remains a real boundary.
        if (!merged.empty() && merged.back().section_id == entry.section_id &&
            merged.back().source_end == entry.source_start &&
            merged.back().performance_end == entry.performance_start) {
            merged.back().source_end = entry.source_end;
            merged.back().performance_end = entry.performance_end;
        } else {
            merged.push_back(entry);
        }
    }
    return merged;
}

// Schema 3 is accepted only without instructions, because a capture that already holds
// instructions has had controls applied to it.
bool ordinary_capture(const CapturedGuitarSource& capture) {
    const bool schema = capture.schema == 1 || (capture.schema == 3 && capture.instructions.empty());
    return schema && capture.policy_revision == 2;
}

// Hold, Shot or SuppressAttacks: the base is assembled without the comping instructions and the
// control gestures rebuild its notes piece by piece.
std::expected<CapturedGuitarSource, GuitarPlanError> compose_controlled(
    const sequencer::Song& song, const BoundarySourceMap& sources,
    std::span<const sequencer::PerformanceRange> ranges, std::uint8_t cyclic, bool allow_control_entries) {
    // The limits come first, before the source map is walked or the song copied.
    if (sources.size() > kMaxBoundarySources || ranges.size() > kMaxBoundaryRanges) {
        return std::unexpected(GuitarPlanError::bounded_preparation("controlled source/occurrence capacity"));
    }
    for (const auto& [key, source] : sources) {
        if (source.capture && !ordinary_capture(*source.capture)) {
            return std::unexpected(GuitarPlanError::control(
                "performed guitar controls require ordinary captured catalog sources; standalone "
                "controlled scores and legacy locks are not reinterpreted"));
        }
    }
    sequencer::Song base_song = song;
    // Stripped from a copy only. The base then holds the material the strikes draw on, while the
    // original song keeps its instructions for the timeline below.
    std::erase_if(base_song.playback_instructions, [](const auto& i) { return is_comping(i); });
    auto merged = merge_ranges(sources, ranges, song.length_ticks);
    if (!merged) return std::unexpected(merged.error());
    auto base = assemble_guitar_source(base_song, sources, *merged, 0);
    if (!base) return base;
    // The base must exist by now, because its rests decide where the authored instructions fall
    // silent. The voicing spans are in turn derived from this resolved timeline.
    auto timeline = resolve_control_timeline(song, *base);
    if (!timeline) return std::unexpected(timeline.error());
    auto spans = derive_control_spans(*base, *timeline);
    if (!spans) return std::unexpected(spans.error());

    // The shell supplies the frame and compose_control_gestures then works on it using the base
    // voicing behind each span. Admission has to wait until that step has succeeded.
    CapturedGuitarSource out = build_controlled_shell(song, *base, *timeline, *spans, cyclic);
    if (auto gestures = compose_control_gestures(*base, spans->origins, out, sources, *merged,
                                                 allow_control_entries);
        !gestures) {
        return std::unexpected(gestures.error());
    }
    return planner::admit_and_verify(std::move(out));
}

}  // namespace

// Fills in everything except gestures and notes, which stay empty. Meter, tempo and length come
// from the song, while setups, voicings and rests come from the derived spans and not from the
// base.
CapturedGuitarSource build_controlled_shell(const sequencer::Song& song, const CapturedGuitarSource& base,
                                           const sequencer::PlaybackInstructions& timeline,
                                           const ControlSpans& spans, std::uint8_t cyclic) {
    CapturedGuitarSource out;
    const bool pulse = std::ranges::any_of(spans.setups, [](const GuitarSetup& s) {
        return s.kind != kSetupNoPulse;
    });
    out.schema = pulse ? 3 : 2;
    out.policy_revision = 2;
    out.tempo_bpm = song.tempo_bpm;
    out.numerator = song.time_signature.numerator;
    out.denominator = song.time_signature.denominator;
    out.ticks_per_quarter = song.ticks_per_quarter;
    out.meter_points = song.meter_points;
    out.length_ticks = song.length_ticks;
    out.instructions = timeline;
    out.setups = spans.setups;
    out.voicings = spans.voicings;
    out.rest_ranges = spans.rest_ranges;
    // Omissions the base recorded inside an instruction piece are about material the controls
    // replace; only those outside every piece still describe the performed part.
    const std::vector<InstructionSpan> pieces = comping_spans(out.instructions);
    // The search uses the start and end of each piece, so a yield exactly at the end of a piece is
    // kept unless another piece begins there.
    for (const RoleYield& y : base.witness.role_yields) {
        if (!find_span_at_tick(pieces, y.tick)) out.witness.role_yields.push_back(y);
    }
    out.witness.policy_revision = 2;
    out.witness.planning_ceiling_bpm = song.tempo_bpm;
    out.witness.cyclic = cyclic;
    return out;
}

// Returns sorted spans with a gap between each pair, the form span_contains_tick needs. The kinds
// are lost, so callers wanting to tell them apart must ask separately. Rests at 0 to 480, 480 to
// 960 and 720 to 1200 come back as 0 to 1200.
std::vector<TickSpan> merged_rest_spans(const CapturedGuitarSource& source, bool (*keep)(std::uint8_t kind)) {
    std::vector<TickSpan> spans;
    for (const RestControlRange& r : source.rest_ranges) {
        if (keep(r.kind)) spans.push_back({r.start_tick, r.end_tick});
    }
    std::ranges::sort(spans, [](const TickSpan& a, const TickSpan& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<TickSpan> merged;
    for (const TickSpan& s : spans) {
        if (!merged.empty() && s.start <= merged.back().end) {
            // The larger end is kept because a span nested inside the previous one would otherwise
            // shorten it.
            merged.back().end = std::max(merged.back().end, s.end);
        } else {
            merged.push_back(s);
        }
    }
    return merged;
}

// Looks only at the last span starting at or before the tick, which is enough when the spans are
// sorted and do not overlap. The end is exclusive: a span at 480 to 960 contains 480 but not 960.
bool span_contains_tick(std::span<const TickSpan> spans, std::uint64_t tick) {
    const auto past = std::ranges::partition_point(spans, [&](const TickSpan& s) { return s.start <= tick; });
    return past != spans.begin() && tick < (past - 1)->end;
}

// The instructions pass through the builder twice: once so the walk starts from checked spans, and
// again so that the resolved pieces meet the same rules. Instructions for other parts do not
// appear in the result.
std::expected<sequencer::PlaybackInstructions, GuitarPlanError> resolve_control_timeline(
    const sequencer::Song& song, const CapturedGuitarSource& source) {
    auto instructions = sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!instructions) return std::unexpected(source_composition_error(instructions.error().message));
    std::vector<sequencer::PlaybackInstruction> comping;
    for (const auto& i : *instructions) {
        if (is_comping(i)) comping.push_back(i);
    }
    const std::vector<InstructionSpan> spans = comping_spans(comping);
    // Selects by numeric order, so the values of the rest kinds matter: adding or renumbering one
    // can change which rests silence the instructions.
    const std::vector<TickSpan> silent =
        merged_rest_spans(source, [](std::uint8_t kind) { return kind > kRestPreparation; });
    auto pieces = walk_pieces(spans, silent, song.length_ticks);
    if (!pieces) return std::unexpected(pieces.error());
    auto timeline = sequencer::build_playback_instructions(*pieces, song.length_ticks);
    if (!timeline) return std::unexpected(source_composition_error(timeline.error().message));
    return std::move(*timeline);
}

// Chooses the path from the comping instructions alone. Without any, the ordinary assembly is used
// and neither cyclic nor allow_control_entries has an effect; with silences only,
// allow_control_entries is still unused.
std::expected<CapturedGuitarSource, GuitarPlanError> compose_controlled_entries(
    const sequencer::Song& performed, const BoundarySourceMap& plans,
    std::span<const sequencer::PerformanceRange> ranges, std::uint8_t cyclic,
    bool allow_control_entries) {
    if (auto ok = check_song_input_capacity(performed); !ok) return std::unexpected(ok.error());
    auto checked = sequencer::checked_song(performed);
    if (!checked) return std::unexpected(GuitarPlanError::song_model(checked.error().message));
    const auto comping = [](const auto& i) { return is_comping(i); };
    if (std::ranges::none_of(performed.playback_instructions, comping)) {
        return planner::assemble_checked_guitar_source(*checked, plans, ranges, 1);
    }
    // Instructions for other parts do not count against this test, but a single hold, shot or
    // suppressed attack among the silences sends the whole song down the controlled path.
    const bool silence_only = std::ranges::all_of(performed.playback_instructions, [](const auto& i) {
        return !is_comping(i) || std::holds_alternative<sequencer::Silence>(i.kind);
    });
    if (silence_only) return compose_silenced(*checked, plans, ranges, cyclic);
    return compose_controlled(performed, plans, ranges, cyclic, allow_control_entries);
}

}  // namespace arranger
