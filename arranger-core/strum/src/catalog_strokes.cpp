/*
 * Turns a song and a guitar setup into one list of timed strokes per sounding chord.
 * plan_catalog_strokes checks the meter, then walks its pieces; for each it builds the beats and
 * lets BarPass lay cells on them, with variations and fills drawn from the seed. Offsets are
 * counted from the bar's downbeat until push_stroke_in_fragment converts them to song ticks and
 * drops what falls outside the piece. Sorting and deduplication must come before the strokes are
 * cut up by chord, because that step uses a binary search and treats the first stroke found as the
 * chord's entry.
 */
#include "arranger/strum/catalog_strokes.hpp"

#include <algorithm>
#include <optional>

#include "arranger/strum/bar_fragments.hpp"
#include "arranger/strum/catalog_cells.hpp"
#include "arranger/strum/figures.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/no_chord.hpp"
#include "rhythm/humanize_hash.hpp"
#include "sequencer/written_meter.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

// The two salts must stay different, so that the variation draw and the fill draw do not hash the
// same input when they share a seed and a bar number.
constexpr std::uint64_t kVariationSalt = 0x23ab1928000000ULL;
constexpr std::uint64_t kFillSalt = 0x23ab1923000000ULL;

// Stops at UINT64_MAX instead of wrapping. A wrapped chord end would be a small number, and the
// chord would then look as if it ended before it began.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Everything that stays fixed over the bar walk.
struct Settings {
    rhythm::Feel feel;
    std::optional<std::uint8_t> mode;
    std::uint8_t mode_class = 0;
    // Metric interpretation with 3 folded to 0: 1 spreads the pattern over two bars, 2 plays it
    // twice in one, and other values leave it as written.
    std::uint8_t m = 0;
    bool pulse = false;
    float fill = 0.0f;
    // The mode predicates are all false when no mode is set. Modes 4 and up take their cells from
    // bar figures; modes 2 and 3 recolour existing strokes for a fill; lower modes and no mode get
    // one extra stroke instead.
    bool broad() const { return mode && *mode >= 4; }
    bool layered() const { return mode && *mode >= 2; }
    bool middle() const { return mode && (*mode == 2 || *mode == 3); }
    bool figured() const { return broad(); }
    bool odd() const { return mode && (*mode % 2 == 1); }
};

// Lengths and offsets are in ticks. The compound flag makes step_offset_in_beat place cells on
// thirds of the beat rather than on swung quarters.
struct Beat {
    std::uint64_t length = 0;
    std::uint64_t offset = 0;  // from the bar's downbeat
    bool compound = false;
};

// Beats of a bar without a chart pulse: one per unit below eighths, else the authored groups,
// else twos ending in a three, or threes for compound numerators.
std::vector<Beat> plain_beats(const sequencer::ClockPiece& piece) {
    std::vector<std::uint8_t> groups;
    if (piece.denominator < 8) {
        groups.assign(piece.numerator, 1);
    } else if (!piece.beat_groups.empty()) {
        groups.assign(piece.beat_groups.begin(), piece.beat_groups.end());
    } else if (piece.numerator < 6 || piece.numerator % 3 != 0) {
        // Twos are taken until exactly 3 is left, so 7 splits into 2, 2, 3 and 5 into 2, 3, while
        // an even count such as 4 gives only twos. The test for 3 comes first, otherwise an odd
        // numerator would end in a lone 1.
        for (int left = piece.numerator; left > 0;) {
            const int group = left == 3 ? 3 : std::min(left, 2);
            groups.push_back(static_cast<std::uint8_t>(group));
            left -= group;
        }
    } else {
        groups.assign(piece.numerator / 3, 3);
    }
    std::vector<Beat> beats;
    std::uint64_t offset = 0;
    for (std::uint8_t g : groups) {
        // With 240 ticks per eighth, a 7/8 bar gives lengths 480, 480, 720 at offsets 0, 480, 960,
        // and only the last beat is compound.
        const std::uint64_t length = g * piece.unit_ticks;
        beats.push_back({length, offset, piece.denominator >= 8 && g == 3});
        offset += length;
    }
    return beats;
}

// Beats come from the composed written meter, so they always cover a full bar starting at the
// downbeat. That is why a piece that starts mid-bar is refused.
std::expected<std::vector<Beat>, GuitarPlanError> pulse_beats(const sequencer::Song& song,
                                                             const GuitarSetup& setup,
                                                             const sequencer::ClockPiece& piece) {
    // A short piece is accepted only at the very end of the song, where push_stroke_in_fragment
    // cuts off the strokes beyond its end.
    const bool whole = piece.end_tick == song.length_ticks ||
                       piece.end_tick - piece.start_tick == piece.bar_ticks;
    if (piece.offset_ticks != 0 || !whole) {
        return std::unexpected(GuitarPlanError::song_model(
            "new chart-pulse source planning needs a downbeat start and complete internal bars; "
            "captured partial occurrences must use source composition"));
    }
    const auto pulse = setup.kind == kSetupTriplet ? sequencer::Pulse::Triplet
                                                   : sequencer::Pulse::EvenEighths;
    const auto meter = sequencer::compose_written_meter(piece.numerator, piece.denominator,
                                                        song.ticks_per_quarter, piece.beat_groups,
                                                        setup.pulse_revision, pulse);
    if (!meter) return std::unexpected(GuitarPlanError::song_model(meter.error().message));
    std::vector<Beat> beats;
    for (const auto& cell : meter->pieces) {
        support::require_invariant(cell.numerator > 0, "chart-pulse grid cell holds pulses");
        // Each meter piece is split evenly: 1440 ticks with numerator 3 give beats of 480. A
        // remainder from the division is left after the last beat, and the invariant above guards
        // against dividing by zero.
        const std::uint64_t length = (cell.end_tick - cell.start_tick) / cell.numerator;
        for (std::uint8_t i = 0; i < cell.numerator; ++i) {
            beats.push_back({length, cell.start_tick + i * length, false});
        }
    }
    return beats;
}

// Swaps 1 with 4 and 2 with 3, but also sends 5 to 3, so applying it twice does not restore every
// position: 5 becomes 3 and then 2.
std::uint8_t mirrored_position(std::uint8_t p) {
    switch (p) {
        case 1: return 4;
        case 2: return 3;
        case 3: return 2;
        case 4: return 1;
        case 5: return 3;
        default: return p;
    }
}

bool is_phrase_end(const sequencer::Song& song, std::uint64_t end_tick) {
    if (end_tick == song.length_ticks) return true;
    return std::any_of(song.sections.begin(), song.sections.end(),
                       [&](const sequencer::Section& s) { return s.end_tick == end_tick; });
}

// The strokes of one pass over one clock bar.
struct BarPass {
    const sequencer::Song& song;
    const GuitarSetup& setup;
    const Settings& settings;
    const sequencer::ClockPiece& piece;
    std::span<const Beat> beats;
    std::span<const StrokeCell> cells;
    // Beats counted before this piece, or 0 without a pulse. It lets the four-beat cell pattern
    // run on across barlines: after one bar of three beats, the next bar starts at pattern beat 3
    // and continues with 0 and 1.
    std::uint64_t carry = 0;
    bool phrase_end = false;

    // Here h is the bar number as the pattern counts it, and q is the pass within the clock bar.
    // The draws depend only on seed and h, so a repeated plan gives the same strokes.
    std::expected<void, GuitarPlanError> run(std::uint64_t h, std::uint8_t q,
                                             std::vector<CatalogStroke>& out) const {
        const std::uint64_t seed = setup.input.seed;
        std::optional<std::vector<StrokeCell>> bar_figure, fill_figure;
        if (settings.figured()) {
            bar_figure = bar_figure_cells_or_default(setup, h);
            fill_figure = bar_figure_cells(setup, h);
        }
        // One draw serves four bars, since h / 4 is the same for all of them. For a unit draw
        // below 1 the result is 0..7, and its three bits act separately: bit 0 delays offbeats in
        // the fourth bar, bit 1 exchanges positions 3 and 5, and bit 2 flips directions. A value
        // of 6 therefore exchanges and flips but does not delay.
        const auto v = static_cast<std::uint32_t>(8.0 * rhythm::seeded_unit(seed, h / 4, kVariationSalt));
        // Every fourth bar may fill, and so may the last bar of a phrase. When two passes share a
        // clock bar, the phrase ends with the second one, so the first is excluded unless it is
        // itself a fourth bar.
        const bool fill_due = h % 4 == 3 || (phrase_end && (settings.m != 2 || q == 1));
        const bool fill = settings.fill > 0.0f && fill_due &&
                          static_cast<double>(settings.fill) > rhythm::seeded_unit(seed, h, kFillSalt);
        const bool swap = h % 4 == 3 && v % 2 == 1;
        // Index of the first of the two closing beats. A bar with a single beat gives 0, so that
        // beat alone takes the fill.
        const std::size_t last_two = beats.size() >= 2 ? beats.size() - 2 : 0;
        for (std::size_t w = 0; w < beats.size(); ++w) {
            const Beat& beat = beats[w];
            const bool fill_beat = settings.broad() && fill && w >= last_two;
            std::span<const StrokeCell> source = cells;
            // Cells cover four beats, so a longer bar wraps around: the fifth beat of a 5/4 bar
            // without a pulse plays pattern beat 0 again.
            std::uint64_t cell_beat = (w + carry) % 4;
            if (fill_beat) {
                if (!fill_figure) throw support::InternalError("fill figure for a firing broad fill");
                source = *fill_figure;
                // A fill starts its figure from the beginning, so the two closing beats read
                // figure beats 0 and 1 regardless of carry.
                cell_beat = w - last_two;
            } else if (bar_figure) {
                source = *bar_figure;
            }
            for (const StrokeCell& cell : source) {
                if (cell.beat() != cell_beat) continue;
                // Variations touch optional cells only; required ones keep their timing, position
                // and direction in every bar.
                const bool optional = cell.required == 0;
                std::uint8_t s = cell.sixteenth();
                // Moves the stroke from halfway through the beat to three quarters through it,
                // before swing is applied.
                if (!settings.figured() && optional && s == 2 && swap) s = 3;
                const auto offset = step_offset_in_beat(beat.length, s, beat.compound, settings.feel);
                if (!offset) return std::unexpected(offset.error());
                std::uint8_t kind = cell.kind, position = cell.position;
                if (!settings.figured() && (v & 2) && optional && kind == style::kStrokeSingleString) {
                    if (position == 3) position = 5;
                    else if (position == 5) position = 3;
                }
                std::uint8_t late = 0;
                if (fill_beat) {
                    // In the broad modes every stroke of the fill figure is marked late, required
                    // or not, unlike the middle modes below.
                    late = 1;
                } else if (settings.middle() && fill && optional && w >= last_two) {
                    late = 1;
                    // Mode 2 fills by narrowing optional strokes to the upper pair, mode 3 by
                    // mirroring single strings. The mirror sees the exchanged position: with bit 1
                    // of v set, an authored 3 has become 5 and is mirrored back to 3.
                    if (*settings.mode == 2) kind = style::kStrokeUpperPair;
                    else if (kind == style::kStrokeSingleString) position = mirrored_position(position);
                }
                // Mapping comes last, since it must see the kind and position left by the
                // variation and fill steps.
                const auto mapped = map_cell_articulation(setup, kind, position);
                std::uint8_t direction = cell.direction;
                if (!settings.figured() && v >= 4 && optional) direction ^= 1;
                // The leading 0 is a placeholder tick, which push_stroke_in_fragment overwrites.
                push_stroke_in_fragment(
                    out, piece, interpret_bar_offset(piece, settings.m, q, beat.offset + *offset),
                    {0, mapped.kind, mapped.position, direction, cell.accent, cell.required, late});
            }
        }
        if (fill && !settings.layered()) {
            // Without a pulse the extra stroke falls at seven eighths of the bar: tick 1680 of
            // 1920.
            std::uint64_t offset = 7 * piece.bar_ticks / 8;
            if (settings.pulse) {
                if (beats.empty()) throw support::InternalError("validated nonempty player meter");
                const std::uint64_t last = beats.back().length;
                const auto within = step_offset_in_beat(last, 2, false, settings.feel);
                if (!within) return std::unexpected(within.error());
                // With a pulse it goes halfway through the last beat, swing included. For a
                // straight beat of 480 in a bar of 1920 this is 1920 - 480 + 240 = 1680, the same
                // place as above.
                offset = piece.bar_ticks - last + *within;
            }
            const std::uint8_t kind = settings.mode == std::uint8_t{1} ? style::kStrokeSingleString
                                                                       : style::kStrokeUpperPair;
            // This stroke skips map_cell_articulation, so the mode's kind has to be chosen right
            // here. It is optional and late, and loses to a required stroke when sorted on the
            // same tick.
            push_stroke_in_fragment(out, piece, interpret_bar_offset(piece, settings.m, q, offset),
                                    {0, kind, 5, 1, 0, 0, 1});
        }
        return {};
    }
};

}  // namespace

// Returns the clock only if it covers the whole song and can be walked within a fixed number of
// pieces, so the planner's own walk is bounded too.
std::expected<sequencer::MeterClock, GuitarPlanError> check_physical_meter(
    const sequencer::Song& song) {
    auto clock = sequencer::build_meter_clock(song.time_signature.numerator,
                                              song.time_signature.denominator,
                                              song.ticks_per_quarter, song.length_ticks,
                                              song.meter_points, 0);
    if (!clock) return std::unexpected(GuitarPlanError::song_model(clock.error().message));
    if (clock->length_ticks() < song.length_ticks) {
        return std::unexpected(GuitarPlanError::song_model(
            sequencer::invalid_range_error(0, song.length_ticks, clock->length_ticks()).message));
    }
    std::uint64_t count = 0;
    auto walk = sequencer::begin_clock_walk(*clock, 0, song.length_ticks);
    while (sequencer::next_clock_segment(walk)) {
        // Exactly kMaxPhysicalMeterFragments pieces still pass; the next one fails.
        if (++count > kMaxPhysicalMeterFragments) {
            return std::unexpected(GuitarPlanError::bounded_preparation("physical meter fragments"));
        }
    }
    return std::move(*clock);
}

std::expected<std::uint64_t, GuitarPlanError> step_offset_in_beat(std::uint64_t beat_ticks,
                                                                  std::uint8_t sixteenth,
                                                                  bool compound,
                                                                  const rhythm::Feel& feel) {
    // Integer division maps sixteenths 0, 1, 2, 3 to thirds 0, 0, 1, 2, so a beat of 720 gives 0,
    // 0, 240, 480. Sixteenths 0 and 1 land on the same tick, and the feel has no effect.
    if (compound) return beat_ticks * ((3 * sixteenth) / 4) / 3;
    // The straight offset is worked out first and then swung: sixteenth 3 of a beat of 480 goes in
    // as 360.
    const auto swung = rhythm::swing_offset_in_beat(feel, beat_ticks * sixteenth / 4, beat_ticks);
    if (!swung) return std::unexpected(GuitarPlanError::song_model(swung.error().message));
    return *swung;
}

BarOffset interpret_bar_offset(const sequencer::ClockPiece& piece, std::uint8_t metric_interpretation,
                               std::uint8_t pass, std::uint64_t pattern_offset) {
    const std::uint64_t bar = piece.bar_ticks;
    // The pattern is stretched to double length and each bar keeps its half: even bars the first,
    // odd bars the second. With a bar of 1920, offset 1200 stretches to 2400, which an even bar
    // drops and an odd bar plays at 480.
    if (metric_interpretation == 1) {
        const std::uint64_t e = piece.bar % 2 == 1 ? bar : 0;
        const std::uint64_t twice = 2 * pattern_offset;
        if (e <= twice && twice < e + bar) return {true, twice - e};
        return {false, 0};
    }
    if (metric_interpretation == 2) {
        // The two passes are laid end to end and halved, rounding up. With a bar of 1920, offset
        // 480 of pass 1 gives y = 2400 and lands at 1200.
        const std::uint64_t y = pattern_offset + pass * bar;
        return {true, y - y / 2};
    }
    return {true, pattern_offset};
}

void push_stroke_in_fragment(std::vector<CatalogStroke>& strokes, const sequencer::ClockPiece& piece,
                             BarOffset offset, CatalogStroke stroke) {
    // Checking against the piece's own offset first keeps the unsigned subtraction below from
    // wrapping. For a piece starting at tick 5000 with offset 480, a stroke at bar offset 720
    // lands on tick 5240.
    if (!offset.valid || offset.offset < piece.offset_ticks) return;
    const std::uint64_t tick = piece.start_tick + (offset.offset - piece.offset_ticks);
    if (tick >= piece.end_tick) return;
    stroke.tick = tick;
    strokes.push_back(stroke);
}

std::expected<std::vector<std::vector<CatalogStroke>>, GuitarPlanError> plan_catalog_strokes(
    const sequencer::Song& song, const GuitarSetup& setup) {
    auto clock = check_physical_meter(song);
    if (!clock) return std::unexpected(clock.error());
    // Silence is the only comping instruction handled, by leaving strokes out further down;
    // anything else is refused before work starts.
    for (const auto& instruction : song.playback_instructions) {
        if (instruction.part == sequencer::PlaybackPart::Comping &&
            sequencer::playback_kind_code(instruction.kind) != kSpanSilence) {
            return std::unexpected(GuitarPlanError::control(
                "guitar Hold/Shot/SuppressAttacks requires an explicit performed instruction adapter"));
        }
    }
    Settings settings;
    // The player's own feel wins over the style's groove, and a default Feel is used when neither
    // is given.
    settings.feel = setup.input.feel.value_or(setup.manifest.engine.groove_feel.value_or(rhythm::Feel{}));
    settings.mode = playing_mode_of(setup);
    settings.mode_class = settings.mode ? playing_mode_class(*settings.mode) : 0;
    settings.m = setup.metric_interpretation == 3 ? 0 : setup.metric_interpretation;
    settings.pulse = setup.kind != kSetupNoPulse;
    settings.fill = setup.input.fill;
    const auto cells = catalog_stroke_cells(setup);

    std::vector<CatalogStroke> strokes;
    std::uint64_t carry = 0;
    auto walk = sequencer::begin_clock_walk(*clock, 0, song.length_ticks);
    while (const auto piece = sequencer::next_clock_segment(walk)) {
        std::vector<Beat> beats;
        if (settings.pulse) {
            auto pulsed = pulse_beats(song, setup, *piece);
            if (!pulsed) return std::unexpected(pulsed.error());
            beats = std::move(*pulsed);
        } else {
            beats = plain_beats(*piece);
        }
        std::uint64_t bar_number = piece->bar;
        // Two clock bars that share one stretched pattern bar also share its number, and so the
        // same variation and fill draws. In the doubled case clock bar 4 holds pattern bars 8 and
        // 9, each with its own fill draw.
        if (settings.m == 1) bar_number /= 2;
        if (settings.m == 2) bar_number *= 2;
        const BarPass pass{song, setup, settings, *piece, beats, cells,
                           settings.pulse ? carry : 0,
                           settings.broad() && is_phrase_end(song, piece->end_tick)};
        for (std::uint8_t q = 0; q < (settings.m == 2 ? 2 : 1); ++q) {
            if (auto ok = pass.run(bar_number + q, q, strokes); !ok) return std::unexpected(ok.error());
        }
        carry += beats.size();
    }
    // On equal ticks a required stroke goes ahead of an optional one before dedup_attacks_by_tick
    // sees the list. The stable sort keeps equally required strokes in the order they were laid.
    std::stable_sort(strokes.begin(), strokes.end(), [](const CatalogStroke& a, const CatalogStroke& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.required > b.required;
    });
    dedup_attacks_by_tick(strokes);

    const auto rebuilt = sequencer::build_playback_instructions(song.playback_instructions, song.length_ticks);
    if (!rebuilt) return std::unexpected(GuitarPlanError::song_model(rebuilt.error().message));
    const auto spans = comping_spans(*rebuilt);
    // The unfolded metric_interpretation is passed here, so 3 still reaches the tempo ceiling even
    // though the pattern treats it as 0.
    const float ceiling = planning_tempo_ceiling(setup.metric_interpretation, setup.manifest.tempo.maximum_bpm);
    const HandTiming& hand = setup.input.hand;
    // Time an entry needs before its chord ends. A strum also has to cross five string gaps: a 60
    // ms gate with 8 ms per string needs 100 ms, while a single-string mode needs only the 60.
    const double window_ms = settings.odd() ? hand.minimum_gate_ms
                                            : hand.minimum_gate_ms + 5.0 * hand.sweep_ms_per_string;
    const std::uint64_t window = ms_to_ticks_at_ceiling(window_ms, ceiling, song.ticks_per_quarter);
    const std::uint8_t entry_kind = settings.odd() ? style::kStrokeSingleString : style::kStrokeAllStrings;

    std::vector<std::vector<CatalogStroke>> lists;
    for (const sequencer::Chord& chord : song.chords) {
        // Skipped chords leave no empty list behind, so the result lines up with the sounding
        // chords and not with song.chords.
        if (style::is_no_chord(chord)) continue;
        const std::uint64_t start = chord.start_tick;
        const std::uint64_t end = saturating_add(start, chord.length_ticks);
        auto first = std::lower_bound(strokes.begin(), strokes.end(), start,
                                      [](const CatalogStroke& s, std::uint64_t t) { return s.tick < t; });
        std::vector<CatalogStroke> list;
        for (auto it = first; it != strokes.end() && it->tick < end; ++it) {
            if (!find_span_at_tick(spans, it->tick)) list.push_back(*it);
        }
        // The first stroke becomes the chord's entry if it still leaves the window before the end.
        // With a chord at 0..480 and a window of 100, a stroke at 240 qualifies, but one at 400
        // does not, and an entry is then added at tick 0.
        if (!list.empty() && saturating_add(list.front().tick, window) <= end) {
            CatalogStroke& entry = list.front();
            if (settings.figured()) {
                // Figured modes keep the figure's own kind and position; the others force a full
                // entry at position 0.
                entry.late_flag = 0;
            } else {
                entry.kind = entry_kind;
                entry.position = 0;
            }
            entry.direction = 0;
            entry.accent = 1;
            entry.required = 1;
        } else if (!find_span_at_tick(spans, start)) {
            list.insert(list.begin(), CatalogStroke{start, entry_kind, 0, 0, 1, 1, 0});
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

}  // namespace arranger
