// Per-string gates, computed from the last gesture back so each string knows its next attack,
// then the notes and gestures appended in time order.
#include <algorithm>
#include <array>

#include "arranger/strum/figures.hpp"
#include "arranger/strum/notes.hpp"
#include "arranger/strum/spans.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "support/internal_error.hpp"
#include "tick_arith.hpp"

namespace arranger {
namespace {

using style::BuiltinStyle;

constexpr char kGateText[] = "per-string gate cannot retain the minimum after actual re-pluck/preparation";

// Gate percent of strum patterns 3..=25; every other pattern rings 85 %.
constexpr std::array<std::uint8_t, 23> kGatePercent{55, 55, 85, 55, 85, 95, 85, 55, 55, 85, 95, 40,
                                                    40, 40, 40, 85, 55, 85, 85, 85, 85, 85, 95};
constexpr std::uint8_t kFirstGatePattern = 3;
constexpr std::uint8_t kDefaultGatePercent = 85;

// Both checks guard later indexing: the voicing number into source.voicings and the string number
// into the six entries of next_attack_.
void check_gesture(const CapturedGuitarSource& source, const PlannedGesture& gesture) {
    support::require_invariant(!gesture.strings.empty(), "a gesture needs a string");
    support::require_invariant(gesture.voicing < source.voicings.size(),
                               "a gesture's voicing must exist");
    for (const auto& entry : gesture.strings) {
        support::require_invariant(entry.string < 6, "a string index must be 0..=5");
    }
}

// The delay follows the distance in string numbers from the first string struck, not the place in
// the list. With a sweep of 10 and a stroke at 960, strings 0, 2 and 3 start at 960, 980 and 990.
// Upward lists work the same way.
std::uint64_t onset_of(const PlannedGesture& gesture, std::size_t index, std::uint64_t sweep) {
    return sat_add(gesture.stroke.tick,
                   sat_mul(sweep, distance(gesture.strings[index].string, gesture.strings.front().string)));
}

// Keeps references and spans into the caller's data, so it must not outlive the source or the
// gestures. setup_ is declared before hand_ and percent_ because their initialisers read it, and
// members are initialised in declaration order.
class GateWriter {
public:
    GateWriter(const CapturedGuitarSource& source, std::span<const PlannedGesture> gestures,
               std::optional<std::span<const std::vector<CatalogStroke>>> lists)
        : source_(source),
          gestures_(gestures),
          lists_(lists),
          setup_(source.setups.front()),
          hand_(hand_ticks(setup_, source.ticks_per_quarter)),
          spans_(comping_spans(source.instructions)),
          percent_(gate_percent(setup_.strum_choice)) {}

    // Releases per gesture, string by string in striking order.
    std::expected<std::vector<std::vector<std::uint64_t>>, GuitarPlanError> run() {
        // Sized up front and filled by index, so the result is in gesture order although the loop
        // runs the other way.
        std::vector<std::vector<std::uint64_t>> releases(gestures_.size());
        // Counting down with g-- > 0 suits an unsigned index: three gestures are visited as 2, 1,
        // 0, and none at all leaves the loop unentered. When several gestures would fail, the
        // error reported is for the latest one.
        for (std::size_t g = gestures_.size(); g-- > 0;) {
            check_gesture(source_, gestures_[g]);
            auto gate = gesture_releases(g);
            if (!gate) return std::unexpected(gate.error());
            releases[g] = std::move(*gate);
        }
        return releases;
    }

private:
    // The length is a percentage of the gap to the next stroke. A stroke at 960 followed by one at
    // 1440 with 55 percent gives 480 * 55 / 100 = 264 ticks.
    std::uint64_t gate_length(std::size_t g) const {
        const PlannedGesture& gesture = gestures_[g];
        const std::uint64_t tick = gesture.stroke.tick;
        // The last gesture has no follower and is measured to the end of its voicing.
        std::uint64_t next = g + 1 < gestures_.size() ? gestures_[g + 1].stroke.tick
                                                      : source_.voicings[gesture.voicing].end_tick;
        // The stroke list can hold strokes that never became gestures. They still shorten the
        // gate, so a dropped stroke leaves a space rather than a longer note. The search takes the
        // first later stroke, which relies on the list being in time order.
        if (lists_) {
            support::require_invariant(gesture.voicing < lists_->size(), "one stroke list per voicing");
            const auto& list = (*lists_)[gesture.voicing];
            const auto later = std::find_if(list.begin(), list.end(),
                                            [&](const CatalogStroke& s) { return s.tick > tick; });
            if (later != list.end()) next = std::min(next, later->tick);
        }
        std::uint64_t length = sat_mul(sat_sub(next, tick), percent_) / 100;
        const std::uint8_t mode = setup_.input.playing_mode;
        // The style cap is a share of a quarter note, not of the gap: a cap of 24 at 480 ticks per
        // quarter is 115 ticks. It can shorten the length but not extend it.
        if (mode == 6 || mode == 7) {
            if (const auto cap = fingerstyle_gate_cap_percent(setup_, gesture.stroke)) {
                length = std::min(length, std::uint64_t{source_.ticks_per_quarter} * *cap / 100);
            }
        }
        return length;
    }

    // Starts from the gesture's deadline and narrows it step by step, so the outcome is the
    // earliest limit that applies. The minimum gate is tested last, after all the cuts.
    std::expected<std::vector<std::uint64_t>, GuitarPlanError> gesture_releases(std::size_t g) {
        const PlannedGesture& gesture = gestures_[g];
        const std::uint64_t tick = gesture.stroke.tick;
        const std::uint64_t tpq = source_.ticks_per_quarter;
        const HoldChain hold = hold_chain_end(spans_, tick);
        const auto span = find_span_at_tick(spans_, tick);
        const bool shot = span && span->kind == kSpanShot;
        // Shots are exempt from the short touch because they already have a gate length of their
        // own.
        const bool short_touch = setup_.input.extension_byte == 3 && !shot;
        const bool rings = figure_lets_ring(setup_, gesture.stroke);
        // A Shot without a chart pulse is timed from the quarter note, not the next gesture.
        const std::uint64_t length =
            shot && setup_.kind == kSetupNoPulse ? tpq * percent_ / 100 : gate_length(g);
        std::vector<std::uint64_t> releases(gesture.strings.size());
        for (std::size_t s = 0; s < gesture.strings.size(); ++s) {
            const std::uint8_t string = gesture.strings[s].string;
            const std::uint64_t onset = onset_of(gesture, s, hand_.sweep);
            std::uint64_t release = gesture.deadline;
            // A hold wins over the gate length and over the short touch, yet it still ends at the
            // deadline. With neither a hold, a shot nor a cut figure, the string rings until the
            // deadline.
            if (hold.found) {
                release = std::min(gesture.deadline, hold.end_tick);
            } else if (shot || !rings) {
                // The minimum gate is a floor here, so a very small percentage or cap cannot by
                // itself make the note too short.
                release = std::min(gesture.deadline, sat_add(onset, std::max(hand_.gate, length)));
            }
            if (short_touch && !hold.found) {
                // Limits the touch to a quarter of a quarter note, 120 ticks at 480, unless the
                // minimum gate is longer.
                release = std::min(release, sat_add(onset, std::max(hand_.gate, tpq / 4)));
            }
            // Two notes on one string cannot overlap, so this one must stop a re-pluck gap before
            // the string is struck again, even when it is held or ringing.
            if (const auto next = next_attack_[string]) {
                release = std::min(release, sat_sub(*next, hand_.repluck_gap));
            }
            // A deadline, a hold end or the next attack can leave too little room. The whole plan
            // is then refused instead of writing a note below the minimum.
            if (release < sat_add(onset, hand_.gate)) {
                return std::unexpected(GuitarPlanError::witness_at_tick(kGateText, onset));
            }
            releases[s] = release;
            // Set after the value has been read, so the earlier gesture handled next sees this
            // onset. Strings not struck here keep the attack found further on.
            next_attack_[string] = onset;
        }
        return releases;
    }

    const CapturedGuitarSource& source_;
    std::span<const PlannedGesture> gestures_;
    std::optional<std::span<const std::vector<CatalogStroke>>> lists_;
    const GuitarSetup& setup_;
    HandTicks hand_;
    std::vector<InstructionSpan> spans_;
    std::uint64_t percent_ = kDefaultGatePercent;
    std::array<std::optional<std::uint64_t>, 6> next_attack_{};
};

}  // namespace

std::uint8_t gate_percent(std::uint8_t strum_pattern) {
    // For patterns 0 to 2 the unsigned subtraction wraps to a huge value, which the next line
    // rejects before the table is read. Pattern 14 gives row 11 and 40 percent.
    const std::size_t row = std::size_t{strum_pattern} - kFirstGatePattern;
    if (strum_pattern < kFirstGatePattern || row >= kGatePercent.size()) return kDefaultGatePercent;
    return kGatePercent[row];
}

// An empty result means no cap, either because there is no style, the style is not listed, or the
// cap is limited to up strokes and this one goes down.
std::optional<std::uint64_t> fingerstyle_gate_cap_percent(const GuitarSetup& setup,
                                                          const CatalogStroke& stroke) {
    const auto style = setup.manifest.engine.catalog_recipe;
    if (!style) return std::nullopt;
    const bool up = stroke.direction == 1;
    const bool accented = stroke.accent != 0;
    switch (*style) {
        case BuiltinStyle::ModernPop: return up ? std::optional<std::uint64_t>{40} : std::nullopt;
        case BuiltinStyle::Funk: return accented ? 24 : 14;
        case BuiltinStyle::Motown: return 31;
        case BuiltinStyle::Swing: case BuiltinStyle::Bebop: return accented ? 46 : 32;
        case BuiltinStyle::LatinJazz: case BuiltinStyle::Samba: case BuiltinStyle::Salsa: return 38;
        case BuiltinStyle::House: return 34;
        case BuiltinStyle::Country: case BuiltinStyle::Americana:
            return up ? std::optional<std::uint64_t>{38} : std::nullopt;
        case BuiltinStyle::Reggae: return 14;
        case BuiltinStyle::Ska: return 21;
        default: return std::nullopt;
    }
}

std::expected<void, GuitarPlanError> write_catalog_notes(
    CapturedGuitarSource& source, std::span<const PlannedGesture> gestures,
    std::optional<std::span<const std::vector<CatalogStroke>>> stroke_lists) {
    support::require_invariant(!source.setups.empty(), "a guitar source needs a setup");
    // All releases are worked out before anything is appended, so a failure here leaves the
    // source's notes and gestures untouched.
    auto releases = GateWriter(source, gestures, stroke_lists).run();
    if (!releases) return std::unexpected(releases.error());

    const GuitarSetup& setup = source.setups.front();
    // The same inputs as in GateWriter give the same sweep, so the onsets written below agree with
    // those the gates were measured from.
    const HandTicks hand = hand_ticks(setup, source.ticks_per_quarter);
    std::size_t note_total = source.notes.size();
    for (const auto& gesture : gestures) note_total += gesture.strings.size();
    source.notes.reserve(note_total);
    source.gestures.reserve(source.gestures.size() + gestures.size());
    for (std::size_t g = 0; g < gestures.size(); ++g) {
        const PlannedGesture& planned = gestures[g];
        const GuitarVoicing& voicing = source.voicings[planned.voicing];
        GuitarGesture gesture;
        // Ids are positions in the source's own vectors, so they run on from whatever it already
        // holds. Each one must be taken before its push_back.
        gesture.gesture_id = source.gestures.size();
        gesture.voicing = planned.voicing;
        gesture.first_onset_tick = planned.stroke.tick;
        gesture.direction = planned.stroke.direction;
        gesture.turnaround = planned.stroke.late_flag & 1;
        for (std::size_t s = 0; s < planned.strings.size(); ++s) {
            GuitarNote note;
            note.label = voicing.label;
            note.provenance = voicing.provenance;
            note.note_id = source.notes.size();
            note.ordinal = note.note_id;
            note.onset_tick = onset_of(planned, s, hand.sweep);
            // The release list was built in striking order, so s addresses the same string in both
            // lists.
            note.end_tick = (*releases)[g][s];
            note.gesture_id = gesture.gesture_id;
            note.voicing = planned.voicing;
            note.direction = planned.stroke.direction;
            note.string = planned.strings[s].string;
            note.fret = planned.strings[s].fret;
            note.velocity = touch_velocity(setup, voicing, planned, s);  // checks the pitch
            note.pitch = *voicing.pitches[note.string];
            gesture.note_ids.push_back(note.note_id);
            // Overwritten for each string, so it ends up as the onset of the last one struck.
            gesture.last_onset_tick = note.onset_tick;
            source.notes.push_back(std::move(note));
        }
        source.gestures.push_back(std::move(gesture));
    }
    return {};
}

}  // namespace arranger
