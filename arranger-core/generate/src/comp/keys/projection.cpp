// Projection of a stored keyboard part onto the performance timeline: section parts placed at
// their occurrences, cut by the comping instructions, and the instructions' own strikes and
// silences added.
#include <algorithm>
#include <set>
#include <vector>

#include "arranger/comp/keys/projection.hpp"
#include "arranger/comp/keys/validation.hpp"
#include "arranger/services.hpp"

namespace arranger {
namespace {

// Folded into the preceding held chord by comping_instruction_spans, so Projection's spans do not
// carry this kind.
constexpr std::uint8_t kHoldContinuation = 0;
constexpr std::uint8_t kHeldChord = 1;
// Drops notes and dampers that would start inside the span but lets those already sounding ring
// on.
constexpr std::uint8_t kNoAttacks = 2;
constexpr std::uint8_t kHardSilence = 3;
// Strikes like a held chord, but for no more than a quarter of a quarter note.
constexpr std::uint8_t kStab = 4;
// Velocities of an instruction's strike: the grip's top key rings over the rest.
constexpr std::uint8_t kStrikeTopVelocity = 99;
constexpr std::uint8_t kStrikeVelocity = 87;

std::uint8_t kind_of(const sequencer::PlaybackInstruction& instruction) {
    return sequencer::playback_kind_code(instruction.kind);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// Builds the performance in three stages: place copies each section occurrence and cuts it at the
// instruction spans, strike_spans adds the instructions' own chords and silences, and finish
// restores the order. The part is held by reference and must outlive the object; run moves the
// result out, so it serves one call.
class Projection {
public:
    Projection(const KeyboardPart& part, sequencer::PlaybackInstructions spans)
        : part_(part), spans_(std::move(spans)) {
        for (const auto& span : spans_) {
            // kNoAttacks is left out so that sounding notes are not cut at its start. The spans
            // are sorted, so cuts_ comes out sorted too, as the search in cut_end requires.
            if (kind_of(span) != kNoAttacks) cuts_.push_back(span.start_tick);
        }
    }

    std::expected<KeyboardPerformance, std::string> run() {
        std::uint64_t previous_end = 0;
        std::size_t placed_events = 0;
        for (const sequencer::PerformanceRange& occurrence : part_.occurrences) {
            const auto section = part_.sections.find(occurrence.section_id);
            if (section == part_.sections.end()) continue;
            const KeyboardSectionPart& source = section->second;
            const std::uint64_t at = occurrence.performance_start;
            // Occurrences must be in order without overlap, which the searches in strike_spans
            // depend on. Testing at against the length first keeps the subtraction from wrapping.
            // Ticks are copied unscaled, so both resolutions must agree.
            if (at < previous_end || at >= part_.length_ticks ||
                source.length_ticks > part_.length_ticks - at ||
                source.ticks_per_quarter != part_.ticks_per_quarter) {
                return std::unexpected("Keyboard placement outside its score.");
            }
            // Counted before copying, so an oversized score stops before its events are added.
            placed_events += source.performance.notes.size() + source.performance.silences.size();
            if (placed_events > kMaxPerformedKeyboardEvents) {
                return std::unexpected("Too many performed keyboard events.");
            }
            // A section part is the same at every occurrence: checking it once is enough.
            if (validated_.insert(&source).second) {
                if (auto ok = validate_keyboard_section_part(source); !ok) {
                    return std::unexpected(std::move(ok.error()));
                }
            }
            place(source, at);
            previous_end = at + source.length_ticks;
        }
        // Needs all occurrences placed, because it searches their chords and silences.
        if (auto ok = strike_spans(); !ok) return std::unexpected(std::move(ok.error()));
        finish();
        if (auto ok = validate_keyboard_performance(out_, part_.length_ticks); !ok) {
            return std::unexpected(std::move(ok.error()));
        }
        return std::move(out_);
    }

private:
    // The span's end is exclusive: with a span from 960 to 1440, tick 960 is inside and tick 1440
    // is outside.
    bool inside_span(std::uint64_t tick) const {
        // Spans are sorted and disjoint: only the last one starting at or before the tick can hold it.
        const auto after = std::ranges::upper_bound(spans_, tick, {},
                                                    &sequencer::PlaybackInstruction::start_tick);
        return after != spans_.begin() && tick < std::prev(after)->end_tick;
    }

    // Shortens an event to the first cut at or after its start: 900 to 1200 with a cut at 960 ends
    // at 960.
    std::uint64_t cut_end(std::uint64_t start, std::uint64_t end) const {
        const auto cut = std::ranges::lower_bound(cuts_, start);
        return cut == cuts_.end() ? end : std::min(end, *cut);
    }

    void place(const KeyboardSectionPart& source, std::uint64_t at) {
        for (const KeyboardChordEntry& chord : source.chords) {
            // Only the address of the chord is kept, with its ticks shifted to the performance;
            // the keys stay in the part.
            placed_chords_.push_back({&chord, chord.start_tick + at, chord.end_tick + at});
        }
        // Copied by value, since the stored note must stay relative to its section for the next
        // occurrence.
        for (KeyboardNote note : source.performance.notes) {
            note.start_tick += at;
            if (inside_span(note.start_tick)) continue;
            note.end_tick = cut_end(note.start_tick, note.end_tick + at);
            out_.notes.push_back(note);
        }
        for (const KeyboardSpan& damper : source.performance.dampers) {
            const std::uint64_t start = damper.start_tick + at;
            if (inside_span(start)) continue;
            out_.dampers.push_back({start, cut_end(start, damper.end_tick + at)});
        }
        // Silences are kept at full length, even where an instruction span covers them.
        for (const KeyboardSpan& silence : source.performance.silences) {
            out_.silences.push_back({silence.start_tick + at, silence.end_tick + at});
        }
    }

    std::expected<void, std::string> strike_spans() {
        // A copy, because the loop appends hard silences to out_.silences, which would upset the
        // order the search below needs.
        const std::vector<KeyboardSpan> placed_silences = out_.silences;
        for (const sequencer::PlaybackInstruction& span : spans_) {
            const std::uint8_t kind = kind_of(span);
            if (kind == kNoAttacks) continue;
            if (kind == kHardSilence) {
                out_.silences.push_back({span.start_tick, span.end_tick});
                continue;
            }
            // Placed chords and silences are sorted and disjoint (validated parts at ordered
            // occurrences), so their ends rise and the first one ending after a tick is a search.
            const auto chord = std::ranges::upper_bound(placed_chords_, span.start_tick, {},
                                                        &PlacedChord::end);
            // A span that starts in a gap between chords has nothing to strike.
            if (chord == placed_chords_.end() || chord->start > span.start_tick) continue;
            // The strike's length comes from the span, not the chord, so a held chord can ring
            // past the next chord change until the span or a placed silence ends it.
            std::uint64_t end = span.end_tick;
            if (kind == kStab) {
                // At 480 ticks per quarter a stab lasts at most 120 ticks, less if its span is
                // shorter.
                end = std::min(saturating_add(span.start_tick, part_.ticks_per_quarter / 4), end);
            }
            const auto silence = std::ranges::upper_bound(placed_silences, span.start_tick, {},
                                                          &KeyboardSpan::end_tick);
            if (silence != placed_silences.end()) end = std::min(end, silence->start_tick);
            // A chord without keys, such as a rest, adds no notes here.
            const std::vector<std::uint8_t>& keys = chord->entry->keys;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                // Tested before each note, against the placed and struck notes together.
                if (out_.notes.size() >= kMaxPerformedKeyboardEvents) {
                    return std::unexpected("Keyboard strike limit exceeded.");
                }
                const bool top = i + 1 == keys.size();
                const bool left = i == 0 && keys[i] <= 60;
                out_.notes.push_back({span.start_tick, end, keys[i],
                                      top ? kStrikeTopVelocity : kStrikeVelocity,
                                      static_cast<std::uint8_t>(left ? 0 : 1)});
            }
        }
        return {};
    }

    // Struck notes were appended after the placed ones, so the whole list is sorted again by start
    // and key. Silences that overlap or touch become one: 0 to 480 and 480 to 960 give 0 to 960.
    void finish() {
        std::ranges::sort(out_.notes, {}, [](const KeyboardNote& n) { return std::pair(n.start_tick, n.key); });
        std::ranges::stable_sort(out_.silences, {}, &KeyboardSpan::start_tick);
        std::vector<KeyboardSpan> merged;
        for (const KeyboardSpan& silence : out_.silences) {
            if (!merged.empty() && silence.start_tick <= merged.back().end_tick) {
                // The max matters when a silence lies wholly inside the one before it; its earlier
                // end must not shorten the result.
                merged.back().end_tick = std::max(merged.back().end_tick, silence.end_tick);
            } else {
                merged.push_back(silence);
            }
        }
        out_.silences = std::move(merged);
    }

    // A section chord at one occurrence, with start and end on the performance timeline.
    struct PlacedChord {
        const KeyboardChordEntry* entry;
        std::uint64_t start;
        std::uint64_t end;
    };

    const KeyboardPart& part_;
    sequencer::PlaybackInstructions spans_;
    std::vector<std::uint64_t> cuts_;
    std::vector<PlacedChord> placed_chords_;
    // Keyed by address, so a section repeated many times is validated at its first placement only.
    std::set<const KeyboardSectionPart*> validated_;
    KeyboardPerformance out_;
};

}  // namespace

// Keeps the comping instructions and merges each hold continuation into its chord. A held chord
// from 0 to 960 with a continuation from 960 to 1920 becomes one span, 0 to 1920, and a further
// continuation at 1920 extends it again. Projection then cuts and strikes once, at the chord's
// start.
std::expected<sequencer::PlaybackInstructions, std::string> comping_instruction_spans(
    std::span<const sequencer::PlaybackInstruction> instructions, std::uint64_t length) {
    auto normalized = sequencer::build_playback_instructions(instructions, length);
    if (!normalized) return std::unexpected(std::move(normalized.error().message));
    sequencer::PlaybackInstructions kept;
    for (const sequencer::PlaybackInstruction& instruction : *normalized) {
        if (instruction.part != sequencer::PlaybackPart::Comping) continue;
        if (kind_of(instruction) != kHoldContinuation) {
            kept.push_back(instruction);
            continue;
        }
        // The ticks must meet exactly; a gap, or another kind in between, leaves the continuation
        // without a chord to extend.
        if (kept.empty() || kind_of(kept.back()) != kHeldChord ||
            kept.back().end_tick != instruction.start_tick) {
            return std::unexpected("A keyboard hold continuation needs its preceding chord.");
        }
        kept.back().end_tick = instruction.end_tick;
    }
    return kept;
}

std::expected<KeyboardPerformance, std::string> project_keyboard_part(const KeyboardPart& part) {
    auto spans = comping_instruction_spans(part.instructions, part.length_ticks);
    if (!spans) return std::unexpected(std::move(spans.error()));
    return Projection(part, std::move(*spans)).run();
}

}  // namespace arranger
