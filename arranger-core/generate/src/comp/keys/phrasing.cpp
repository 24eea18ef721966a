// Keyboard phrasing: onsets per bar segment, the four patterns' strike rules, and the touch,
// push and humanize shaping of every struck note.
#include "arranger/comp/keys/phrasing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "rhythm/feel.hpp"
#include "rhythm/humanize_hash.hpp"
#include "sequencer/meter_clock.hpp"

namespace arranger {
namespace {

// The numbers must match the raw values in KeyboardSettings::touch, which are cast straight to
// this type.
enum class Touch : std::uint8_t { Soft = 0, Natural = 1, Bounce = 2, Roll = 3 };
// Which keys of the grip sound: the full grip, its two highest keys, or one key picked by the
// strike's variant.
enum class Mode : std::uint8_t { Whole = 0, TopTwo = 1, Single = 2 };

constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ULL;
// Gate of pattern 3's stabs: at most two fifths of a quarter note.
constexpr std::uint64_t kStabQuarterFifths = 2;

// Halves away from zero, as std::round does.
double nearest(double x) { return std::round(x); }

// Truncates towards zero. The negated test also sends NaN to 0, and large values saturate because
// casting a double outside the integer's range is undefined.
std::uint64_t to_ticks(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// Everything a section's settings and clock fix before the first chord.
struct Shape {
    const KeyboardSettings* settings = nullptr;
    std::uint64_t tpq = 0;
    double tpms = 0.0;  // ticks per millisecond
    // Smallest gap between two strikes of one chord: 50 ms in ticks, rounded up.
    std::uint64_t min_spacing = 0;
    std::int64_t base_velocity = 0;
    std::int64_t density_percent = 0;
    // Signed offset from the chord's start to the damper's start.
    std::int64_t damper_down = 0;
    // Signed offset from the chord's end to the damper's end.
    std::int64_t damper_up = 0;
    // Longest step between neighbouring keys of a rolled strike, 21 ms in ticks.
    std::uint64_t roll_limit = 0;
    std::uint64_t stab_cap = 1;
    // Magnitude of the push setting; its sign is read separately wherever the direction matters.
    double push_size = 0.0;
    bool featured = false;
};

// At 480 ticks per quarter and 120 bpm there are 480 * 120 / 60000 = 0.96 ticks per millisecond,
// which gives a minimum spacing of 48, a roll limit of 20 and a stab cap of 192.
Shape shape_of(const sequencer::Song& song, const KeyboardSettings& settings) {
    Shape s;
    s.settings = &settings;
    s.tpq = song.ticks_per_quarter;
    s.tpms = static_cast<double>(song.ticks_per_quarter) * static_cast<double>(song.tempo_bpm) /
             60000.0;
    s.min_spacing = to_ticks(std::ceil(50.0 * s.tpms));
    // A song without sections falls back to role 10, which is not featured and takes the middle
    // base of 35.
    const std::uint8_t role = song.sections.empty() ? 10 : song.sections.front().section_class;
    s.featured = role == 3 || role == 4 || role == 5;
    const std::int64_t role_base = s.featured ? 41 : (role == 1 || role == 7 || role == 9) ? 28 : 35;
    // The clamp keeps an extreme level from overflowing the integer conversion; shape_note narrows
    // the final velocity further.
    const double level = std::clamp(nearest(static_cast<double>(settings.level) * 52.0), -32768.0,
                                    32767.0);
    s.base_velocity = role_base + static_cast<std::int64_t>(level);
    s.density_percent = static_cast<std::int64_t>(static_cast<double>(settings.density) * 100.0);
    s.push_size = std::fabs(static_cast<double>(settings.push));
    const std::uint64_t p = to_ticks(nearest(s.tpms * s.push_size * 18.0));
    const auto tpq = static_cast<std::int64_t>(s.tpq);
    const auto down_push = static_cast<std::int64_t>(std::min<std::uint64_t>(s.tpq / 32, p));
    const auto up_push = static_cast<std::int64_t>(std::min<std::uint64_t>(s.tpq / 24, p));
    // Positive push moves the damper's start later and its end earlier, and negative push does the
    // opposite. At 480 ticks per quarter and 0.96 ticks per millisecond the neutral offsets are 30
    // and -40; push 1 gives 45 and -57, push -1 gives 15 and -23.
    s.damper_down = settings.push >= 0.0f ? tpq / 16 + down_push : tpq / 16 - down_push;
    s.damper_up = settings.push > 0.0f   ? -tpq / 12 - up_push
                  : settings.push < 0.0f ? -tpq / 12 + up_push
                                         : -tpq / 12;
    s.roll_limit = to_ticks(nearest(21.0 * s.tpms));
    s.stab_cap = std::max<std::uint64_t>(kStabQuarterFifths * s.tpq / 5, 1);
    return s;
}

struct Onset {
    std::uint64_t tick = 0;
    bool on_beat = false;
};

// The variant matters only for Mode::Single, where play_strike takes it modulo the number of keys.
struct Strike {
    std::uint64_t tick = 0;
    Mode mode = Mode::Whole;
    std::uint8_t variant = 0;
    bool accent = false;
};

// A marker of 0 accents the strike even off the beat; other values leave the accent to on_beat.
struct Decision {
    Mode mode;
    std::uint64_t marker;
};

// What one onset's pattern rule asks for; nothing skips the onset.
struct OnsetContext {
    // Counts onsets within one bar segment, so a chord held over a barline starts its pattern
    // again in the next bar.
    std::uint64_t i = 0;
    std::uint64_t n = 0;
    std::uint64_t mid = 0;
    // One hash for the whole segment, so all its onsets make their choices from the same value.
    std::uint32_t h = 0;
    std::uint8_t tier = 0;
    bool featured = false;
    bool on_beat = false;
    bool extra = false;  // X(i): the last-onset extra strike
};

// Tier 0 plays only the first onset. A featured section at tier 2 with eight onsets gets full
// grips at 0 and 4 and the top two keys at 2 and 6, plus 7 when the extra strike is granted.
// Without the full grip at mid, the onset before mid is struck instead.
std::optional<Decision> pattern_one(const OnsetContext& o) {
    if (o.i == 0) return Decision{Mode::Whole, 0};
    if (o.tier == 0) return std::nullopt;
    const bool h_even = o.h % 2 == 0;
    if (o.i == o.mid && o.n >= 3 && (o.featured || h_even)) return Decision{Mode::Whole, 1};
    if (!o.featured && !h_even && o.i + 1 == o.mid) return Decision{Mode::TopTwo, 1};
    if (o.tier == 2 && (o.i % 4 == 2 || o.extra)) return Decision{Mode::TopTwo, 1};
    if (o.tier == 1 && o.extra) return Decision{Mode::TopTwo, 1};
    return std::nullopt;
}

// The running pattern: only tier 0 leaves onsets out, namely those off the beat after the first.
// Passing the index as marker means that only onset 0 is accented regardless of the beat.
std::optional<Decision> pattern_two(const OnsetContext& o) {
    if (o.i != 0 && o.tier == 0 && !o.on_beat) return std::nullopt;
    if (o.featured && o.i == 0) return Decision{Mode::Whole, 0};
    if (o.tier <= 1) return Decision{Mode::Single, o.i};
    // Must precede the modulo test: with six onsets, mid is 3 and gets the full grip, not the top
    // two keys.
    if (o.i == o.mid) return Decision{Mode::Whole, o.i};
    if (o.i % 4 == 3) return Decision{Mode::TopTwo, o.i};
    return Decision{Mode::Single, o.i};
}

// On a late start with at least four onsets, onset 0 matches no rule and stays silent, and the
// chord enters at onset 1 with its top two keys. At tier 1 with eight onsets that gives strikes at
// 1, 3 and 7, against 0, 3 and 7 normally.
std::optional<Decision> pattern_three(const OnsetContext& o) {
    const bool late_start = !o.featured && o.h % 3 == 0 && o.tier != 0;
    if (late_start) {
        if (o.i == 0 && o.n < 4) return Decision{Mode::Whole, 0};
        if (o.i == 1 && o.n >= 4) return Decision{Mode::TopTwo, 1};
    } else {
        if (o.i == 0) return Decision{Mode::Whole, 0};
        // Returning here keeps tier 0 away from the denser rules below; after its first onset it
        // can gain only the extra strike.
        if (o.tier == 0) return o.extra ? std::optional(Decision{Mode::TopTwo, 1}) : std::nullopt;
    }
    if (o.i % 4 == 3 || o.extra) return Decision{Mode::TopTwo, o.i};
    if (o.tier == 2 && (o.i == o.mid || o.i % 4 == 1)) return Decision{Mode::TopTwo, o.i};
    return std::nullopt;
}

// At most two strikes per segment: the start, and the middle of a segment with at least four
// onsets.
std::optional<Decision> pattern_four(const OnsetContext& o) {
    if (o.i == 0) return Decision{Mode::Whole, 0};
    if (o.i == o.mid && o.n >= 4 && (o.featured || o.tier == 2)) return Decision{Mode::TopTwo, 1};
    return std::nullopt;
}

std::optional<Decision> decide(std::uint8_t pattern, const OnsetContext& o) {
    switch (pattern) {
        case 1: return pattern_one(o);
        case 2: return pattern_two(o);
        case 3: return pattern_three(o);
        default: return pattern_four(o);
    }
}

// The onsets of one bar segment: its start, then the (swung) grid positions inside it.
void collect_onsets(const sequencer::ClockPiece& piece, const KeyboardSettings& settings,
                    std::vector<Onset>& onsets) {
    onsets.clear();
    // At least one tick, because the beat is used as a divisor below.
    const std::uint64_t beat = std::max<std::uint64_t>(
        to_ticks(std::floor(static_cast<double>(piece.unit_ticks) / static_cast<double>(settings.rate))),
        1);
    // Eighth-note meters such as 6/8, 9/8 and 12/8 count three pulses to the beat, unless explicit
    // groups say otherwise.
    const bool compound = piece.numerator >= 6 && piece.numerator % 3 == 0 &&
                          piece.denominator == 8 && piece.beat_groups.empty();
    // Compound meters step by the pulse itself, others by half a beat: a unit of 480 ticks at rate
    // 1 steps by 240.
    const std::uint64_t step = compound ? beat : std::max<std::uint64_t>(beat / 2, 1);
    const std::uint64_t bar_start = piece.start_tick - piece.offset_ticks;
    const std::uint64_t first = piece.offset_ticks;
    const std::uint64_t last = piece.offset_ticks + (piece.end_tick - piece.start_tick);
    // Positions count from the bar's start. Explicit groups are measured in meter units and ignore
    // the rate: groups 2 and 3 with a unit of 240 put beats at 0 and 480.
    const auto on_beat = [&](std::uint64_t position) {
        if (piece.beat_groups.empty()) return position % (compound ? 3 * beat : beat) == 0;
        std::uint64_t group_start = 0;
        for (const std::uint8_t group : piece.beat_groups) {
            if (position == group_start) return true;
            group_start += group * piece.unit_ticks;
        }
        return false;
    };
    const rhythm::Feel feel{static_cast<rhythm::FeelKind>(settings.feel_kind), settings.swing_ratio};
    const bool known_feel = settings.feel_kind <= 2;
    onsets.push_back({piece.start_tick, on_beat(first)});
    // Starts at the grid point at or before the segment, since swing can carry that point inside:
    // with a start at 300, a grid point at 240 swung to 320 still counts.
    for (std::uint64_t position = first / step * step; position < last; position += step) {
        std::uint64_t swung = position;
        if (!compound && known_feel) {
            if (auto moved = rhythm::swing_offset_in_beat(feel, position, beat)) swung = *moved;
        }
        // The strict lower bound avoids a second onset at the segment's start, and the upper bound
        // drops what swing pushes past its end.
        if (swung > first && swung < last) onsets.push_back({bar_start + swung, on_beat(swung)});
    }
}

// Phrases one section, chord by chord: strike_segment gathers the strikes of each bar segment,
// then play_strike turns them into notes through shape_note. The song, grips and settings are held
// by reference and must outlive the object. run moves the result out, so an instance serves one
// call.
class SectionPhraser {
public:
    SectionPhraser(const sequencer::Song& song, std::span<const KeyboardChordEntry> grips,
                   const KeyboardSettings& settings)
        : song_(song), grips_(grips), settings_(settings), shape_(shape_of(song, settings)) {}

    std::expected<KeyboardPerformance, std::string> run() {
        auto clock = sequencer::build_song_clock(song_);
        if (!clock) return std::unexpected(std::move(clock.error().message));
        for (std::size_t g = 0; g < grips_.size(); ++g) {
            const KeyboardChordEntry& grip = grips_[g];
            // Entries without keys become silences here, so play_strike can rely on at least one
            // key.
            if (grip.keys.empty()) {
                out_.silences.push_back({grip.start_tick, grip.end_tick});
                continue;
            }
            // The tick arithmetic further on is unsigned, so reversed or overlong ranges are
            // refused before any subtraction.
            if (grip.end_tick < grip.start_tick || grip.end_tick > clock->length_ticks()) {
                return std::unexpected(sequencer::invalid_range_error(
                    grip.start_tick, grip.end_tick, clock->length_ticks()).message);
            }
            if (auto ok = phrase_chord(*clock, g); !ok) return std::unexpected(std::move(ok.error()));
        }
        return std::move(out_);
    }

private:
    std::expected<void, std::string> phrase_chord(const sequencer::MeterClock& clock, std::size_t g) {
        const KeyboardChordEntry& grip = grips_[g];
        strikes_.clear();
        auto walk = sequencer::begin_clock_walk(clock, grip.start_tick, grip.end_tick);
        while (auto piece = sequencer::next_clock_segment(walk)) {
            if (auto ok = strike_segment(*piece, g); !ok) return ok;
        }
        // Playing waits until all segments are gathered because a strike's length depends on the
        // next one, which may lie in the following bar. The last strike runs to the chord's end.
        for (std::size_t s = 0; s < strikes_.size(); ++s) {
            const std::uint64_t next = s + 1 < strikes_.size() ? strikes_[s + 1].tick : grip.end_tick;
            if (auto ok = play_strike(strikes_[s], next, g); !ok) return ok;
        }
        // The pedal needs a chord of at least a quarter note with a strike in it; Bounce and
        // pattern 3 stay dry.
        const bool pedal = grip.end_tick - grip.start_tick >= shape_.tpq && !strikes_.empty() &&
                           settings_.touch != static_cast<std::uint8_t>(Touch::Bounce) &&
                           settings_.pattern != 3;
        if (pedal) {
            // A negative shift stops at tick 0 instead of wrapping: tick 30 moved by -40 gives 0.
            const auto shifted = [](std::uint64_t tick, std::int64_t by) {
                return by >= 0 ? tick + static_cast<std::uint64_t>(by)
                               : tick - std::min(tick, static_cast<std::uint64_t>(-by));
            };
            out_.dampers.push_back({shifted(grip.start_tick, shape_.damper_down),
                                    shifted(grip.end_tick, shape_.damper_up)});
        }
        return {};
    }

    std::expected<void, std::string> strike_segment(const sequencer::ClockPiece& piece, std::size_t g) {
        collect_onsets(piece, settings_, onsets_);
        OnsetContext o;
        o.n = onsets_.size();
        o.mid = o.n / 2;
        o.h = keyboard_choice_hash(piece.bar, settings_.seed, g);
        o.tier = settings_.density_tier;
        o.featured = shape_.featured;
        const bool last_grip = g + 1 == grips_.size();
        const std::uint64_t a = o.h % 2 == 0 ? 2 : 1;
        const std::uint64_t b = 3 - a;
        // The hash's parity swaps keys 1 and 2 in the figure: even gives 0 2 1 2 0 1 2 1, odd
        // gives 0 1 2 1 0 2 1 2.
        const std::uint64_t variants[8] = {0, a, b, a, 0, b, a, b};
        for (o.i = 0; o.i < o.n; ++o.i) {
            // Each onset costs one unit even if it ends up unplayed, which bounds the work for the
            // whole section and not just the notes produced.
            if (budget_ < 2) return std::unexpected("Keyboard arrangement exceeds the event limit.");
            --budget_;
            const Onset& onset = onsets_[o.i];
            // strikes_ is cleared per chord, not per segment, so the spacing also holds across a
            // barline within a chord.
            if (!strikes_.empty() && onset.tick - strikes_.back().tick < shape_.min_spacing) continue;
            o.on_beat = onset.on_beat;
            // The extra strike fills the last onset before a chord change, so the final chord gets
            // none. A density of 0.5 grants it when the hash modulo 100 is below 50.
            o.extra = o.i + 1 == o.n && o.n >= 4 && !last_grip &&
                      static_cast<std::int64_t>(o.h % 100) < shape_.density_percent &&
                      settings_.density > 0.0f;
            const auto decision = decide(settings_.pattern, o);
            if (!decision) continue;
            Strike strike{onset.tick, decision->mode, 0, o.on_beat || decision->marker == 0};
            if (decision->mode == Mode::Single) strike.variant = static_cast<std::uint8_t>(variants[o.i % 8]);
            strikes_.push_back(strike);
        }
        return {};
    }

    // Share of the room before the next strike that a note fills. Bounce overrides the pattern.
    // Soft lengthens it, but its cap of 85 + 14 = 99 keeps the note from reaching the next strike;
    // pattern 3 is exempt.
    std::uint64_t gate_percent(bool accent) const {
        std::uint64_t q = settings_.pattern == 2   ? 81
                          : settings_.pattern == 3 ? 49
                          : settings_.pattern == 4 ? 98
                          : accent                 ? 79
                                                   : 58;
        const auto touch = static_cast<Touch>(settings_.touch);
        if (touch == Touch::Bounce) q = 37;
        if (touch == Touch::Soft && settings_.pattern != 3) q = std::min<std::uint64_t>(q, 85) + 14;
        return q;
    }

    std::expected<void, std::string> play_strike(const Strike& s, std::uint64_t next, std::size_t g) {
        const std::uint32_t c = keyboard_choice_hash(s.tick, settings_.seed, g);
        std::uint64_t delay = 0;
        if (!s.accent && settings_.steady_timing == 0) {
            const double jitter = static_cast<double>(c % 11) * shape_.tpms *
                                  static_cast<double>(settings_.humanize);
            // Late by up to 10 ms scaled by humanize, but by no more than a sixth of the gap, so
            // the strike stays ahead of the next one.
            delay = std::min((next - s.tick) / 6, to_ticks(std::trunc(jitter)));
        }
        const std::uint64_t onset = s.tick + delay;
        const std::uint64_t room = next - onset;
        // Dividing by 4 and then 25 takes the percentage: a gate of 79 over 480 ticks gives 379.
        std::uint64_t length = gate_percent(s.accent) * room / 4 / 25;
        if (settings_.pattern == 3) length = std::min(shape_.stab_cap, length);
        length = std::max<std::uint64_t>(length, 1);

        const std::vector<std::uint8_t>& keys = grips_[g].keys;
        const std::size_t k = keys.size();
        std::size_t low = 0;
        std::size_t high = k - 1;
        // The max keeps the subtraction from wrapping on a one-key grip.
        if (s.mode == Mode::TopTwo) low = std::max<std::size_t>(k, 2) - 2;
        if (s.mode == Mode::Single) low = high = s.variant % k;
        played_.clear();
        for (std::size_t index = low; index <= high; ++index) {
            played_.push_back(shape_note(s, c, keys, index, index == low, index - low, onset, length));
        }
        // With negative push the top key can start first, so key order alone does not give time
        // order.
        std::ranges::sort(played_, {}, [](const KeyboardNote& n) { return std::pair(n.start_tick, n.key); });
        out_.notes.insert(out_.notes.end(), played_.begin(), played_.end());
        if (out_.notes.size() > kMaxNotes) return std::unexpected("Too many keyboard notes.");
        return {};
    }

    // top and bass are judged by the place in the whole grip, while first and rank count from the
    // lowest key actually struck.
    KeyboardNote shape_note(const Strike& s, std::uint32_t c, const std::vector<std::uint8_t>& keys,
                            std::size_t index, bool first, std::size_t rank, std::uint64_t onset,
                            std::uint64_t length) const {
        const bool top = index + 1 == keys.size();
        const bool bass = index == 0 && keys[index] <= 60;
        const auto touch = static_cast<Touch>(settings_.touch);
        std::int64_t velocity = shape_.base_velocity;
        // Accents add 9 to 17, other strikes -4 to 4, taken from the strike's hash so a rerun
        // repeats them.
        velocity += s.accent ? std::int64_t{c % 9} + 9 : std::int64_t{c % 9} - 4;
        switch (touch) {
            case Touch::Soft: velocity += bass ? -22 : -17; break;
            case Touch::Natural: break;
            case Touch::Bounce: velocity += s.accent ? 13 : -7; break;
            case Touch::Roll: velocity += top ? 8 : -6; break;
        }
        const float push = settings_.push;
        // Positive push favours the lowest struck key, negative push the top one. A single key has
        // nothing to be balanced against.
        if (push != 0.0f && s.mode != Mode::Single) {
            double r = 0.0;
            if (push < 0.0f) r = top ? 5.0 : first ? -4.0 : -8.0;
            else r = first ? (s.accent ? 8.0 : 3.0) : top ? 4.0 : (s.accent ? 2.0 : -5.0);
            velocity += static_cast<std::int64_t>(nearest(r * shape_.push_size));
        }
        velocity += top ? 3 : bass ? -10 : -3;
        // Limits the result to 18 to 119. A featured accent at level 0.5 with a hash remainder of
        // 4 and Natural touch gives 41 + 26 + 13, plus 3 for the top key: 83.
        velocity = velocity < 19 ? 18 : std::min<std::int64_t>(velocity, 119);

        const std::uint64_t sixth = length / 6;
        std::uint64_t offset = 0;
        // A roll takes precedence over the push spread and applies under steady timing too; each
        // key waits one step longer than the one below.
        if (touch == Touch::Roll && s.mode != Mode::Single) {
            offset = rank * std::min(shape_.roll_limit, sixth);
        } else if (push != 0.0f && s.mode != Mode::Single && settings_.steady_timing == 0) {
            // Milliseconds behind the leading key: the top leads on negative push, the lowest
            // struck key on positive.
            double u = 0.0;
            if (push < 0.0f) u = top ? 0.0 : first ? 10.5 : 5.5;
            else u = first ? 0.0 : top ? 3.8 : 2.4;
            // At humanize 1 the factor lies between 0.712 and 1.288.
            const double spread =
                (static_cast<double>(c % 17) - 8.0) * 0.036 * static_cast<double>(settings_.humanize) + 1.0;
            offset = std::min(to_ticks(nearest(u * shape_.push_size * spread * shape_.tpms)), sixth);
        }
        // All keys of a strike share one end, so a delayed key is shortened rather than shifted.
        return KeyboardNote{onset + offset, onset + length, keys[index],
                            static_cast<std::uint8_t>(velocity), static_cast<std::uint8_t>(bass ? 0 : 1)};
    }

    static constexpr std::size_t kMaxNotes = 262144;

    const sequencer::Song& song_;
    std::span<const KeyboardChordEntry> grips_;
    const KeyboardSettings& settings_;
    Shape shape_;
    KeyboardPerformance out_;
    std::vector<Onset> onsets_;
    std::vector<Strike> strikes_;
    std::vector<KeyboardNote> played_;
    // Shared by all chords of the section; it is not refilled between them.
    std::uint64_t budget_ = kKeyboardOnsetBudget;
};

}  // namespace

// Depends on its arguments alone, so the same seed reproduces the same part. Callers pass a bar
// number for choices per segment and a tick for choices per strike.
std::uint32_t keyboard_choice_hash(std::uint64_t position, std::uint64_t seed,
                                   std::uint64_t grip_index) {
    // The product wraps by design of unsigned arithmetic; the salt lets two chords at the same
    // position choose differently.
    const std::uint64_t salt = grip_index * kGoldenGamma;
    return static_cast<std::uint32_t>(
        rhythm::splitmix64_mix((std::rotl(position, 25) ^ seed) + salt));
}

std::expected<KeyboardPerformance, std::string> phrase_keyboard_section(
    const sequencer::Song& section_song, std::span<const KeyboardChordEntry> grips,
    const KeyboardSettings& settings) {
    return SectionPhraser(section_song, grips, settings).run();
}

}  // namespace arranger
