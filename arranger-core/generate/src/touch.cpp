/*
 * Reshapes finished bass and drum events to suit a chosen playing hand. Velocity, length,
 * technique, accent and articulation may change, but start ticks do not, and no event is added or
 * removed. Bass notes go through one of three rules that share a context of sorted kicks and song
 * spans. Drum hits go through hand_change and then, for featured drums, a push around chord
 * changes, which needs the events in ascending tick order. The two bass entry points differ in
 * where the release time comes from: a lookup given by the caller or fretboard placements.
 */
#include "arranger/accompaniment/generate/touch.hpp"

#include <algorithm>
#include <cmath>

#include "arranger/accompaniment/generate/plan_validation.hpp"
#include "catalog_composition/song_spans.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

using P = sequencer::DrumPiece;

// The stick hand turns plain snare hits into side-stick strokes.
constexpr std::uint8_t kSideStickArticulation = 4;

std::uint64_t saturate(double ticks) {
    // Written as a negation so that NaN also gives zero.
    if (!(ticks > 0)) return 0;
    // As a double this literal rounds to 2 to the 64th, the first value that does not fit, so the
    // cast below stays in range.
    if (ticks >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(ticks);
}

// The floor is 1, so a rule that softens a note cannot bring it down to zero.
int clamp_velocity(int v) { return std::clamp(v, 1, 127); }

// Holds the song by reference, so it must not outlive it.
struct BassTouchContext {
    const sequencer::Song& song;
    // Song tick that corresponds to event tick 0. Chords and sections are looked up at origin plus
    // event tick, while kicks and bass notes are compared directly.
    std::uint64_t origin;
    std::vector<std::uint64_t> kicks;  // relative ticks, ascending
    std::uint64_t window;
    detail::SongSpans spans;
};

void kick_rule(const BassTouchContext& c, BassEvent& e, int& v) {
    const std::uint64_t from = e.start_tick > c.window ? e.start_tick - c.window : 0;
    // Finds the earliest kick that is not too far before the note. If that one lies beyond the
    // window on the late side, so do all later ones, so a single test is enough.
    const auto kick = std::lower_bound(c.kicks.begin(), c.kicks.end(), from);
    const bool near = kick != c.kicks.end() &&
                      (*kick > e.start_tick ? *kick - e.start_tick : e.start_tick - *kick) <= c.window;
    if (near) {
        // Capping first stops the rise at 127: a velocity of 120 becomes 116 and then 127. A note
        // that meets a kick is also marked as required.
        v = std::min(v, 116) + 11;
        e.required = true;
    } else {
        // The floor of 13 leaves at least 1 after the subtraction. The note is also cut to three
        // fifths, so 480 ticks become 288.
        v = std::max(v, 13) - 12;
        e.length = std::max<std::uint64_t>(1, 3 * e.length / 5);
    }
}

void mute_rule(const sequencer::Song& song, BassEvent& e, int& v) {
    const std::uint64_t tpq = song.ticks_per_quarter;
    // With 2 ticks per quarter the length cap below would truncate to 0 and yield an empty note; 3
    // is the smallest value that gives 1.
    if (tpq < 3) throw support::InternalError("mute touch needs at least 3 ticks per quarter");
    if (e.technique != BassTechnique::Pick) e.technique = BassTechnique::PalmMute;
    // Three fifths of the length, capped at 0.4 of a quarter and at least 1 tick. At 480 ticks per
    // quarter the cap is 192, so a length of 480 gives 288 and then 192, while 240 gives 144.
    e.length = 3 * e.length < 5 ? 1
                                : std::min<std::uint64_t>(3 * e.length / 5,
                                                          static_cast<std::uint64_t>(0.4 * tpq));
    v += e.required ? 4 : -8;
}

// Lengthens a note towards the next one, which starts at n, leaving release ticks free for the
// hand to move.
void connect_rule(const BassTouchContext& c, BassEvent& e, std::uint64_t n, std::uint64_t release,
                  int& v) {
    const std::uint64_t s = e.start_tick;
    // Notes that start together are left alone. This also keeps g below from being zero or
    // wrapping.
    if (!(s < n)) return;
    const std::uint64_t absolute = c.origin + s;
    const sequencer::Chord* chord = c.spans.chords.holding(absolute);
    const sequencer::Section* section = c.spans.sections.holding(absolute);
    const std::uint64_t chord_end = chord ? detail::span_end(*chord) : c.song.length_ticks;
    const std::uint64_t section_end = section ? section->end_tick : c.song.length_ticks;
    const std::uint64_t next = c.origin + n;
    // The next note may start exactly where the chord or section ends, but not later. Where no
    // chord or section holds the note, the song end is the limit.
    if (next > chord_end || next > section_end) return;
    const std::uint64_t end = s + e.length;
    const std::uint64_t gap = n > end ? n - end : 0;
    // A gap longer than a quarter note is kept as a rest.
    if (gap > c.song.ticks_per_quarter) return;
    const std::uint64_t g = n - s;
    const std::uint64_t f = g > release ? g - release : 0;
    // Legato needs the note to fill nine tenths of the distance. With g 480 and release 30, f is
    // 450 against a threshold of 432, so it applies; with release 100, f is 380 and the technique
    // stays.
    if (e.technique != BassTechnique::Pick && f >= 9 * g / 10) e.technique = BassTechnique::Legato;
    // Never shortens a note. The 97 percent cap leaves a small gap even with no release time: for
    // g 480 the new length reaches at most 465.
    e.length = std::max(e.length, std::min(f, 97 * g / 100));
    v -= e.required ? 2 : 7;
}

template <class Release>
void apply_bass_rules(BassTouchContext& c, std::vector<BassEvent>& bass, std::uint8_t hand,
                      const Release& release) {
    // Hand values outside this range, such as the natural hand, leave the bass as it is.
    if (hand < kBassHandKick || hand > kBassHandConnect) return;
    for (std::size_t i = 0; i < bass.size(); ++i) {
        BassEvent& e = bass[i];
        // Events without a pitch and ghost notes keep their written touch.
        if (!e.pitch || e.role == NoteRole::GhostNote || e.technique == BassTechnique::Ghost)
            continue;
        int v = e.velocity;
        if (hand == kBassHandKick) {
            kick_rule(c, e, v);
        } else if (hand == kBassHandMute) {
            mute_rule(c.song, e, v);
        } else {
            // Connecting needs a pitched event directly after this one, so the last note and a
            // note before an unpitched event stay unchanged.
            if (i + 1 >= bass.size() || !bass[i + 1].pitch) continue;
            connect_rule(c, e, bass[i + 1].start_tick, release(i), v);
        }
        e.velocity = static_cast<std::uint8_t>(clamp_velocity(v));
    }
}

BassTouchContext bass_context(const sequencer::Song& song, std::uint64_t origin,
                              std::span<const DrumEvent> drums) {
    BassTouchContext c{song, origin, {}, touch_window_ticks(song), detail::SongSpans(song)};
    for (const DrumEvent& d : drums)
        if (d.piece == P::Kick) c.kicks.push_back(d.tick);
    // kick_rule searches this list by bisection, so it is sorted here and the drum events may come
    // in any order.
    std::sort(c.kicks.begin(), c.kicks.end());
    return c;
}

// Returns the velocity change and leaves adding and clamping to the caller; articulation, accent
// and ghost velocity are edited in place. The natural hand never gets here, so the last branch of
// each choice belongs to the remaining hand values.
int hand_change(std::uint8_t hand, DrumEvent& e) {
    const bool ghost = e.articulation == kGhostArticulation;
    switch (e.piece) {
        case P::Kick: return hand == kDrumHandGhosts ? 0 : hand == kDrumHandBackbeat ? 5 : -7;
        case P::Snare:
            if (hand == kDrumHandGhosts) {
                if (ghost) {
                    // Ghost strokes are pulled into a band instead of shifted: 60 becomes 44 and
                    // 10 becomes 24. The change is 0 so that the caller does not move them again.
                    e.velocity = std::clamp<std::uint8_t>(e.velocity, 24, 44);
                    return 0;
                }
                return e.fill ? 0 : 5;
            }
            // For the other hands, ghost strokes and fills keep their written touch.
            if (ghost || e.fill) return 0;
            if (hand == kDrumHandBackbeat) {
                e.accent = true;
                e.articulation = kAccentArticulation;
                return 15;
            }
            e.articulation = kSideStickArticulation;
            return -16;
        case P::ClosedHiHat:
        case P::OpenHiHat:
            if (hand == kDrumHandGhosts) return e.accent ? 0 : -8;
            return hand == kDrumHandBackbeat ? -10 : -13;
        case P::PedalHiHat: return 0;
        case P::Ride: return hand == kDrumHandGhosts ? 0 : hand == kDrumHandBackbeat ? -10 : -13;
        case P::Crash: return hand >= kDrumHandStick ? -13 : 0;
        default: return 0;
    }
}

void chord_change_push(const sequencer::Song& song, std::vector<DrumEvent>& drums) {
    const auto clock = sequencer::build_song_clock(song);
    // If the song's clock cannot be built, the drums are left without the push and no error is
    // reported.
    if (!clock) return;
    for (std::size_t i = 0; i + 1 < song.chords.size(); ++i) {
        const sequencer::Chord& a = song.chords[i];
        const sequencer::Chord& b = song.chords[i + 1];
        const std::uint64_t q = b.start_tick;
        const auto at = sequencer::locate_clock_position(*clock, q);
        // A chord change on a bar line gets no push; only changes inside a bar do.
        if (!at || at->offset_ticks == 0) continue;
        const std::uint64_t bar = at->bar_ticks;
        const std::uint64_t d = std::max<std::uint64_t>(1, bar / 8);
        const bool changes = a.kind != b.kind || a.root != b.root || a.bass != b.bass;
        // The first chord must end exactly where the second starts, both must be recognised and
        // have positive weight, and kind, root or bass must differ.
        if (detail::span_end(a) != q || a.kind == harmony::ChordKind::Unrecognised ||
            b.kind == harmony::ChordKind::Unrecognised || !changes || !(a.weight > 0) ||
            !(b.weight > 0))
            continue;
        // Scans from half a bar plus d before the change to d after it. With a bar of 1920, d is
        // 240; for a change at 2880 the scan covers 1680 to 3120, hits from 2640 on are pushed,
        // and earlier closed hats and rides are softened.
        for (std::size_t j = count_events_before(drums, q, bar, d);
             j < drums.size() && drums[j].tick <= q + d; ++j) {
            DrumEvent& e = drums[j];
            if (e.fill || e.velocity == 0 || e.articulation == kGhostArticulation ||
                e.articulation == kChokeArticulation)
                continue;
            const std::uint64_t distance = e.tick > q ? e.tick - q : q - e.tick;
            int v = e.velocity;
            if (distance <= d) {
                if (e.piece == P::Kick) v += 10;
                else if (e.piece == P::Snare || e.piece == P::ClosedHiHat ||
                         e.piece == P::OpenHiHat || e.piece == P::Ride)
                    v += 6;
                // Accents every hit near the change, even on pieces that get no velocity rise. The
                // accent also keeps a hat or ride from being softened by a later chord change
                // whose scan reaches back to it.
                e.accent = true;
            } else if ((e.piece == P::ClosedHiHat || e.piece == P::Ride) && !e.accent) {
                v -= 5;
            }
            e.velocity = static_cast<std::uint8_t>(clamp_velocity(v));
        }
    }
}

}  // namespace

// Converts 28 milliseconds to ticks at the song's tempo. At 480 ticks per quarter and tempo 120
// that is 26.88, rounded to 27.
std::uint64_t touch_window_ticks(const sequencer::Song& song) {
    return saturate(std::round(static_cast<double>(song.ticks_per_quarter) * song.tempo_bpm *
                               0.028 / 60.0));
}

std::uint64_t shift_time_ticks(const sequencer::Song& song, std::uint16_t shift_ms_per_fret,
                               const FretboardCandidate& a, const FretboardCandidate& b) {
    // A note that is not fretted takes no time to leave, whatever comes next.
    if (!a.fretted) return 0;
    const double frets = std::abs(static_cast<int>(a.fret) - static_cast<int>(b.fret));
    // Rounds up so the shift is not given too little time. At 480 ticks per quarter, tempo 120 and
    // 10 ms per fret, three frets take 28.8 ticks and give 29.
    return saturate(std::ceil(static_cast<double>(song.ticks_per_quarter) * song.tempo_bpm *
                              shift_ms_per_fret * frets / 60000.0));
}

// Bass and drum ticks both count from tick_origin. An empty lookup, or one with no answer for a
// note, means a release time of zero.
void apply_bass_touch_in_window(const sequencer::Song& song, std::uint64_t tick_origin,
                                std::vector<BassEvent>& bass, std::span<const DrumEvent> drums,
                                std::uint8_t hand, const BassReleaseLookup& release) {
    BassTouchContext c = bass_context(song, tick_origin, drums);
    apply_bass_rules(c, bass, hand, [&](std::size_t i) -> std::uint64_t {
        if (!release) return 0;
        const auto ticks = release(bass[i].source_label.value_or(""), i);
        return ticks.value_or(0);
    });
}

std::expected<void, GenerationError> apply_bass_touch_to_accompaniment(
    const sequencer::Song& song, Accompaniment& plan, const BassAdmission* admission) {
    // A locked bass or the natural hand returns at once, without validating the plan.
    if (plan.options.locks[kBassPart] || plan.options.bass_hand == kBassHandNatural) return {};
    BassTouchContext c = bass_context(song, 0, plan.drums);
    apply_bass_rules(c, plan.bass, plan.options.bass_hand, [&](std::size_t i) -> std::uint64_t {
        if (admission == nullptr) return 0;
        const auto& placements = admission->solution.placements;
        // A shift needs the placements of this note and the next, so a solution too short for both
        // gives zero. Placements are matched to bass events by index.
        if (placements.size() < i + 2) return 0;
        return shift_time_ticks(song, admission->limits.shift_ms_per_fret,
                                placements[i].candidate, placements[i + 1].candidate);
    });
    return validate_accompaniment(plan);
}

void apply_drum_touch(const sequencer::Song& song, const GenerationOptions& options,
                      std::vector<DrumEvent>& drums) {
    // The lock covers both steps, the hand touch and the chord change push.
    if (options.locks[kDrumsPart]) return;
    const std::uint8_t hand = options.drums_hand;
    if (hand != kDrumHandNatural) {
        for (DrumEvent& e : drums) {
            if (e.articulation == kChokeArticulation) continue;
            const int change = hand_change(hand, e);
            e.velocity = static_cast<std::uint8_t>(clamp_velocity(e.velocity + change));
        }
    }
    // Runs for the natural hand too. It comes after the hand touch, so it sees the accents and
    // articulations set there.
    if (options.drums_featured) chord_change_push(song, drums);
}

// Gives the index of the first event at or after q minus half a bar minus the window. The events
// must be in ascending tick order for the bisection to hold.
std::size_t count_events_before(std::span<const DrumEvent> drums, std::uint64_t q,
                                std::uint64_t bar, std::uint64_t window) {
    const std::uint64_t reach = bar / 2 + window;
    // Stops at zero near the start: with q 960, bar 1920 and window 240 the reach is 1200, so the
    // search begins at tick 0 instead of wrapping.
    const std::uint64_t from = q > reach ? q - reach : 0;
    const auto first = std::partition_point(drums.begin(), drums.end(),
                                            [&](const DrumEvent& e) { return e.tick < from; });
    return static_cast<std::size_t>(first - drums.begin());
}

}  // namespace arranger
