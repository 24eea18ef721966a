// The native catalog score: every built-in style's guitar, laid out as catalog strokes in the
// chart's meters and ALT TIME reading, voiced along one shared route, passed through the physical
// witness, turned into notes and admitted. Under a controls lane the strokes follow the comping
// instructions and the result carries the authored chord ids again.
#include <algorithm>
#include <cmath>

#include "arranger/strum/bar_fragments.hpp"
#include "arranger/strum/catalog_strokes.hpp"
#include "arranger/strum/families.hpp"
#include "arranger/strum/notes.hpp"
#include "arranger/strum/physical.hpp"
#include "arranger/strum/planner.hpp"
#include "arranger/strum/route.hpp"
#include "arranger/style/no_chord.hpp"
#include "entry.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using StrokeLists = std::vector<std::vector<CatalogStroke>>;

// The spans keep their order and tick ranges. Each one becomes a Comping instruction whose kind is
// decoded from the span's code, so source.instructions describes the same lane that
// edit_under_lane applied to the strokes.
std::vector<sequencer::PlaybackInstruction> lane_instructions(std::span<const InstructionSpan> spans) {
    std::vector<sequencer::PlaybackInstruction> instructions;
    instructions.reserve(spans.size());
    for (const auto& span : spans) {
        instructions.push_back(
            {span.start_tick, span.end_tick, comping_kind_of_code(span.kind), sequencer::PlaybackPart::Comping});
    }
    return instructions;
}

// Under a lane a chord's own strokes give way to every instruction span; each Hold strike or
// Shot starting inside the chord strikes once, at its start.
StrokeLists edit_under_lane(const sequencer::Song& song, const StrokeLists& lists,
                            std::span<const InstructionSpan> spans) {
    // Both the input and the result hold one list per sounding chord, in song order. No-chord
    // entries have no list, so n moves on only for chords that sound; using the chord's own index
    // would pair later chords with the wrong strokes.
    StrokeLists edited;
    std::size_t n = 0;
    for (const auto& chord : song.chords) {
        if (style::is_no_chord(chord)) continue;
        std::vector<CatalogStroke> kept;
        for (const auto& stroke : lists[n]) {
            // A stroke survives only where no span of any kind covers its tick. Kinds other than
            // Hold strike and Shot therefore just remove strokes, which can leave a chord with an
            // empty list.
            if (!find_span_at_tick(spans, stroke.tick)) kept.push_back(stroke);
        }
        const std::uint64_t end = chord.start_tick + chord.length_ticks;
        for (const auto& span : spans) {
            // The chord range is half open, so a span starting exactly on a chord boundary strikes
            // under the later chord alone. For chords at 0 to 1920 and 1920 to 3840, a Shot from
            // 1800 to 2100 strikes once at 1800; the second chord loses its strokes before 2100
            // but gains none.
            if ((span.kind == kSpanHoldStrike || span.kind == kSpanShot) &&
                span.start_tick >= chord.start_tick && span.start_tick < end) {
                kept.push_back({.tick = span.start_tick, .kind = 0, .position = 0, .direction = 0,
                                .accent = 1, .required = 1, .late_flag = 0});
            }
        }
        // Span strokes were appended after the surviving ones, so the list has to be put back in
        // tick order: catalog_route_anchors takes the front entry as the chord's first attack. The
        // stable sort keeps strokes on one tick in insertion order for the deduplication that
        // follows.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const CatalogStroke& a, const CatalogStroke& b) { return a.tick < b.tick; });
        dedup_attacks_by_tick(kept);
        edited.push_back(std::move(kept));
        ++n;
    }
    return edited;
}

// The returned reference points into the lane's own map, so the lane must outlive its use. A
// missing id means the lane and the planned source disagree, which is thrown as an internal error
// and not returned as a planning error.
const std::string& authored_id(const ControlLane& lane, const std::string& projected) {
    const auto found = lane.authored_ids.find(projected);
    if (found == lane.authored_ids.end()) {
        throw support::InternalError("controls lane: projected chord " + projected +
                                     " has no authored chord");
    }
    return found->second;
}

// Voicings are renamed first because each note copies the new label from the voicing it points at.
// Role yields carry no such index here and are looked up by their own label. Run this once per
// source: a second pass would look up authored ids as if they were projected ones.
void restore_authored_ids(CapturedGuitarSource& source, const ControlLane& lane) {
    for (auto& voicing : source.voicings) voicing.label = authored_id(lane, voicing.label);
    for (auto& note : source.notes) note.label = source.voicings[note.voicing].label;
    for (auto& yield : source.witness.role_yields) yield.label = authored_id(lane, yield.label);
}

}  // namespace

// Gives one anchor per sounding chord: the tick of its first stroke, or the chord's start when its
// list is empty. The lists must follow the sounding chords in order and be sorted by tick.
std::vector<std::uint64_t> catalog_route_anchors(
    const sequencer::Song& song, std::span<const std::vector<CatalogStroke>> lists) {
    std::vector<std::uint64_t> anchors;
    std::size_t n = 0;
    for (const auto& chord : song.chords) {
        if (style::is_no_chord(chord)) continue;
        anchors.push_back(lists[n].empty() ? chord.start_tick : lists[n].front().tick);
        ++n;
    }
    return anchors;
}

// Checks run first, then strokes, route, physical pass and notes, each step using the result of
// the one before; the first error ends the build. With a lane, the song passed in must be the
// projected one, since the lane maps its chord ids back to the authored ones.
std::expected<CapturedGuitarSource, GuitarPlanError> build_native_catalog_score(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const StrumPlannerInput& planner_input, std::uint8_t metric_interpretation,
    const std::optional<ControlLane>& lane, std::uint32_t pulse_revision,
    std::uint8_t pulse_kind) {
    auto input = planner::check_planning_inputs(song, manifest, planner_input);
    if (!input) return std::unexpected(input.error());
    // A reading past double time has no scale; refusing it keeps the ceiling honest.
    if (metric_interpretation > 2) {
        return std::unexpected(GuitarPlanError::options("metric interpretation must be in 0..=2"));
    }
    if (pulse_kind > kSetupNoPulse) {
        return std::unexpected(GuitarPlanError::options("chart pulse kind must be in 0..=2"));
    }
    const auto pattern = catalog_strum_pattern(manifest);
    if (!pattern) return std::unexpected(pattern.error());
    GuitarSetup setup{manifest};
    setup.input = *input;
    setup.pulse_revision = pulse_revision;
    setup.kind = pulse_kind;
    setup.metric_interpretation = metric_interpretation;
    setup.strum_choice = pattern->value;

    // The upper bound comes from the metric reading together with the style's maximum, and the
    // same ceiling is then used for the route search and the source shell.
    const float ceiling = planning_tempo_ceiling(metric_interpretation, manifest.tempo.maximum_bpm);
    if (song.tempo_bpm < manifest.tempo.minimum_bpm || song.tempo_bpm > ceiling) {
        return std::unexpected(GuitarPlanError::song_model(
            "native catalog planning tempo is outside the declared style/ALT ceiling; practice "
            "generation must use its explicit reference-clock policy"));
    }
    if (auto meter = check_physical_meter(song); !meter) return std::unexpected(meter.error());
    auto authored = plan_catalog_strokes(song, setup);
    if (!authored) return std::unexpected(authored.error());
    // The edit builds a new set of lists and leaves the authored strokes intact, because they are
    // needed again when the notes are written. The route is anchored on the edited lists, so it
    // prepares for the attacks that will really be struck.
    const StrokeLists lists = lane ? edit_under_lane(song, *authored, lane->spans) : *authored;
    auto route = search_catalog_route(song, *input, ceiling, catalog_route_anchors(song, lists));
    if (!route) return std::unexpected(route.error());

    // The setup is moved away here, so the stroke planning above has to come first.
    auto source = planner::source_shell(song, 2, ceiling, input->looped, std::move(setup));
    if (lane) source.instructions = lane_instructions(lane->spans);
    source.voicings = std::move(*route);
    auto rebuilt = sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!rebuilt) return std::unexpected(GuitarPlanError::song_model(rebuilt.error().message));
    source.rest_ranges = planner::source_rests(song, *rebuilt);
    // A chart pulse outranks a lane: pulse with or without a lane gives 3, a lane alone gives 2,
    // and neither gives 1.
    source.schema = pulse_kind != kSetupNoPulse ? 3 : lane ? 2 : 1;

    auto pass = plan_physical_gestures(source, lists);
    if (!pass) return std::unexpected(pass.error());
    source.witness.role_yields = std::move(pass->role_yields);
    // Under a lane the note writer also receives the strokes as they stood before the edit. The
    // span only views the authored lists, which live until this function returns.
    const auto cut = lane ? std::optional<std::span<const std::vector<CatalogStroke>>>(*authored)
                          : std::nullopt;
    if (auto notes = write_catalog_notes(source, pass->gestures, cut); !notes) {
        return std::unexpected(notes.error());
    }
    // Renaming waits until the notes and role yields are in the source, as both need their labels
    // changed along with the voicings.
    if (lane) restore_authored_ids(source, *lane);
    return planner::admit_and_verify(std::move(source));
}

std::expected<CapturedGuitarSource, GuitarPlanError> build_catalog_guitar_score(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const StrumPlannerInput& input, std::uint32_t pulse_revision, std::uint8_t pulse_kind) {
    // A single Comping instruction other than Silence is enough to take the lane path. Silences
    // alone stay on the plain path, where they reach the source through its rest ranges.
    const bool controlled = std::any_of(
        song.playback_instructions.begin(), song.playback_instructions.end(),
        [](const sequencer::PlaybackInstruction& instruction) {
            return instruction.part == sequencer::PlaybackPart::Comping &&
                   !std::holds_alternative<sequencer::Silence>(instruction.kind);
        });
    if (!controlled) {
        return build_native_catalog_score(song, manifest, input, 0, std::nullopt, pulse_revision,
                                          pulse_kind);
    }
    auto lane = project_control_lane(song);
    if (!lane) return std::unexpected(lane.error());
    // The song is copied out before the lane is moved into the call; a reference to lane->song
    // would otherwise look into an object that has just been emptied.
    const sequencer::Song projected = lane->song;
    return build_native_catalog_score(projected, manifest, input, 0, std::move(*lane),
                                      pulse_revision, pulse_kind);
}

}  // namespace arranger
