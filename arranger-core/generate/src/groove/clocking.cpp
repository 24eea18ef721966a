/*
 * Turns chord spans given in seconds into timed drum hits. For each chord, the span is converted
 * to beats, the whole bars touching it are walked on a fixed grid, and each grid step collects hit
 * specs from a pattern layer and a subdivision layer. A spec is then moved by the feel or by
 * swing, kept only if its moved start lies inside the span, and converted back to seconds. The
 * grid is anchored at beat zero rather than at the chord, so neighbouring chords continue one bar
 * pattern. Kind 9 takes a separate beat-by-beat route, and failures travel back as DrumError
 * values without a partial result.
 */
#include "arranger/groove/clocking.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "rhythm/beat_clock.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;
using Unexpected = std::unexpected<DrumError>;

constexpr std::uint8_t kNormal = 0;
constexpr std::uint8_t kGhost = 1;
constexpr std::uint8_t kAccent = 2;

// A row's position is its groove kind: groove_request_for copies the index into request.kind, and
// the switches below select patterns by that number. Moving a row therefore pairs its settings
// with another pattern.
constexpr std::array<GroovePreset, kGroovePresetCount> kPresets{{
    {"neutral", "Neutral Drums", std::nullopt, 0.76f, 0.0f, 0.0f, 1},
    {"rock_backbeat", "Rock Backbeat", 128.0f, 0.92f, 0.0f, 0.08f, 2},
    {"funk_ghost_pocket", "Funk Ghost Pocket", 104.0f, 0.88f, 0.06f, 0.38f, 4},
    {"jazz_ride_swing", "Jazz Ride Swing", 136.0f, 0.74f, 0.18f, 0.26f, 3},
    {"metal_double_kick", "Metal Double Kick", 160.0f, 1.05f, 0.0f, 0.0f, 4},
    {"pop_four_on_floor", "Pop Four-on-the-Floor", 118.0f, 0.84f, 0.0f, 0.04f, 4},
    {"post_rock_build", "Post-Rock Build", 92.0f, 0.78f, 0.0f, 0.12f, 2},
    {"punk_d_beat", "Punk D-Beat", 168.0f, 0.96f, 0.0f, 0.0f, 2},
    {"country_train", "Country Train", 112.0f, 0.82f, 0.0f, 0.72f, 2},
    {"jazz_swing", "Jazz Swing Combo", 136.0f, 0.84f, 0.0f, 0.46f, 2},
}};

DrumError timing_error() { return make_drum_error(DrumErrorKind::InvalidTiming); }
// Also returned by span_clock when bar numbers are too large to count, not only when the step
// count passes kGrooveStepBudget.
DrumError budget_error() {
    return make_drum_error(DrumErrorKind::InvalidInput, "groove exceeds its 1000000-step budget");
}

using Spec = GrooveSpec;

Spec plain(float level, P piece) { return {level, piece, kNormal, false}; }
Spec accented(float level, P piece) { return {level, piece, kAccent, true}; }
// The ghost articulation does more than label the hit: drop_layered_hits may remove it,
// emit_groove_hit scales it by density, and without a feel it swings along with the cymbals.
Spec ghost(float level, P piece) { return {level, piece, kGhost, false}; }

// At most five specs land on one step; a fixed list keeps the inner loop free of allocation.
struct Specs {
    std::array<Spec, 8> items{};
    std::size_t count = 0;
    // There is no bounds check, so a pattern must not add more than eight specs to one step.
    void add(Spec spec) { items[count++] = spec; }
};

bool on(std::uint64_t step, std::initializer_list<std::uint64_t> steps) {
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

// PedalHiHat is left out on purpose of the rule: it stays in the pattern layer and is not moved by
// swing.
bool timekeeping_cymbal(P piece) {
    return piece == P::ClosedHiHat || piece == P::OpenHiHat || piece == P::Ride;
}

// Adds the fixed pattern for one step of a four-beat cycle: 12 steps at three per beat for kind 3,
// 16 steps at four per beat otherwise. The caller restarts pattern_step at each bar, so a bar of
// five beats reaches steps 16 to 19, which wrap to 0 to 3. Kinds without a case add nothing.
void pattern_hits(std::uint8_t kind, std::uint64_t pattern_step, Specs& out) {
    const std::uint64_t s = kind == 3 ? pattern_step % 12 : pattern_step % 16;
    const bool even = s % 2 == 0;
    switch (kind) {
        case 0:
            out.add(plain(0.48f, P::ClosedHiHat));
            if (on(s, {0, 8})) out.add(accented(0.7f, P::Kick));
            if (on(s, {4, 12})) out.add(accented(0.66f, P::Snare));
            break;
        case 1:
            out.add(plain(0.62f, P::ClosedHiHat));
            if (on(s, {0, 8, 14})) out.add(accented(0.84f, P::Kick));
            if (on(s, {4, 12})) out.add(accented(0.82f, P::Snare));
            break;
        case 2:
            out.add(plain(even ? 0.52f : 0.36f, P::ClosedHiHat));
            if (on(s, {0, 6, 10})) out.add(accented(0.78f, P::Kick));
            if (on(s, {4, 12})) out.add(accented(0.76f, P::Snare));
            if (on(s, {3, 7, 11, 15})) out.add(ghost(0.38f, P::Snare));
            break;
        case 3:
            if (on(s, {0, 6})) out.add(plain(0.7f, P::Ride));
            // Together with the line above, this is the same ride figure and the same levels that
            // subdivision_hit produces for kind 3. The clocking path drops these and uses the
            // other, so change both together.
            if (on(s, {2, 3, 5, 8, 9, 11})) out.add(plain(0.5f, P::Ride));
            if (on(s, {0, 7})) out.add(plain(0.42f, P::Kick));
            if (on(s, {3, 9})) out.add(plain(0.48f, P::PedalHiHat));
            if (on(s, {4, 10})) out.add(ghost(0.34f, P::Snare));
            break;
        case 4:
            out.add(plain(even ? 0.82f : 0.66f, P::Kick));
            if (even) out.add(plain(0.55f, P::ClosedHiHat));
            if (on(s, {4, 12})) out.add(accented(0.9f, P::Snare));
            break;
        case 5:
            if (even) out.add(plain(0.48f, P::ClosedHiHat));
            if (on(s, {0, 4, 8, 12})) out.add(accented(0.78f, P::Kick));
            if (on(s, {4, 12})) out.add(accented(0.72f, P::Snare));
            break;
        case 7:
            if (even) out.add(plain(0.68f, P::ClosedHiHat));
            if (on(s, {0, 6, 10})) out.add(accented(0.9f, P::Kick));
            if (on(s, {4, 12})) out.add(accented(0.92f, P::Snare));
            break;
        case 8:
            if (on(s, {0, 8})) out.add(accented(0.74f, P::Kick));
            // These ghosts all sit on even steps, which is why drop_layered_hits lets kind 8 keep
            // them with only two subdivisions.
            if (on(s, {0, 2, 6, 8, 10, 14})) out.add(ghost(0.48f, P::Snare));
            if (on(s, {4, 12})) {
                out.add(accented(0.82f, P::Snare));
                out.add(plain(0.4f, P::PedalHiHat));
            }
            break;
        default: break;
    }
}

// x is the progress through the section. The level rises from 0.46 at x = 0 to 0.64 at x = 1, and
// the hat opens past 0.55, or at once in section kinds 3 and 4.
Spec post_rock_hat(double x, std::uint8_t section_kind) {
    const bool open = x > 0.55 || section_kind == 3 || section_kind == 4;
    return plain(static_cast<float>(0.46 + 0.18 * x), open ? P::OpenHiHat : P::ClosedHiHat);
}

// Kind 6 has its own function because its levels and pieces depend on x. The kick, for example,
// has level 0.68 at x = 0.5, and the toms join only after 0.55. The step must already be reduced
// to 0..15, since it is compared directly.
void post_rock_build_hits(std::uint64_t step, double x, std::uint8_t section_kind, Specs& out) {
    if (step % 2 == 0) out.add(post_rock_hat(x, section_kind));
    if (on(step, {0, 8})) out.add(plain(static_cast<float>(0.58 + 0.2 * x), P::Kick));
    if (on(step, {4, 12})) out.add(accented(static_cast<float>(0.6 + 0.2 * x), P::Snare));
    if (x > 0.55) {
        const auto tom = static_cast<float>(0.5 + 0.16 * x);
        if (on(step, {6, 10})) out.add(plain(tom, P::MidTom));
        if (step == 14) out.add(plain(tom, P::LowTom));
    }
}

// Timekeeping cymbals belong to the subdivision layer; ghosts need enough subdivisions.
void drop_layered_hits(Specs& specs, std::uint8_t kind, std::uint64_t s, std::uint64_t a) {
    // Ghosts can sit on odd pattern steps, so they need at least a subdivisions. With s = 2 and a
    // = 4, kind 2 loses its ghosts while kind 8 keeps them.
    const bool drop_ghosts = s < a && !(kind == 8 && s >= 2);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < specs.count; ++i) {
        const Spec& spec = specs.items[i];
        if (timekeeping_cymbal(spec.piece)) continue;
        if (drop_ghosts && spec.articulation == kGhost) continue;
        // Compacts in place; kept never runs ahead of i, so no unread spec is overwritten.
        specs.items[kept++] = spec;
    }
    specs.count = kept;
}

// Adds the timekeeping cymbal for one subdivision. i counts subdivisions from the start of the bar
// and selects strong or weak ones, while kind 3 ignores it and works from pattern_step. Kind 8 has
// no cymbal layer and falls to the default.
void subdivision_hit(std::uint8_t kind, std::uint64_t i, std::uint64_t pattern_step, double x,
                     std::uint8_t section_kind, Specs& out) {
    switch (kind) {
        case 0:
        case 5: out.add(plain(0.48f, P::ClosedHiHat)); break;
        case 1: out.add(plain(0.62f, P::ClosedHiHat)); break;
        case 2: out.add(plain(i % 2 == 0 ? 0.52f : 0.36f, P::ClosedHiHat)); break;
        case 3:
            if (pattern_step % 3 != 1)
                out.add(plain(pattern_step % 6 == 0 ? 0.7f : 0.5f, P::Ride));
            break;
        case 4:
            if (i % 2 == 0) out.add(plain(0.55f, P::ClosedHiHat));
            break;
        case 6: out.add(post_rock_hat(x, section_kind)); break;
        case 7: out.add(plain(0.68f, P::ClosedHiHat)); break;
        default: break;
    }
}

// The ratio matters only for a swing feel; other feel kinds pass whatever the field holds.
bool ratio_ok(const std::optional<rhythm::Feel>& feel) {
    return !feel || feel->kind != rhythm::FeelKind::Swing ||
           (std::isfinite(feel->ratio) && feel->ratio >= 1.0f && feel->ratio <= 3.0f);
}

// The meter the request clocks in: beat length Z (quarters), beats per bar B' and bar length L.
struct GrooveMeter {
    sequencer::TimeSignature signature;
    double beat = 1.0;
    std::uint64_t beats_per_bar = 4;
    double bar = 4.0;
    bool compound = false;
};

// The unit must be a power of two up to 32. Signatures such as 6/8 count in groups of three: 12 /
// 8 gives a beat of 1.5 quarters, two beats and a bar of 3 quarters. 3/8 fails the b > 5 test, so
// it keeps three beats of 0.5 quarters.
std::expected<GrooveMeter, DrumError> groove_meter(const GrooveRequest& request) {
    const std::uint8_t b = request.beats_per_bar;
    const std::uint8_t u = request.beat_unit;
    if (u < 1 || u > 32 || !std::has_single_bit(u) || b < 1 || b > 32)
        return Unexpected(timing_error());
    GrooveMeter meter;
    meter.signature = {b, u};
    meter.compound = b % 3 == 0 && b > 5 && u > 7;
    meter.beat = (meter.compound ? 12.0 : 4.0) / u;
    meter.beats_per_bar = meter.compound ? b / 3u : b;
    meter.bar = static_cast<double>(meter.beats_per_bar) * meter.beat;
    return meter;
}

// Everything one chord span is timed against: the clock, the span [R, Q] and the section in beats.
struct SpanClock {
    rhythm::BeatClock clock;
    GrooveMeter meter;
    float start = 0.0f;  // R, seconds
    double first = 0.0;  // beat(R)
    double last = 0.0;   // beat(Q)
    std::int64_t first_bar = 0;
    // Together with first_bar = 0 this describes an empty range, for which bar_count returns zero.
    std::int64_t last_bar = -1;

    std::uint64_t bar_count() const {
        return last_bar < first_bar ? 0 : static_cast<std::uint64_t>(last_bar - first_bar) + 1;
    }
    // Both ends are shifted by the same tolerance, so a hit on a boundary shared by two chords
    // belongs to the later one only. At boundary beat 4, a start of 3.9999999 is refused by the
    // chord ending there and accepted by the chord beginning there.
    bool inside(double beat) const { return beat >= first - 1e-6 && beat < last - 1e-6; }
};

// Builds the clock and the range of bars to walk. A requested tempo is clamped to 20..320, but
// default_tempo is passed on as given and new_beat_clock decides whether it is usable.
std::expected<SpanClock, DrumError> span_clock(const TimedChord& chord, const GrooveRequest& request,
                                               float default_tempo) {
    if (!ratio_ok(request.feel) || !std::isfinite(chord.start_seconds) ||
        !std::isfinite(chord.end_seconds))
        return Unexpected(timing_error());
    // Reversed or empty chords still get a span of 0.01 seconds: start 5 and end 3 give r = 3 and
    // q = 3.01.
    const float r = std::min(chord.start_seconds, chord.end_seconds);
    const float q = std::max(r + 0.01f, chord.end_seconds);
    const float tempo = request.tempo ? std::clamp(*request.tempo, 20.0f, 320.0f) : default_tempo;
    auto clock = rhythm::new_beat_clock(rhythm::ConstantTempo{tempo, 0.0f});
    if (!clock) return Unexpected(timing_error());
    auto meter = groove_meter(request);
    if (!meter) return Unexpected(meter.error());
    auto first = rhythm::seconds_to_beats(*clock, r);
    auto last = rhythm::seconds_to_beats(*clock, q);
    if (!first || !last) return Unexpected(timing_error());
    SpanClock span{*clock, *meter, r, *first, *last, 0, -1};
    const double first_bar = std::floor(*first / meter->bar);
    // The small subtraction keeps a span that ends exactly on a bar line from claiming the next
    // bar: ending at beat 8 with 4-beat bars gives bar 1, not 2.
    const double last_bar = std::floor((*last - 1e-9) / meter->bar);
    // Written as a negated test so that NaN also fails. The limit keeps the casts to int64 and the
    // subtraction in bar_count in range.
    if (!(std::abs(first_bar) < 1e15 && std::abs(last_bar) < 1e15)) return Unexpected(budget_error());
    span.first_bar = static_cast<std::int64_t>(first_bar);
    span.last_bar = static_cast<std::int64_t>(last_bar);
    return span;
}

std::expected<double, DrumError> feel_beat(const rhythm::Feel& feel, double beat,
                                           sequencer::TimeSignature meter, bool inverse) {
    auto moved = rhythm::apply_feel_to_beat(feel, beat, meter, inverse);
    if (!moved) return Unexpected(timing_error());
    return *moved;
}

// The request's feel on a position; the jazz ride's triplet grid is first taken back to straight
// time so that its 2/3 lands where the feel puts the off-beat.
std::expected<double, DrumError> apply_request_feel(const GrooveRequest& request, double beat,
                                                    sequencer::TimeSignature meter) {
    if (!request.feel) return beat;
    // Only kind 3 is written in thirds of a beat; other patterns go straight into the feel.
    if (request.kind == 3) {
        auto straight = feel_beat({rhythm::FeelKind::Triplet, 2.0f}, beat, meter, true);
        if (!straight) return straight;
        beat = *straight;
    }
    return feel_beat(*request.feel, beat, meter, false);
}

// Times one spec from its start and end beats and appends the hit.
std::expected<void, DrumError> emit_groove_hit(const SpanClock& span, const GrooveRequest& request,
                                               const Spec& spec, double start_beat,
                                               double end_beat, std::vector<GrooveHit>& out) {
    auto start = rhythm::beats_to_seconds(span.clock, start_beat);
    auto end = rhythm::beats_to_seconds(span.clock, end_beat);
    if (!start || !end) return Unexpected(timing_error());
    double level = static_cast<double>(spec.level) * request.level;
    // Density turns ghosts down but never removes them, because the factor is at least 0.1. A spec
    // of 0.38 with level 0.88 and density 0.38 ends up near 0.127.
    if (spec.articulation == kGhost) level *= std::clamp(request.density, 0.1f, 0.85f);
    // The end is forced at least 0.001 seconds past the start, so no hit has zero or negative
    // length.
    out.push_back(GrooveHit{*start, std::max(*start + 0.001f, *end),
                            static_cast<float>(std::clamp(level, 0.0, 1.0)), spec.accent,
                            spec.articulation, spec.piece});
    return {};
}

using PieceSet = std::array<bool, sequencer::kDrumPieceCount>;

// Builds a lookup table for the inner loops. Repeated pieces are harmless, and each piece value
// must be below kDrumPieceCount because it is used as an index.
PieceSet piece_set(const GrooveRequest& request) {
    PieceSet set{};
    for (P piece : request.pieces) set[static_cast<std::size_t>(piece)] = true;
    return set;
}

// Hits at exactly the same time are ordered by piece, and the stable sort keeps insertion order
// when both match, so equal input gives equal output.
void order_groove_hits(std::vector<GrooveHit>& hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const GrooveHit& a, const GrooveHit& b) {
        if (a.start_seconds != b.start_seconds) return a.start_seconds < b.start_seconds;
        return a.piece < b.piece;
    });
}

// Clocks kind 9 beat by beat, with comping that changes over a four-bar cycle instead of a step
// table. Positions are planned in straight time and then moved by the feel, which defaults to a
// swing of ratio 2. Unlike the grid route, it checks level and density first and adds no crash.
std::expected<std::vector<GrooveHit>, DrumError> clock_jazz_swing(const TimedChord& chord,
                                                                  const GrooveRequest& request) {
    if (!std::isfinite(request.level) || request.level < 0.0f || request.level > 1.25f)
        return Unexpected(make_drum_error(DrumErrorKind::InvalidInput,
                                          "groove level must be finite and in 0..=1.25"));
    if (!std::isfinite(request.density) || request.density < 0.0f || request.density > 1.0f)
        return Unexpected(make_drum_error(DrumErrorKind::InvalidInput,
                                          "groove density must be finite and in 0..=1"));
    auto span = span_clock(chord, request, 136.0f);
    if (!span) return Unexpected(span.error());
    const GrooveMeter& m = span->meter;
    // Eight is the capacity of planned, hence an upper bound on hits per beat. The product is
    // formed in double so that a huge bar count cannot wrap.
    if (static_cast<double>(span->bar_count()) * static_cast<double>(m.beats_per_bar) * 8.0 >
        kGrooveStepBudget)
        return Unexpected(budget_error());
    const rhythm::Feel feel = request.feel.value_or(rhythm::Feel{rhythm::FeelKind::Swing, 2.0f});
    // The off-beat before any feel is applied: half of a simple beat, or the last third of a
    // compound one, which for a 1.5-quarter beat is 1.0 quarter in.
    const double skip = (m.compound ? 2.0 / 3.0 : 0.5) * m.beat;
    const unsigned s = std::clamp<unsigned>(request.subdivisions, 1, 16);
    const std::uint64_t beats = m.beats_per_bar;
    const PieceSet pieces = piece_set(request);

    std::vector<GrooveHit> hits;
    for (std::int64_t k = span->first_bar; k <= span->last_bar; ++k) {
        // Bars before beat zero have negative k, and % keeps the sign, so 4 is added before the
        // second modulo: k = -1 gives 3, the last bar of the cycle.
        const std::uint64_t r = static_cast<std::uint64_t>(((k % 4) + 4) % 4);
        for (std::uint64_t i = 0; i < beats; ++i) {
            const double beat = static_cast<double>(k) * m.bar + static_cast<double>(i) * m.beat;
            struct Planned {
                Spec spec;
                double at;
            };
            std::array<Planned, 8> planned{};
            std::size_t count = 0;
            auto plan = [&](Spec spec, double at) { planned[count++] = {spec, at}; };
            const bool odd = i % 2 == 1;
            plan(plain(odd ? 0.75f : 0.67f, P::Ride), beat);
            if (odd && s > 1) {
                plan(plain(0.43f, P::Ride), beat + skip);
                plan(plain(0.56f, P::PedalHiHat), beat);
            }
            plan(plain(i == 0 ? 0.24f : 0.19f, P::Kick), beat);
            if (s < 2) {
                if (r == 3 && i == beats - 1) plan(plain(0.37f, P::Snare), beat + skip);
            } else {
                // The off-beat snare moves one beat later in each bar of the cycle. With four
                // beats it falls on i = 1, 2, 3 and then 0.
                if (i == (r + 1) % beats) plan(plain(0.45f, P::Snare), beat + skip);
                if (r == 2 && i == 0) plan(plain(0.39f, P::Snare), beat);
                // Inside this branch the first test means three or more subdivisions. Requiring
                // two beats keeps the ghost apart from the snare above: with a single beat, both
                // remainders would be 0 and the two would coincide.
                if (request.subdivisions != 2 && beats >= 2 && i == (r + 2) % beats)
                    plan(ghost(0.56f, P::Snare), beat + skip);
            }
            for (std::size_t n = 0; n < count; ++n) {
                const Planned& p = planned[n];
                if (!pieces[static_cast<std::size_t>(p.spec.piece)]) continue;
                auto start = feel_beat(feel, p.at, m.signature, false);
                if (!start) return Unexpected(start.error());
                // Tested after the feel has moved the hit, since the move can carry it across the
                // chord boundary.
                if (!span->inside(*start)) continue;
                if (auto ok = emit_groove_hit(*span, request, p.spec, *start, *start + 0.1, hits); !ok)
                    return Unexpected(ok.error());
            }
        }
    }
    order_groove_hits(hits);
    return hits;
}

}  // namespace

std::span<const GroovePreset> groove_presets() { return kPresets; }

// Returns the raw pattern, including the cymbals and ghosts that clock_chord_span may drop. Kind 6
// gives an empty list because its hits need the section progress, and kind 9 because it has no
// step pattern.
std::vector<GrooveSpec> groove_pattern_hits(std::uint8_t kind, std::uint64_t pattern_step) {
    Specs specs;
    if (kind != 6) pattern_hits(kind, pattern_step, specs);
    return {specs.items.begin(), specs.items.begin() + static_cast<std::ptrdiff_t>(specs.count)};
}

std::uint8_t groove_section_kind(std::uint8_t section_role) {
    // Roles 2 and 3 share kind 2, so later roles move down by one: role 4 becomes 3 and role 5
    // becomes 4, the two kinds that open the hat in post_rock_hat. Roles above 10 are treated as
    // 10.
    static constexpr std::array<std::uint8_t, 11> kKinds{0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9};
    return kKinds[std::min<std::size_t>(section_role, 10)];
}

std::vector<TimelineSection> section_timeline(const sequencer::Song& song,
                                              const ChordMeasures& measures) {
    // Assumes one tempo for the whole song, and both divisors must be non-zero. At 480 ticks per
    // quarter and 120 bpm, tick 960 is two quarters, or 1.0 second.
    auto seconds = [&](std::uint64_t tick) {
        return static_cast<float>(static_cast<double>(tick) /
                                  static_cast<double>(song.ticks_per_quarter) * 60.0 /
                                  static_cast<double>(song.tempo_bpm));
    };
    std::vector<TimelineSection> timeline;
    timeline.reserve(measures.groups.size());
    for (const auto& [index, chords] : measures.groups) {
        const sequencer::Section& section = song.sections.at(index);
        timeline.push_back(TimelineSection{section.label, chords, seconds(section.start_tick),
                                           seconds(section.end_tick),
                                           groove_section_kind(section.section_class)});
    }
    return timeline;
}

GrooveRequest groove_request_for(std::uint8_t drum_groove) {
    GrooveRequest request;
    const auto pieces = sequencer::all_drum_pieces();
    request.pieces.assign(pieces.begin(), pieces.end());
    if (drum_groove >= kPresets.size()) return request;  // the neutral fallback, no tempo
    const GroovePreset& preset = kPresets[drum_groove];
    if (preset.tempo && std::isfinite(*preset.tempo) && *preset.tempo > 0.0f)
        request.tempo = std::clamp(*preset.tempo, 20.0f, 320.0f);
    // The other kinds leave the feel as it was and rely on the swing amount instead.
    if (drum_groove == 9) request.feel = rhythm::Feel{rhythm::FeelKind::Swing, 2.0f};
    request.swing = std::clamp(preset.swing, 0.0f, 0.45f);
    request.subdivisions = std::clamp<std::uint8_t>(preset.subdivisions, 1, 16);
    request.level = preset.level;
    request.density = preset.density;
    request.crash_opens_sections = drum_groove != 9;
    request.kind = drum_groove;
    return request;
}

// Merges two layers on one grid: a pattern steps per beat and u cymbal subdivisions per beat, on o
// steps where o is their least common multiple. section_start and section_end only set the
// progress x, while the chord alone decides which hits are kept.
std::expected<std::vector<GrooveHit>, DrumError> clock_chord_span(
    const TimedChord& chord, const GrooveRequest& request, std::string_view,
    float section_start, float section_end, std::uint8_t section_kind, bool first_chord) {
    if (request.kind == 9) return clock_jazz_swing(chord, request);
    auto span = span_clock(chord, request, 0.0f);
    if (!span) return Unexpected(span.error());
    const GrooveMeter& m = span->meter;
    const std::uint8_t kind = request.kind;
    const std::uint64_t a = kind == 3 ? 3 : 4;
    const std::uint64_t s = std::clamp<std::uint8_t>(request.subdivisions, 1, 16);
    const double f = kind == 5 || kind == 6 ? 0.5 : 1.0;
    // Subdivisions are counted per quarter, so they are scaled by the beat length: s = 2 on a
    // 1.5-quarter beat gives 3. Kinds 5 and 6 halve the count, so s = 4 on a quarter beat gives 2.
    const auto u = static_cast<std::uint64_t>(
        std::clamp<double>(std::round(m.beat * static_cast<double>(s) * f), 1.0, 64.0));
    // With a = 4 and u = 3 the grid has 12 steps per beat: the pattern uses every third step and
    // the cymbals every fourth, without rounding.
    const std::uint64_t o = std::lcm(a, u);
    const double od = static_cast<double>(o);
    // Whole bars are walked even for a short chord, so the bar count is checked as well as the
    // span's own length.
    if (od * (span->last - span->first) / m.beat > kGrooveStepBudget ||
        static_cast<double>(span->bar_count()) * static_cast<double>(m.beats_per_bar) * od >
            kGrooveStepBudget)
        return Unexpected(budget_error());

    auto section_first = rhythm::seconds_to_beats(span->clock, section_start);
    auto section_last = rhythm::seconds_to_beats(span->clock, section_end);
    if (!section_first || !section_last) return Unexpected(timing_error());
    // Section length in pattern steps, at least 1 so that the division for x is defined. A 16-beat
    // section with a = 4 gives 64, so beat 8 has x = 32 / 64 = 0.5.
    const double total = std::max(
        1.0, std::round(static_cast<double>(a) * (*section_last - *section_first) / m.beat));
    const double w = static_cast<double>(request.swing) / static_cast<double>(s);
    const double length = m.beat / static_cast<double>(a) * 0.45;
    // Length used before a feel is applied: at most 80 percent of a subdivision, so dense cymbals
    // stay short. With a one-quarter beat and a = 4, u = 4 gives 0.1125 and u = 16 gives 0.05.
    const double felt_length = std::min(0.8 * m.beat / static_cast<double>(u), length);
    const PieceSet pieces = piece_set(request);

    std::vector<GrooveHit> hits;
    for (std::int64_t k = span->first_bar; k <= span->last_bar; ++k) {
        for (std::uint64_t step = 0; step < m.beats_per_bar * o; ++step) {
            const double p = static_cast<double>(k) * m.bar + static_cast<double>(step) * m.beat / od;
            const std::uint64_t pattern_step = a * step / o;
            const double elapsed = std::round(static_cast<double>(a) *
                                              std::max(p - *section_first, 0.0) / m.beat);
            const double x = elapsed / total;
            const bool on_subdivision = step % (o / u) == 0;
            Specs specs;
            if (step % (o / a) == 0) {
                if (kind == 6)
                    post_rock_build_hits(pattern_step % 16, x, section_kind, specs);
                else
                    pattern_hits(kind, pattern_step, specs);
                // Must run before subdivision_hit, otherwise the cymbals that call adds would be
                // removed too.
                drop_layered_hits(specs, kind, s, a);
                // Kind 3 selects its ride by pattern_step, so it is asked on every pattern step
                // and never between them.
                if (kind == 3 || on_subdivision)
                    subdivision_hit(kind, step / (o / u), pattern_step, x, section_kind, specs);
            } else if (kind != 3 && on_subdivision) {
                subdivision_hit(kind, step / (o / u), pattern_step, x, section_kind, specs);
            }
            if (specs.count == 0) continue;
            // Odd subdivisions are delayed by w: with s = 2, position 0.5 rounds to 1 and moves,
            // while 1.0 rounds to 2 and stays. Comparing with != 0 also covers negative positions,
            // where the remainder is -1.
            const double swung =
                std::llround(p * static_cast<double>(s)) % 2 != 0 ? p + w : p;
            for (std::size_t n = 0; n < specs.count; ++n) {
                const Spec& spec = specs.items[n];
                if (!pieces[static_cast<std::size_t>(spec.piece)]) continue;
                double start = 0.0;
                double end = 0.0;
                // A feel replaces swing entirely and moves every piece. Start and end are both
                // mapped, so the length follows the feel.
                if (request.feel) {
                    auto felt = apply_request_feel(request, p, m.signature);
                    auto felt_end = apply_request_feel(request, p + felt_length, m.signature);
                    if (!felt || !felt_end) return Unexpected(timing_error());
                    start = *felt;
                    end = *felt_end;
                } else {
                    // Without a feel only timekeeping cymbals and ghosts swing; other hits stay on
                    // the grid. Kind 3 is already written in triplets, so swinging it would shift
                    // it twice.
                    const bool straight = kind == 3 || (!timekeeping_cymbal(spec.piece) &&
                                                        spec.articulation != kGhost);
                    start = straight ? p : swung;
                    end = start + length;
                }
                if (!span->inside(start)) continue;
                if (auto ok = emit_groove_hit(*span, request, spec, start, end, hits); !ok)
                    return Unexpected(ok.error());
            }
        }
    }
    // The crash is placed at the chord's real start, not on a grid step, so a section that opens
    // between steps still gets it.
    if (first_chord && request.crash_opens_sections && pieces[static_cast<std::size_t>(P::Crash)]) {
        auto end = rhythm::beats_to_seconds(span->clock, span->first + 0.1625);
        if (!end) return Unexpected(timing_error());
        hits.push_back(GrooveHit{span->start, std::max(span->start + 0.01f, *end),
                                 static_cast<float>(std::clamp(0.86 * request.level, 0.0, 1.0)),
                                 true, kAccent, P::Crash});
    }
    order_groove_hits(hits);
    return hits;
}

// Clocks each chord separately and stops at the first error, discarding hits gathered so far. Only
// the first chord of a section may open with a crash.
std::expected<GrooveResult, DrumError> generate_groove(std::span<const TimelineSection> timeline,
                                                       std::span<const TimedChord> rest,
                                                       const GrooveRequest& request) {
    GrooveResult result;
    auto gather = [&](const TimedChord& chord, std::string_view label, float start, float end,
                      std::uint8_t kind, bool first) -> std::expected<void, DrumError> {
        auto hits = clock_chord_span(chord, request, label, start, end, kind, first);
        if (!hits) return Unexpected(hits.error());
        result.hits.insert(result.hits.end(), hits->begin(), hits->end());
        return {};
    };
    for (const TimelineSection& section : timeline)
        for (std::size_t i = 0; i < section.chords.size(); ++i)
            if (auto ok = gather(section.chords[i], section.label, section.start_seconds,
                                 section.end_seconds, section.kind, i == 0);
                !ok)
                return Unexpected(ok.error());
    if (!rest.empty()) {
        // Chords outside the sections are treated as one section from their earliest start to
        // their latest end. They get kind 10, a value groove_section_kind never returns, and no
        // crash.
        float start = rest.front().start_seconds;
        float end = rest.front().end_seconds;
        for (const TimedChord& chord : rest) {
            start = std::min(start, chord.start_seconds);
            end = std::max(end, chord.end_seconds);
        }
        for (const TimedChord& chord : rest)
            if (auto ok = gather(chord, {}, start, end, 10, false); !ok) return Unexpected(ok.error());
    }
    // Each chord's hits are already sorted, but chords may overlap or arrive out of time order, so
    // the joined list is sorted again.
    order_groove_hits(result.hits);
    if (result.hits.empty()) result.warnings.emplace_back("drum part contains no hits");
    return result;
}

}  // namespace arranger
