/*
 * Builds the score of one role from a song and its plan. The order is fixed: start_take_score
 * checks the clocks and copies the chords, a role-specific generator appends notes and events, and
 * finish_take_part applies each section's balance and ring before finalizing. An error at any step
 * ends the build and is returned instead of a partial score.
 */
#include "player/parts/expression/take_part.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "arranger/services.hpp"
#include "player/parts/bass/bass_part.hpp"
#include "player/parts/drums/drum_part.hpp"
#include "player/parts/expression/section_cursor.hpp"
#include "player/parts/expression/shaping.hpp"
#include "player/parts/guitar/guitar_part.hpp"

namespace player::parts {
namespace {

using session::PartRole;

// No byte divides to exactly 0.5, so a neutral balance comes only from an absent value; byte 255
// gives exactly 1, the neutral ring.
float byte_share(std::optional<std::uint8_t> value, float absent) {
    return value ? static_cast<float>(*value) / 255.0f : absent;
}

}  // namespace

std::size_t plan_part_index(PartRole role) {
    switch (role) {
        case PartRole::Bass: return arranger::kBassPart;
        case PartRole::Drums: return arranger::kDrumsPart;
        case PartRole::Guitar: return arranger::kGuitarPart;
        case PartRole::Keys: return arranger::kKeysPart;
    }
    return arranger::kKeysPart;
}

// Finds the first section that ends after the tick, so a tick in a gap takes the section that
// follows. Past the last section, or when that section has no settings, the plan's own options
// apply. The reference points into the plan, which must outlive its use.
const arranger::PartControls& section_part_controls(const arranger::Accompaniment& plan, std::uint64_t tick,
                                                    PartRole role) {
    const std::size_t part = plan_part_index(role);
    const auto sections = plan_section_list(plan).sections;
    const auto section = std::partition_point(sections.begin(), sections.end(), [&](const sequencer::PerformanceRange& r) {
        return r.performance_end <= tick;
    });
    if (section != sections.end()) {
        if (auto found = plan.section_settings.find(section->section_id); found != plan.section_settings.end())
            return found->second.options.part_controls[part];
    }
    return plan.options.part_controls[part];
}

std::expected<PreparedScore, PartGenerationError> start_take_score(const sequencer::Song& song,
                                                                   const arranger::Accompaniment& plan, PartRole role) {
    // Ticks are copied between song and plan without conversion, so both must share length and
    // resolution. Zero lengths and unusable tempos fail with the same error.
    if (song.length_ticks != plan.length_ticks || song.ticks_per_quarter != plan.ticks_per_quarter ||
        plan.length_ticks == 0 || plan.ticks_per_quarter == 0 || !std::isfinite(plan.tempo_bpm) || !(plan.tempo_bpm > 0))
        return std::unexpected(
            PartGenerationError{PartGenerationErrorKind::ClocksMismatch, "Score and chart clocks do not match"});
    PreparedScore score;
    score.length_ticks = plan.length_ticks;
    score.tempo_bpm = plan.tempo_bpm;
    score.ticks_per_quarter = plan.ticks_per_quarter;
    score.role = role;
    score.chords.reserve(song.chords.size());
    for (const sequencer::Chord& chord : song.chords) {
        const std::uint64_t end = chord.start_tick + chord.length_ticks;
        // A chord whose end wraps is held to the largest tick.
        score.chords.push_back({chord.symbol, chord.start_tick, end < chord.start_tick ? UINT64_MAX : end});
    }
    return score;
}

std::expected<PreparedScore, PartGenerationError> generate_take_part(const sequencer::Song& song,
                                                                     const arranger::Accompaniment& plan, PartRole role) {
    auto score = start_take_score(song, plan, role);
    if (!score) return score;
    // Starts out as success; the bass and drum generators return nothing and so cannot fail here.
    std::expected<void, PartGenerationError> part;
    switch (role) {
        case PartRole::Bass: generate_bass_part(song, plan, *score); break;
        case PartRole::Drums: generate_drum_part(plan, *score); break;
        case PartRole::Guitar: part = generate_guitar_part(plan, *score); break;
        case PartRole::Keys: part = append_keys_part(plan, *score); break;
    }
    if (!part) return std::unexpected(std::move(part.error()));
    if (auto finished = finish_take_part(plan, *score); !finished) return std::unexpected(std::move(finished.error()));
    return score;
}

std::expected<void, PartGenerationError> append_keys_part(const arranger::Accompaniment& plan, PreparedScore& score) {
    if (!plan.keyboard)
        return std::unexpected(
            PartGenerationError{PartGenerationErrorKind::NoKeyboard, "No keyboard in this performance"});
    auto projected = arranger::project_keyboard_part(*plan.keyboard);
    if (!projected) return std::unexpected(PartGenerationError{PartGenerationErrorKind::Keyboard, projected.error()});
    for (const arranger::KeyboardNote& k : projected->notes) {
        ScoreNote note;
        note.start = k.start_tick;
        note.end = k.end_tick;
        note.key = k.key;
        note.velocity = k.velocity;
        // The hand becomes the lane, which shaping later reads to lean lanes 0 and 1 in opposite
        // directions.
        note.lane = k.hand;
        score.notes.push_back(note);
    }
    for (const arranger::KeyboardSpan& damper : projected->dampers) {
        score.events.push_back({ScoreEventKind::PedalDown, 0, damper.start_tick});
        score.events.push_back({ScoreEventKind::PedalUp, 0, damper.end_tick});
    }
    // A silence is a moment: it sounds at the start of its span.
    for (const arranger::KeyboardSpan& silence : projected->silences)
        score.events.push_back({ScoreEventKind::Silence, 0, silence.start_tick});
    return {};
}

// Run this once per score: shaping reads the velocities and ends it overwrites, so a second pass
// would shift them again.
std::expected<void, PartGenerationError> finish_take_part(const arranger::Accompaniment& plan, PreparedScore& score) {
    std::erase_if(score.events, [&](const ScoreEvent& event) {
        if (event.kind == ScoreEventKind::NoteOn || event.kind == ScoreEventKind::NoteOff) return true;
        if (event.kind != ScoreEventKind::PedalDown) return false;
        // The ring is looked up at the pedal's own tick, so one section can lose its pedal while
        // another keeps it. Pedal-up events stay, and an absent ring keeps the pedal.
        const auto ring = section_part_controls(plan, event.tick, score.role).ring;
        return ring && static_cast<float>(*ring) / 255.0f < kPedalRingThreshold;
    });
    for (ScoreNote& note : score.notes) {
        // Settings come from the section where the note starts, even if it rings on into the next.
        const arranger::PartControls& controls = section_part_controls(plan, note.start, score.role);
        const float balance = byte_share(controls.balance, 0.5f);
        const float ring = byte_share(controls.ring, 1.0f);
        // Balance byte 255 gives a lean of 1 and byte 0 a lean of -1; neutral notes are left
        // untouched.
        if (balance != 0.5f || ring != 1.0f)
            shape_note(note, score.role, score.ticks_per_quarter, 2.0f * balance - 1.0f, ring);
    }
    // Finalizing follows shaping because the note ends it works from have just changed.
    if (auto finalized = finalize_score(score); !finalized)
        return std::unexpected(PartGenerationError{PartGenerationErrorKind::InvalidScore, finalized.error().message});
    return {};
}

}  // namespace player::parts
