/*
 * Turns a fixed vocabulary of eighth-note strum patterns into timed attacks for one chord voicing.
 * The song is first admitted as plain 4/4 within a work budget, which yields the meter clock used
 * for all placement. Each bar piece inside the voicing then picks its strokes from the tables by
 * seed and bar number, and each stroke is swung, clipped to the piece and the voicing, and dropped
 * where a comping silence lies. The last bar of a phrase may gain one extra muted stroke. An empty
 * result is accepted only when a silence covers the whole voicing.
 */
#include "arranger/strum/bar_fragments.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "arranger/strum/families.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/no_chord.hpp"
#include "rhythm/feel.hpp"
#include "rhythm/humanize_hash.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// Keeps the row draw apart from the turnaround draw, which uses the same seed and can meet the
// same index number.
constexpr std::uint64_t kRowSalt = 0x242920a9a2a3aaa8ULL;
constexpr std::uint64_t kTurnaroundSalt = 0x23aaa324800000ULL;

// A (step, code) pair of a step sequence; code bit 0 is the direction, codes 2 and 3 are muted.
struct Step {
    // Counts eighths within half a bar, from 0 to 3; legacy_pattern_cells adds 4 for the second
    // half.
    std::uint8_t step;
    std::uint8_t code;
};

// A fixed array with a count, so the tables can be compile-time constants. It holds at most four
// steps, one for each eighth of a half bar.
struct Sequence {
    std::array<Step, 4> steps{};
    std::uint8_t count = 0;
    constexpr Sequence(std::initializer_list<Step> list) {
        for (const Step& s : list) steps[count++] = s;
    }
};

// Unlike a step, the position counts eighths over the whole bar, from 0 to 7.
struct Anchor {
    std::uint8_t position;
    std::uint8_t accent;
};

// An anchor adds no stroke by itself; it only marks a cell that the chosen sequence already has.
// In the table every sequence contains its pattern's anchor step, so a table edit should keep the
// two in agreement.
struct LegacyPattern {
    std::array<Sequence, 4> sequences;  // A, B, C, D
    std::array<Anchor, 2> anchors;
};

// Every pattern anchors one eighth in each half of the bar, pattern 8 included (0 and 4).
constexpr std::array<LegacyPattern, kLegacyPatternCount> kLegacyPatterns{{
    {{{{{0, 0}, {2, 0}}, {{0, 0}, {2, 0}, {3, 1}}, {{0, 0}, {1, 3}, {3, 1}}, {{0, 0}, {1, 1}, {2, 0}, {3, 3}}}}, {{{0, 1}, {4, 1}}}},
    {{{{{0, 0}, {2, 0}}, {{0, 0}, {2, 0}, {3, 3}}, {{0, 0}, {1, 3}, {2, 0}}, {{0, 0}, {1, 1}, {3, 1}}}}, {{{0, 1}, {4, 1}}}},
    {{{{{0, 0}, {1, 1}, {2, 0}}, {{0, 0}, {2, 0}, {3, 1}}, {{0, 0}, {1, 3}, {3, 1}}, {{0, 0}, {2, 2}}}}, {{{0, 1}, {4, 1}}}},
    {{{{{1, 1}, {3, 2}}, {{1, 1}}, {{1, 1}, {2, 2}, {3, 3}}, {{1, 1}, {3, 1}}}}, {{{1, 1}, {5, 1}}}},
    {{{{{1, 1}}, {{1, 0}, {3, 3}}, {{1, 1}, {3, 2}}, {{1, 0}}}}, {{{1, 0}, {5, 1}}}},
    {{{{{0, 0}, {2, 2}}, {{0, 0}, {2, 0}, {3, 1}}, {{0, 0}, {1, 3}, {2, 0}}, {{0, 0}, {3, 3}}}}, {{{0, 1}, {4, 1}}}},
    {{{{{1, 1}, {3, 1}}, {{1, 1}}, {{1, 1}, {3, 3}}, {{1, 1}, {3, 2}}}}, {{{1, 1}, {5, 1}}}},
    {{{{{0, 0}, {3, 1}}, {{0, 0}, {2, 2}, {3, 1}}, {{0, 0}, {1, 3}, {3, 1}}, {{0, 0}, {2, 3}}}}, {{{0, 1}, {4, 0}}}},
    {{{{{0, 0}}, {{0, 0}, {3, 3}}, {{0, 0}, {2, 2}}, {{0, 0}, {1, 3}}}}, {{{0, 1}, {4, 1}}}},
}};

// Sequence of half 0 and half 1 by variant row and bar index mod 4 (A=0 .. D=3).
constexpr std::array<std::array<std::array<std::uint8_t, 2>, 4>, 8> kSequenceChoice{{
    {{{0, 0}, {0, 0}, {0, 2}, {3, 1}}},
    {{{0, 1}, {0, 1}, {2, 1}, {3, 0}}},
    {{{0, 2}, {0, 2}, {1, 2}, {3, 1}}},
    {{{1, 0}, {1, 0}, {1, 3}, {2, 0}}},
    {{{1, 2}, {1, 2}, {0, 3}, {2, 2}}},
    {{{2, 0}, {2, 0}, {3, 1}, {0, 2}}},
    {{{2, 1}, {2, 1}, {3, 2}, {1, 3}}},
    {{{3, 0}, {3, 0}, {0, 2}, {1, 1}}},
}};

// Stops at the largest value in place of wrapping, so an oversized sum still looks oversized to
// the comparisons that follow.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

bool inside_any(std::span<const InstructionSpan> spans, std::uint64_t tick) {
    return find_span_at_tick(spans, tick).has_value();
}

// Builds the clock from the song's meter data and reports its errors as song model errors. The
// clock must reach at least to the end of the song.
std::expected<sequencer::MeterClock, GuitarPlanError> song_meter_clock(const sequencer::Song& song) {
    auto clock = sequencer::build_meter_clock(song.time_signature.numerator,
                                              song.time_signature.denominator,
                                              song.ticks_per_quarter, song.length_ticks,
                                              song.meter_points, 0);
    if (!clock) return std::unexpected(GuitarPlanError::song_model(clock.error().message));
    if (song.length_ticks > clock->length_ticks()) {
        return std::unexpected(GuitarPlanError::song_model(
            sequencer::invalid_range_error(0, song.length_ticks, clock->length_ticks()).message));
    }
    return std::move(*clock);
}

// (chords + bars) x 16 x (N.C. chords + instructions + 64), every step checked.
bool scan_fits_budget(const sequencer::Song& song, std::uint64_t bars) {
    const auto no_chords = static_cast<std::uint64_t>(
        std::count_if(song.chords.begin(), song.chords.end(),
                      [](const sequencer::Chord& c) { return style::is_no_chord(c); }));
    // A sum that hits the ceiling here makes the multiplication below overflow, which counts as
    // over budget.
    const std::uint64_t spans =
        saturating_add(saturating_add(no_chords, song.playback_instructions.size()), 64);
    std::uint64_t product = 0;
    // With 8 chords, 8 bars and no N.C. chords or instructions, the product is 16 x 16 x 64 =
    // 16384.
    const std::uint64_t chords_and_bars = song.chords.size() + bars;
    if (__builtin_mul_overflow(chords_and_bars, std::uint64_t{16}, &product)) return false;
    if (__builtin_mul_overflow(product, spans, &product)) return false;
    return product <= kPreparationScanBudget;
}

}  // namespace

// Refuses a song these patterns cannot serve and otherwise returns its clock, so the caller need
// not build it again.
std::expected<sequencer::MeterClock, GuitarPlanError> admit_bar_fragments(
    const sequencer::Song& song) {
    auto clock = song_meter_clock(song);
    if (!clock) return clock;
    std::uint64_t count = 0;
    auto walk = sequencer::begin_clock_walk(*clock, 0, song.length_ticks);
    while (const auto piece = sequencer::next_clock_segment(walk)) {
        // Tested inside the loop, so a song with too many fragments is refused at the first one
        // over the limit and not after a full walk.
        if (++count > kMaxBarFragments) {
            return std::unexpected(
                GuitarPlanError::bounded_preparation("at most4096 physical bar fragments"));
        }
        if (piece->numerator != 4 || piece->denominator != 4) {
            return std::unexpected(GuitarPlanError::meter(piece->numerator, piece->denominator));
        }
        // Either no grouping or a single group of 4 counts as plain. A grouping of 2 and 2 is
        // refused even though it adds up to four.
        const bool plain = piece->beat_groups.empty() ||
                           (piece->beat_groups.size() == 1 && piece->beat_groups[0] == 4);
        if (!plain) {
            return std::unexpected(
                GuitarPlanError::control("authored nonuniform beat grouping not yet supported"));
        }
    }
    if (!scan_fits_budget(song, count)) {
        return std::unexpected(
            GuitarPlanError::bounded_preparation("metric/control preparation scan budget"));
    }
    for (const auto& instruction : song.playback_instructions) {
        // Only comping instructions matter here. Silence is handled later as a span without
        // attacks; the other comping kinds stop the plan, and instructions for other parts are
        // ignored.
        if (instruction.part == sequencer::PlaybackPart::Comping &&
            sequencer::playback_kind_code(instruction.kind) != kSpanSilence) {
            return std::unexpected(GuitarPlanError::control(
                "comping Hold/Shot/SuppressAttacks need their explicit guitar gesture adapter; "
                "not discarded"));
        }
    }
    return clock;
}

// Gives the strokes of one bar in rising position order, the same for the same pattern, seed and
// bar. With pattern 0 and row 0, bar 6 uses column 2, which is sequence A then C, giving positions
// 0, 2, 4, 5 and 7.
std::vector<LegacyStrokeCell> legacy_pattern_cells(std::uint8_t pattern, std::uint64_t seed,
                                                   std::uint64_t bar_index) {
    if (pattern >= kLegacyPatternCount) {
        throw support::InternalError(
            "internal error: entered unreachable code: catalog-v2 pattern in legacy vocabulary");
    }
    // The bar number is divided by four, so bars 0 to 3 share one row, bars 4 to 7 the next draw,
    // and so on.
    const double u = rhythm::seeded_unit(seed, bar_index / 4, kRowSalt);
    // A draw of 0.4 gives 3.2 and so row 3. The cap at 7 keeps the index inside the table even if
    // the draw reached 1.0.
    const auto row = std::min<std::size_t>(static_cast<std::size_t>(u * 8.0), 7);
    const LegacyPattern& table = kLegacyPatterns[pattern];
    std::vector<LegacyStrokeCell> cells;
    for (std::size_t half = 0; half < 2; ++half) {
        const Sequence& sequence = table.sequences[kSequenceChoice[row][bar_index % 4][half]];
        for (std::size_t i = 0; i < sequence.count; ++i) {
            const Step step = sequence.steps[i];
            LegacyStrokeCell cell;
            cell.direction = step.code & 1;
            cell.muted = step.code == 2 || step.code == 3;
            cell.position = static_cast<std::uint8_t>(step.step + 4 * half);
            for (const Anchor& anchor : table.anchors) {
                // An anchor sets the accent and clears any mute, but the stroke keeps the
                // direction from its sequence.
                if (anchor.position != cell.position) continue;
                cell.anchored = 1;
                cell.accent = anchor.accent;
                cell.muted = 0;
            }
            cells.push_back(cell);
        }
    }
    return cells;
}

// Plans the attacks for one voicing. Pattern strokes that do not fit are dropped quietly, while a
// turnaround that does not fit is recorded in yields.
std::expected<std::vector<SpanAttack>, GuitarPlanError> plan_span_attacks(
    const sequencer::Song& song, const GuitarVoicing& voicing, const GuitarSetup& setup,
    std::uint64_t preparation_start, std::uint64_t sweep_ticks, std::vector<RoleYield>& yields) {
    auto clock = admit_bar_fragments(song);
    if (!clock) return std::unexpected(clock.error());
    const StrumPlannerInput& input = setup.input;
    // The feel set on the input wins, then the manifest's groove, then the default feel.
    const rhythm::Feel feel =
        input.feel.value_or(setup.manifest.engine.groove_feel.value_or(rhythm::Feel{}));
    const std::uint64_t tpq = song.ticks_per_quarter;
    // Converted at the manifest's maximum tempo, where a given time takes up the most ticks.
    const std::uint64_t gate = ms_to_ticks_at_ceiling(input.hand.minimum_gate_ms,
                                                      setup.manifest.tempo.maximum_bpm, song.ticks_per_quarter);
    const std::uint64_t room = saturating_add(sweep_ticks, gate);
    // The last tick at which an unanchored stroke can still finish its sweep and minimum gate
    // before the preparation begins. A start of 1900 with a sweep of 30 and a gate of 70 gives
    // 1800. If there is too little room the limit is 0.
    const std::uint64_t latest_plain = preparation_start > room ? preparation_start - room : 0;
    if (voicing.start_tick > voicing.end_tick || voicing.end_tick > clock->length_ticks()) {
        return std::unexpected(GuitarPlanError::song_model(
            sequencer::invalid_range_error(voicing.start_tick, voicing.end_tick,
                                           clock->length_ticks()).message));
    }
    const auto spans = comping_spans(song.playback_instructions);
    std::vector<SpanAttack> attacks;
    // The absolute tick of an eighth in the fragment, or nothing when it falls outside.
    const auto place = [&](const sequencer::ClockPiece& piece, std::uint64_t eighth)
        -> std::expected<std::optional<std::uint64_t>, GuitarPlanError> {
        // Swing is applied to the position in the bar before the piece's offset is taken off, so a
        // piece starting mid-bar keeps the bar's swing. At 480 ticks per quarter, eighth 3 starts
        // from 3 x 480 / 2 = 720.
        const auto nominal = rhythm::apply_swing_to_tick(feel, eighth * tpq / 2, tpq, {4, 4});
        if (!nominal) return std::unexpected(GuitarPlanError::song_model(nominal.error().message));
        // A piece may begin inside a bar. With offset 960 and start 4800, a nominal 1440 lands on
        // 5280, while a nominal 240 lies before the piece and gives nothing.
        if (*nominal < piece.offset_ticks) return std::nullopt;
        const std::uint64_t tick = piece.start_tick + (*nominal - piece.offset_ticks);
        // The ends are exclusive, so a stroke exactly on the voicing's end is left to whatever
        // follows.
        if (tick < voicing.start_tick || tick >= voicing.end_tick || tick >= piece.end_tick) {
            return std::nullopt;
        }
        return tick;
    };
    auto walk = sequencer::begin_clock_walk(*clock, voicing.start_tick, voicing.end_tick);
    while (const auto piece = sequencer::next_clock_segment(walk)) {
        for (const LegacyStrokeCell& cell : legacy_pattern_cells(setup.strum_choice, input.seed, piece->bar)) {
            const auto tick = place(*piece, cell.position);
            if (!tick) return std::unexpected(tick.error());
            // Silence outranks the pattern: even an anchored stroke is dropped inside a span.
            if (!*tick || inside_any(spans, **tick)) continue;
            // Anchored strokes stay even when they fall after the limit; only the others give way
            // to the preparation.
            if (cell.anchored || **tick <= latest_plain) {
                attacks.push_back({**tick, cell.direction, cell.muted, cell.accent, 0});
            }
        }
        // Bars count from zero, so bars 3, 7 and 11 end a phrase, as does the piece that reaches
        // the end of the song.
        const bool phrase_end = piece->bar % 4 == 3 || piece->end_tick == song.length_ticks;
        // Written as a negated comparison so that a NaN fill also means no turnaround.
        if (!(input.fill > 0.0f) || !phrase_end) continue;
        const double u = rhythm::seeded_unit(input.seed, piece->bar, kTurnaroundSalt);
        // The threshold runs from 0.25 up to 0.90. A draw of 0.4 gives 0.51, so a fill of 0.5 is
        // skipped and 0.6 goes on.
        if (static_cast<double>(input.fill) < u * 0.65 + 0.25) continue;
        // Position 7 is the last eighth of the bar.
        const auto tick = place(*piece, 7);
        if (!tick) return std::unexpected(tick.error());
        if (!*tick) continue;
        // A pattern stroke already on this tick takes precedence, and no yield is recorded for it.
        const bool taken = std::any_of(attacks.begin(), attacks.end(),
                                       [&](const SpanAttack& a) { return a.tick == **tick; });
        if (taken) continue;
        if (**tick > latest_plain || inside_any(spans, **tick)) {
            push_role_yield(yields, voicing.label,
                            "optional turnaround does not fit the authored preparation/control rest",
                            **tick);
        } else {
            // Direction 1, muted and without accent. The final 1 sets it apart from pattern
            // strokes, which carry 0 there.
            attacks.push_back({**tick, 1, 1, 0, 1});
        }
    }
    // Brings equal ticks together before duplicates are removed, and keeps them in the order they
    // were added.
    std::stable_sort(attacks.begin(), attacks.end(),
                     [](const SpanAttack& a, const SpanAttack& b) { return a.tick < b.tick; });
    dedup_attacks_by_tick(attacks);
    if (attacks.empty()) {
        // No attacks is a valid result only if one span covers the whole voicing; otherwise the
        // harmony would pass without a stroke, and that is refused.
        const bool covered = std::any_of(spans.begin(), spans.end(), [&](const InstructionSpan& s) {
            return s.start_tick <= voicing.start_tick && s.end_tick >= voicing.end_tick;
        });
        if (covered) return attacks;
        return std::unexpected(GuitarPlanError::chord(
            voicing.label, voicing.chord_symbol,
            "harmonic span contains no admitted metric guitar attack; unsupported short/phase "
            "placement"));
    }
    return attacks;
}

}  // namespace arranger
