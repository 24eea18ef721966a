/*
 * Turns ordinary drum strokes and the drum instructions into the strokes actually played, each
 * bound to the index of the ordinary stroke it came from. Ordinary strokes that the instructions
 * cover are dropped first, then each Shot adds copies of the strokes that open its bar and
 * section. Afterwards every length is cut at the next Silence start and the list is sorted by tick
 * and piece. A Hold, or a Shot with no strokes to copy, fails the whole admission.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "accompaniment/rhythm_controls/controlled_lists.hpp"
#include "arranger/accompaniment/rhythm_controls/physical_admission.hpp"
#include "arranger/accompaniment/rhythm_controls/played_controls.hpp"
#include "sequencer/meter_clock.hpp"
#include "tick_math.hpp"

namespace arranger {
namespace {

using sequencer::PlaybackInstruction;
using sequencer::PlaybackPart;
using detail::control_failure_at;
using detail::control_source_failure;

template <typename T>
using Admission = std::expected<T, RhythmControlError>;

bool is_choke(const DrumEvent& e) { return e.articulation == kChokeArticulation; }

bool is_silence(const PlaybackInstruction& instruction) {
    return std::holds_alternative<sequencer::Silence>(instruction.kind);
}

// Strokes outside every instruction stay; inside a span only a choke outside Silence does, since
// it ends a cymbal already sounding rather than striking anew.
std::vector<ControlledDrumEvent> kept_ordinary_strokes(
    std::span<const DrumEvent> ordinary, std::span<const PlaybackInstruction> instructions) {
    std::vector<ControlledDrumEvent> kept;
    for (std::size_t i = 0; i < ordinary.size(); ++i) {
        const PlaybackInstruction* span = find_section_source_at_tick(instructions, ordinary[i].tick);
        if (span == nullptr || (!is_silence(*span) && is_choke(ordinary[i]))) {
            // The origin is the index in the full ordinary list, not in the kept one: keeping the
            // first and third of three strokes gives origins 0 and 2.
            kept.push_back({ordinary[i], i, false});
        }
    }
    return kept;
}

// The strokes at the first onset of one bar of one section: what a shot in that bar copies.
struct BarEntry {
    // Earliest onset found so far, which need not be the bar line: a bar whose first usable stroke
    // comes late is entered there.
    std::uint64_t start = 0;
    std::vector<std::size_t> strokes;
};

using BarKey = std::pair<std::uint64_t, std::optional<std::string>>;
using BarEntries = std::map<BarKey, BarEntry>;

Admission<std::uint64_t> bar_of(const sequencer::MeterClock& clock, std::uint64_t tick) {
    auto position = sequencer::locate_clock_position(clock, tick);
    if (!position) return control_source_failure(position.error().message);
    return position->bar;
}

// Fills and chokes never start a coherent bar entry: a shot must sound the groove's downbeat.
Admission<BarEntries> coherent_bar_entries(const sequencer::MeterClock& clock,
                                           std::span<const DrumEvent> ordinary) {
    // The scan does not depend on the order of the strokes. With indices 0, 1, 2 at ticks 480, 0,
    // 0 in one bar and section, index 0 opens the entry, index 1 replaces it because it is
    // earlier, and index 2 joins, leaving strokes 1 and 2.
    BarEntries entries;
    for (std::size_t i = 0; i < ordinary.size(); ++i) {
        const DrumEvent& stroke = ordinary[i];
        if (stroke.fill || is_choke(stroke)) continue;
        auto bar = bar_of(clock, stroke.tick);
        if (!bar) return std::unexpected(std::move(bar.error()));
        const auto [entry, inserted] =
            entries.try_emplace(BarKey{*bar, stroke.section_id}, BarEntry{stroke.tick, {i}});
        if (inserted) continue;
        BarEntry& current = entry->second;
        if (stroke.tick < current.start) {
            current = BarEntry{stroke.tick, {i}};
        } else if (stroke.tick == current.start) {
            current.strokes.push_back(i);
        }
    }
    return entries;
}

auto section_bounds(const sequencer::Section& section) {
    return std::pair{section.start_tick, section.end_tick};
}

using ActiveSections = detail::FirstHolding<sequencer::Section, decltype(&section_bounds)>;

// Copies the sound of the ordinary stroke but takes its tick from the shot. Fields not set here
// keep their defaults, so a field added to DrumEvent needs a decision in this function.
DrumEvent shot_from(const DrumEvent& ordinary, const PlaybackInstruction& shot) {
    DrumEvent e;
    e.chord_id = ordinary.chord_id;
    e.section_id = ordinary.section_id;
    e.articulation = ordinary.articulation;
    e.piece = ordinary.piece;
    e.section_role = ordinary.section_role;
    e.velocity = ordinary.velocity;
    e.tick = shot.start_tick;
    // A shot may shorten the stroke but never lengthen it: a span of 240 ticks turns a length of
    // 480 into 240 and leaves 120 alone. The span must not end before it starts, since the
    // unsigned difference would wrap.
    e.length = std::min(shot.end_tick - shot.start_tick, ordinary.length);
    e.accent = true;
    e.fill = false;
    return e;
}

// Appends to the strokes already kept. On failure the list may hold some of the shots, so the
// caller must discard it.
Admission<void> strike_drum_instructions(const PlayedRhythmInput& input,
                                         std::span<const PlaybackInstruction> instructions,
                                         std::vector<ControlledDrumEvent>& strokes) {
    const sequencer::Song& song = input.song;
    auto clock = sequencer::build_meter_clock(song.time_signature.numerator,
                                              song.time_signature.denominator,
                                              song.ticks_per_quarter, song.length_ticks,
                                              song.meter_points, 0);
    if (!clock) return control_source_failure(clock.error().message);
    auto entries = coherent_bar_entries(*clock, input.drums);
    if (!entries) return std::unexpected(std::move(entries.error()));
    const ActiveSections sections(song.sections, &section_bounds);
    for (const PlaybackInstruction& instruction : instructions) {
        const std::uint64_t start = instruction.start_tick;
        if (std::holds_alternative<sequencer::Hold>(instruction.kind)) {
            return control_failure_at(
                PlaybackPart::Drums, start,
                "a drum hold needs an explicit sustained/roll articulation; it cannot invent "
                "repeated strokes");
        }
        if (!std::holds_alternative<sequencer::Shot>(instruction.kind)) continue;
        auto bar = bar_of(*clock, start);
        if (!bar) return std::unexpected(std::move(bar.error()));
        const sequencer::Section* section = sections.at(start);
        // A shot outside every section looks up the key without a section, which matches only
        // strokes that carry no section id themselves.
        BarKey key{*bar, section ? std::optional<std::string>(section->id) : std::nullopt};
        const auto entry = entries->find(key);
        if (entry == entries->end()) {
            return control_failure_at(PlaybackPart::Drums, start,
                                      "the active source bar has no captured coherent drum entry");
        }
        for (const std::size_t index : entry->second.strokes) {
            // The budget counts the kept ordinary strokes along with the shots added so far, and
            // is checked before each append.
            if (strokes.size() >= kMaxRhythmControlEvents) {
                return std::unexpected(RhythmControlError::budget());
            }
            // Several shots in one bar copy the same strokes, so an origin can occur more than
            // once in the result.
            strokes.push_back({shot_from(input.drums[index], instruction), index, true});
        }
    }
    return {};
}

}  // namespace

// Needs ascending stops, and only a stop strictly after the start cuts. With stops 960 and 1920, a
// stroke from 960 to 2400 ends at 1920, while one starting at 1920 keeps its end at 2400.
std::uint64_t cut_at_next_stop(std::span<const std::uint64_t> stops, std::uint64_t start,
                               std::uint64_t end) {
    const auto next = std::ranges::upper_bound(stops, start);
    return next == stops.end() ? end : std::min(end, *next);
}

std::expected<std::vector<ControlledDrumEvent>, RhythmControlError> admit_played_drum_controls(
    const PlayedRhythmInput& input,
    std::span<const sequencer::PlaybackInstruction> drum_instructions) {
    // Without instructions the list passes through in its original order, with no length cut and
    // no sorting.
    if (drum_instructions.empty()) return detail::keep_ordinary<DrumEvent>(input.drums);
    std::vector<ControlledDrumEvent> strokes = kept_ordinary_strokes(input.drums, drum_instructions);
    if (auto ok = strike_drum_instructions(input, drum_instructions, strokes); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const std::vector<std::uint64_t> stops = detail::silence_starts(drum_instructions);
    for (ControlledDrumEvent& stroke : strokes) {
        const std::uint64_t start = stroke.event.tick;
        // Shots and kept strokes are cut alike, so neither rings into a later Silence: a stroke at
        // 480 with length 960 and a Silence at 960 is left with length 480.
        stroke.event.length =
            cut_at_next_stop(stops, start, detail::saturating_end(start, stroke.event.length)) - start;
    }
    // Stability fixes the order of strokes that share tick and piece: kept ordinary ones come
    // before shots, and shots stay in instruction order. Origins are compared as a list when a
    // capture is verified, so this order must be reproducible.
    std::ranges::stable_sort(strokes, {}, [](const ControlledDrumEvent& s) {
        return std::pair{s.event.tick, s.event.piece};
    });
    return strokes;
}

}  // namespace arranger
