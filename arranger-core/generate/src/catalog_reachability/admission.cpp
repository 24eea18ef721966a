/*
 * Decides whether a written bass line can be played on the chosen instrument, and replaces it with
 * the playable version when it can. The notes are solved first at the maximum planning tempo, and
 * that result is solved again at the song's tempo. Placements from the second solve are then
 * traced back to the written notes, and the melodic contour is checked against them. Solvers work
 * on copies, so a caller's line changes only once everything has passed. A synth bass has no hand
 * to check and is reported as not physical.
 */
#include "arranger/accompaniment/generate/catalog_reachability/admission.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "arranger/guitar_records.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// The limit is inclusive: a planning tempo of exactly 320 is accepted.
constexpr float kMaxPlanningTempo = 320.0f;

using Events = std::vector<BassEvent>;

bool has_technique(std::span<const BassEvent> events, BassTechnique a, BassTechnique b) {
    return std::any_of(events.begin(), events.end(),
                       [&](const BassEvent& e) { return e.technique == a || e.technique == b; });
}

// Acoustic bass is always solved with fingerstyle limits, so picked notes are turned into fingered
// ones to agree with them. The written technique is put back at the end of admission.
void finger_for_acoustic(BassKind kind, Events& events) {
    if (kind != BassKind::Acoustic) return;
    for (BassEvent& e : events)
        if (e.technique == BassTechnique::Pick) e.technique = BassTechnique::Finger;
}

// Takes the limits by value, so the caller's own copy keeps its setting.
HandLimits with_octave_shift(HandLimits limits, bool allow) {
    limits.allow_octave_shift = allow;
    return limits;
}

// Everything a reference must keep: durations alone may differ.
bool same_written_note(const BassEvent& a, const BassEvent& b) {
    return a.start_tick == b.start_tick && a.velocity == b.velocity && a.required == b.required &&
           a.pitch == b.pitch && a.role == b.role && a.technique == b.technique &&
           a.chord_label == b.chord_label && a.source_label == b.source_label &&
           a.attribute == b.attribute;
}

std::expected<void, BassAdmissionError> compare_reference(std::span<const BassEvent> line,
                                                          std::span<const BassEvent> reference) {
    // A difference in length is reported at the first index only one of the lines has: 8 notes
    // against 6 gives index 6. This comes before any comparison of the notes themselves.
    if (line.size() != reference.size())
        return std::unexpected(
            BassAdmissionError::reference_changes_score(std::min(line.size(), reference.size())));
    for (std::size_t i = 0; i < line.size(); ++i)
        if (!same_written_note(line[i], reference[i]))
            return std::unexpected(BassAdmissionError::reference_changes_score(i));
    return {};
}

// The song-tempo solve: accepted as it stands when it changes nothing, else with releases.
std::expected<FretboardSolution, BassAdmissionError> solve_at_song_tempo(
    const sequencer::Song& song, BassKind kind, const HandLimits& limits, Events& events,
    const PlayerBassLimits& player) {
    Events strict = events;
    auto solved = solve_fretboard_reachability(limits, song, strict, song.tempo_bpm, std::nullopt);
    if (solved && fretted_events_equal(strict, events)) {
        events = std::move(strict);
        return std::move(*solved);
    }
    // The retry starts again from the incoming events, because the first solve may have altered
    // its own copy.
    Events released = events;
    auto retried = solve_fretboard_with_phrase_release(limits, song, released, song.tempo_bpm,
                                                       player.release_ms,
                                                       player.retained_gate_percent);
    if (!retried)
        return std::unexpected(
            BassAdmissionError::catalog_unreachable(kind, limits.picking, retried.error()));
    events = std::move(released);
    return std::move(*retried);
}

// The song-tempo solution with its indices pointed at the written line: realized note i came
// from max_placements[song_placement.source_index].source_index.
FretboardSolution written_solution(const FretboardSolution& at_maximum,
                                   const FretboardSolution& at_song,
                                   std::span<const BassEvent> written,
                                   std::span<const BassEvent> realized) {
    FretboardSolution out;
    out.hand_shifts = at_song.hand_shifts;
    // Only the maximum-tempo solve can contribute dropped notes, since admission refuses a
    // song-tempo solution that drops any.
    out.dropped = at_maximum.dropped;
    for (std::size_t i = 0; i < at_song.placements.size(); ++i) {
        FretboardPlacement p = at_song.placements[i];
        // Two steps of indexing lead back to the written line. If the first solve dropped note 1
        // of three, its placements point to 0 and 2, so a song-tempo placement with source 1
        // belongs to written note 2.
        const std::uint64_t w = at_maximum.placements.at(p.source_index).source_index;
        p.source_index = w;
        p.solved_index = i;
        out.placements.push_back(p);
        // Comparing with the written line, not the intermediate one, records the combined effect
        // of both solves.
        if (written[w].pitch != realized[i].pitch) out.repitched.push_back(w);
        // Only shortening is recorded, as the number of ticks lost: 480 cut to 420 is stored as
        // 60.
        if (written[w].length > realized[i].length)
            out.shortened.emplace_back(w, written[w].length - realized[i].length);
    }
    std::sort(out.repitched.begin(), out.repitched.end());
    std::sort(out.shortened.begin(), out.shortened.end());
    return out;
}

}  // namespace

// Picks the hand limits and picking style for an instrument. An empty optional means there is no
// hand to limit, which callers must tell apart from an error.
std::expected<std::optional<HandLimits>, BassAdmissionError> bass_hand_limits_for_technique(
    BassKind kind, std::span<const BassEvent> events, const PlayerBassLimits& player) {
    HandLimits limits;
    switch (kind) {
        case BassKind::Synth: return std::optional<HandLimits>{};
        case BassKind::Acoustic:
            limits = player.acoustic;
            limits.picking = PickingTechnique::Fingerstyle;
            break;
        case BassKind::Pick:
            limits = player.electric;
            limits.picking = PickingTechnique::AlternatePick;
            break;
        // The finger kind also accepts a line that is picked throughout, but not a mixture, as one
        // picking style has to hold for the whole solve. An empty line counts as fingered.
        case BassKind::Finger: {
            limits = player.electric;
            const auto picked = std::count_if(events.begin(), events.end(), [](const BassEvent& e) {
                return e.technique == BassTechnique::Pick;
            });
            if (picked != 0 && static_cast<std::size_t>(picked) != events.size())
                return std::unexpected(BassAdmissionError::mixed_finger_and_pick());
            limits.picking =
                picked == 0 ? PickingTechnique::Fingerstyle : PickingTechnique::AlternatePick;
            break;
        }
    }
    // Validated after the picking style is set, so the check sees the limits exactly as the solver
    // will.
    auto valid = validate_hand_limits(limits);
    if (!valid)
        return std::unexpected(BassAdmissionError::catalog_unreachable(kind, limits.picking, valid.error()));
    return std::optional<HandLimits>{limits};
}

// Compares each realized interval with the one between the written notes it came from, and reports
// the first pair that breaks a relation. Placement i must describe realized note i. A missing
// pitch or a source index outside the written line ends the check with success.
std::expected<void, BassAdmissionError> check_bass_contour(
    std::span<const BassEvent> written, std::span<const BassEvent> realized,
    std::span<const FretboardPlacement> placements) {
    const std::size_t pairs = std::min(realized.size(), placements.size());
    for (std::size_t i = 0; i + 1 < pairs; ++i) {
        const std::uint64_t a = placements[i].source_index;
        const std::uint64_t b = placements[i + 1].source_index;
        if (a >= written.size() || b >= written.size()) return {};
        const BassEvent& ra = realized[i];
        const BassEvent& rb = realized[i + 1];
        if (!ra.pitch || !rb.pitch || !written[a].pitch || !written[b].pitch) return {};
        const int d = int{*rb.pitch} - int{*ra.pitch};
        const int w = int{*written[b].pitch} - int{*written[a].pitch};
        const auto has_role = [&](NoteRole role) {
            return written[a].role == role || written[b].role == role;
        };
        std::optional<ContourRelation> broken;
        // An approach note must still land within 2 semitones of the next realized note, whatever
        // the written interval was.
        if (ra.role == NoteRole::Approach && std::abs(d) > 2)
            broken = ContourRelation::ApproachResolution;
        else if (has_role(NoteRole::PassingTone) && std::abs(d) > 7 && std::abs(w) < 8)
            broken = ContourRelation::BoundedPassingMotion;
        else if (b == a + 1 && has_role(NoteRole::Octave) && d != w && std::abs(w) == 12)
            broken = ContourRelation::WrittenOctave;
        if (broken)
            return std::unexpected(
                BassAdmissionError::contour_not_retained(a, b, *broken, std::abs(d), std::nullopt));
    }
    return {};
}

// Makes up to three attempts, from least to most intrusive: unchanged notes without octave shifts,
// then the player's own shift setting for lines with legato or sustain, then phrase releases. The
// returned limits are those of the attempt that succeeded. On failure the events are left as they
// came.
BassAdmissionResult solve_at_maximum_tempo(const sequencer::Song& song, BassKind kind,
                                           std::vector<BassEvent>& events, float maximum_tempo,
                                           const PlayerBassLimits& player) {
    auto hand = bass_hand_limits_for_technique(kind, events, player);
    if (!hand) return std::unexpected(hand.error());
    if (!*hand) return NotPhysical{};
    const HandLimits strict_limits = with_octave_shift(**hand, false);
    const bool player_shift = (**hand).allow_octave_shift;

    Events strict = events;
    auto solved = solve_fretboard_reachability(strict_limits, song, strict, maximum_tempo, std::nullopt);
    // A solution that alters the notes, or breaks the contour, is not an error yet; it only moves
    // on to the next attempt.
    if (solved && fretted_events_equal(strict, events) &&
        check_bass_contour(events, strict, solved->placements))
        return BassAdmission{std::move(*solved), strict_limits};

    const HandLimits player_limits = with_octave_shift(**hand, player_shift);
    if (has_technique(events, BassTechnique::Legato, BassTechnique::Sustain)) {
        Events retry = events;
        auto retried =
            solve_fretboard_reachability(player_limits, song, retry, maximum_tempo, std::nullopt);
        // This attempt may change notes but not remove any; a shorter result falls through to the
        // release attempt.
        if (retried && retry.size() == events.size() &&
            check_bass_contour(events, retry, retried->placements)) {
            events = std::move(retry);
            return BassAdmission{std::move(*retried), player_limits};
        }
    }

    Events released = events;
    auto release = solve_fretboard_with_phrase_release(player_limits, song, released, maximum_tempo,
                                                       player.release_ms, player.retained_gate_percent);
    if (!release)
        return std::unexpected(
            BassAdmissionError::catalog_unreachable(kind, player_limits.picking, release.error()));
    // No attempt is left after this one, so a broken contour is now returned as the error.
    if (auto contour = check_bass_contour(events, released, release->placements); !contour)
        return std::unexpected(contour.error());
    events = std::move(released);
    return BassAdmission{std::move(*release), player_limits};
}

BassAdmissionResult admit_catalog_bass_reachability(const sequencer::Song& song, BassKind kind,
                                                    std::vector<BassEvent>& line,
                                                    std::span<const BassEvent> reference,
                                                    float maximum_tempo,
                                                    const PlayerBassLimits& player) {
    auto hand = bass_hand_limits_for_technique(kind, line, player);
    if (!hand) return std::unexpected(hand.error());
    if (!*hand) return NotPhysical{};
    // Octave shifts are switched off for the song-tempo solve, whatever the player allows. Shifts
    // made at the maximum tempo are already part of the notes by then.
    const HandLimits limits = with_octave_shift(**hand, false);
    // The planning tempo must lie between the song's tempo and 320: for a song at 120, both 120
    // and 320 pass. The finiteness test is needed because NaN would slip through both comparisons.
    if (!std::isfinite(maximum_tempo) || maximum_tempo > kMaxPlanningTempo ||
        maximum_tempo < song.tempo_bpm)
        return std::unexpected(BassAdmissionError::catalog_unreachable_because(
            kind, limits.picking, std::string(kPlanningTempoText)));
    if (auto same = compare_reference(line, reference); !same) return std::unexpected(same.error());

    // Solving starts from the reference, so its durations are used, while the line stays untouched
    // as the written version to compare with.
    Events at_maximum(reference.begin(), reference.end());
    finger_for_acoustic(kind, at_maximum);
    auto maximum = solve_at_maximum_tempo(song, kind, at_maximum, maximum_tempo, player);
    if (!maximum) return std::unexpected(maximum.error());
    if (!std::holds_alternative<BassAdmission>(*maximum))
        throw support::InternalError("entered unreachable code: physical instrument selected above");
    // This refers into `maximum`, which has to stay alive and unmoved until the placements have
    // been traced back.
    const FretboardSolution& max_solution = std::get<BassAdmission>(*maximum).solution;

    // The song-tempo solve builds on the notes already adjusted for the maximum tempo, not on the
    // reference.
    Events realized = at_maximum;
    finger_for_acoustic(kind, realized);
    const std::size_t selected = realized.size();
    auto at_song = solve_at_song_tempo(song, kind, limits, realized, player);
    if (!at_song) return std::unexpected(at_song.error());
    // Every note that survived the maximum tempo must survive here too, both in the solver's
    // report and in the actual count.
    if (!at_song->dropped.empty() || realized.size() != selected)
        return std::unexpected(BassAdmissionError::realization_removes_note());

    FretboardSolution solution = written_solution(max_solution, *at_song, line, realized);
    // Restores each note's written technique through its source index, which undoes the
    // pick-to-finger change for acoustic bass.
    for (std::size_t i = 0; i < realized.size(); ++i)
        realized[i].technique = line[solution.placements[i].source_index].technique;
    // Repeated against the written line, because two solves that each pass on their own can still
    // add up to a broken interval.
    if (auto contour = check_bass_contour(line, realized, solution.placements); !contour)
        return std::unexpected(contour.error());
    // The first write to the caller's line; every error return above leaves it unchanged.
    line = std::move(realized);
    return BassAdmission{std::move(solution), limits};
}

BassAdmissionResult check_catalog_bass_reachability(const sequencer::Song& song, BassKind kind,
                                                    std::vector<BassEvent>& line,
                                                    float maximum_tempo,
                                                    const PlayerBassLimits& player) {
    // The line acts as its own reference, so its own durations are solved. The copy gives the
    // reference separate storage, since admission replaces the line.
    const Events reference = line;
    return admit_catalog_bass_reachability(song, kind, line, reference, maximum_tempo, player);
}

}  // namespace arranger
