/*
 * Turns the bass onsets of a catalog style into timed, pitched and weighted bass events. Each
 * onset is matched to the chord that holds it, given a chord tone by the recipe's figure or a
 * seeded draw, and pitched near the note before it. Events and a parallel list of voice-leading
 * notes grow together, index for index. The walking figure then gets a second pass over the
 * finished line, because an approach note depends on the note that follows it. Gates come last,
 * after start ticks and pitches are settled.
 */
#include "arranger/accompaniment/generate/catalog_composition/bass.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "arranger/accompaniment/generate/catalog_composition/positions.hpp"
#include "arranger/accompaniment/generate/catalog_composition/recipes.hpp"
#include "arranger/accompaniment/generate/catalog_composition/score.hpp"
#include "arranger/bassline/voice_leading.hpp"
#include "catalog_composition/song_spans.hpp"
#include "harmony/chord.hpp"
#include "rhythm/humanize_hash.hpp"
#include "support/internal_error.hpp"

namespace arranger {
namespace {

constexpr std::uint64_t kPitchTag = rhythm::stream_tag("PITC");
constexpr std::uint64_t kWalkTag = rhythm::stream_tag("WALK");
constexpr std::uint64_t kCadenceSalt = rhythm::shifted_tag(rhythm::stream_tag("CADE"));

enum class Figure : std::uint8_t { Root = 0, Alternate = 1, Octave = 2, Walking = 3, Arpeggio = 4 };

// Maps a unit draw to an index below n, which must not be zero. With n = 3, a draw of 0.5 gives 1;
// the cap at n - 1 covers a draw that reaches 1.0.
std::size_t pick(double unit, std::size_t n) {
    return std::min(static_cast<std::size_t>(static_cast<double>(n) * unit), n - 1);
}

// Tone 0 is the bass class of a slash chord; the others stay above the root.
std::vector<int> chord_tones(const harmony::ChordSymbol& symbol) {
    std::vector<int> tones;
    for (const std::uint8_t interval : symbol.intervals) tones.push_back((symbol.root + interval) % 12);
    if (tones.empty()) tones.push_back(symbol.root);
    // With root 0, intervals 0, 4, 7 and bass 4, the result is 4, 4, 7. The list is never empty,
    // so callers may take an index modulo its size.
    if (symbol.bass != harmony::kNoBass) tones[0] = symbol.bass;
    return tones;
}

// Judges a tone by its place in the chord's interval list, not by its distance from the root.
NoteRole role_of_tone(std::size_t k) {
    switch (k) {
        case 0: return NoteRole::Root;
        case 1: return NoteRole::Third;
        case 2: return NoteRole::Fifth;
        default: return NoteRole::PassingTone;
    }
}

// Callers reduce the result modulo n, since figures 1, 3 and 5 can return 2 even for a chord with
// fewer tones. Figures 1 and 5 hold tone 0 for two beats and tone 2 for the next two; figure 4
// starts one tone later in each new group.
std::size_t figure_tone(std::uint8_t figure, std::uint64_t beat, std::uint64_t group, std::size_t n) {
    static constexpr std::array<std::size_t, 4> kWalk{0, 1, 2, 1};
    switch (figure) {
        case 1:
        case 5: return beat & 2;
        case 3: return kWalk[beat & 3];
        case 4: return (group + beat) % n;
        default: return 0;
    }
}

std::uint8_t note_velocity(double base, bool accent, const style::StyleEngine& engine,
                           const GenerationOptions& options, double accent_factor,
                           std::uint8_t section_role) {
    const double product = base / 127.0 * engine.bass_intensity;
    // The finite test has to come before the clamp and rounding, because clamp lets a NaN through.
    // A non-finite product becomes level 0 and ends at the floor of 1.
    const double level =
        std::isfinite(product)
            ? static_cast<double>(detail::round_half_away(std::clamp(product, 0.0, 1.0) * 127))
            : 0.0;
    const double scaled = section_velocity_scale(level, section_role);
    const double intensity = options.intensity;
    // Intensity 0.5 gives accented and plain notes the same weight. At intensity 1 with a factor
    // of 0.2, accents are scaled by 1.1 and other notes by 0.95; below 0.5 the signs flip.
    const double a = accent ? accent_factor * (intensity - 0.5)
                            : -0.5 * accent_factor * (intensity - 0.5);
    return static_cast<std::uint8_t>(std::clamp<long long>(
        detail::round_half_away(scaled * (0.4 + 0.6 * std::sqrt(intensity)) * (1 + a)), 1, 127));
}

// What the voice leading of the walking figure needs beside each event.
struct LineNote {
    PitchClassSet allowed = 0;
    // The written end of the chord, without swing, so it can equal the unswung start of the next
    // chord's first note.
    std::uint64_t chord_end = 0;
    std::uint64_t group = 0;
    bool approach = false;
};

// One bit for each of the twelve pitch classes. The pitch must not be negative, as the remainder
// would then be a negative shift.
PitchClassSet class_bit(int pitch) { return static_cast<PitchClassSet>(1U << (pitch % 12)); }

// Every non-root note that ends its chord right at the next chord's onset approaches that onset
// from a semitone above or below, then the whole line is voice-led through the register.
std::expected<void, GenerationError> lead_walking_line(std::uint64_t seed,
                                                       std::vector<BassEvent>& events,
                                                       std::vector<LineNote>& notes) {
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        if (events[i].chord_label == events[i + 1].chord_label || events[i].role == NoteRole::Root)
            continue;
        if (notes[i].chord_end != events[i + 1].start_tick) continue;
        const bool up = 2 * rhythm::seeded_unit(seed, notes[i].group, kCadenceSalt) >= 1.0;
        // The loop runs forward, so this is still the following note's original pitch. If it is
        // 36, up aims at class 1 and down at class 11, while the allowed mask holds classes 10,
        // 11, 1 and 2.
        const int next = *events[i + 1].pitch;
        events[i].pitch = nearest_bass_pitch(*events[i].pitch, (next + (up ? 1 : -1)) % 12);
        events[i].role = NoteRole::Approach;
        notes[i].approach = true;
        notes[i].allowed = static_cast<PitchClassSet>(class_bit(next + 1) | class_bit(next - 1) |
                                                      class_bit(next + 2) | class_bit(next - 2));
    }
    std::vector<std::uint8_t> pitches;
    std::vector<PitchClassSet> allowed;
    // A plain bool array is used because vector<bool> packs its bits and cannot be viewed as a
    // span of bool.
    std::unique_ptr<bool[]> approach(new bool[events.size()]);
    for (std::size_t i = 0; i < events.size(); ++i) {
        pitches.push_back(*events[i].pitch);
        allowed.push_back(notes[i].allowed);
        approach[i] = notes[i].approach;
    }
    auto led = voice_lead_bass_line(pitches, allowed,
                                    std::span<const bool>(approach.get(), events.size()),
                                    kCatalogBassLow, kCatalogBassHigh);
    if (!led) return std::unexpected(generation_error_from(led.error()));
    for (std::size_t i = 0; i < events.size(); ++i) events[i].pitch = (*led)[i];
    return {};
}

}  // namespace

// Codes 1 to 7 select a table row, shifted by one; 0 and anything above 7 get a default
// BassFeelFactors.
BassFeelFactors bass_feel_factors(std::uint8_t feel_code) {
    static constexpr std::array<BassFeelFactors, 7> kFactors{{{0.16, 0.22},
                                                              {0.24, 0.32},
                                                              {0.08, 0.16},
                                                              {0.20, 0.22},
                                                              {0.14, 0.18},
                                                              {0.12, 0.18},
                                                              {0.08, 0.16}}};
    if (feel_code >= 1 && feel_code <= kFactors.size()) return kFactors[feel_code - 1];
    return {};
}

// The pitch class must lie in 0 to 11, otherwise nothing matches and the function throws. -1 marks
// that no candidate has been found yet.
std::uint8_t nearest_bass_pitch(int reference, int pitch_class) {
    int best = -1;
    // Ascending order with a strict comparison keeps the lower pitch on equal distance.
    for (int pitch = kCatalogBassLow; pitch <= kCatalogBassHigh; ++pitch) {
        if (pitch % 12 != pitch_class) continue;
        if (best < 0 || std::abs(pitch - reference) < std::abs(best - reference)) best = pitch;
    }
    if (best < 0) throw support::InternalError("two octaves contain every class");
    return static_cast<std::uint8_t>(best);
}

std::expected<std::vector<BassEvent>, GenerationError> compose_catalog_bass_line(
    const sequencer::Song& song, const style::StyleEngine& engine,
    const GenerationOptions& options, const CatalogClock& clock) {
    if (!engine.catalog_recipe) throw support::InternalError("catalog branch");
    const CatalogRecipe recipe = catalog_recipe_for_style(*engine.catalog_recipe);
    auto onsets = catalog_bass_positions(song, engine, options, clock);
    if (!onsets) return std::unexpected(invalid_generation_options(onsets.error()));

    const BassFeelFactors factors = bass_feel_factors(engine.bass_feel);
    const detail::SongSpans spans(song);
    const std::uint64_t seed = options.seed;
    std::vector<BassEvent> events;
    std::vector<LineNote> notes;
    // Reference for the first note; afterwards each emitted pitch takes its place. Skipped onsets
    // leave it unchanged.
    int previous = 36;
    for (const auto& [onset, phrase] : *onsets) {
        const sequencer::Chord* chord = spans.chords.holding(onset);
        if (chord == nullptr) continue;
        const auto symbol = harmony::parse_chord_symbol(chord->symbol);
        if (!symbol) continue;
        const std::uint64_t chord_end = detail::span_end(*chord);
        // A chord without length would make chord_end - 1 fall below its start and give the clamp
        // below reversed bounds.
        if (chord_end == chord->start_tick) throw support::InternalError("chord has a length");
        const bool at_start = onset == chord->start_tick;
        // Chord starts stay unswung, which the approach test in lead_walking_line relies on. Other
        // notes are held inside their own chord, so swing cannot carry them into the next harmony.
        const std::uint64_t placed =
            at_start ? onset
                     : std::clamp(swing_catalog_tick(clock, song, engine, onset), chord->start_tick,
                                  chord_end - 1);
        const CatalogBar bar = catalog_bar_at(clock, onset);
        const std::uint64_t step = catalog_step_index(bar, onset);
        // A pulse has eight steps, so step 12 lies in beat 1, and the bit tests below read the
        // position: 4 marks the second half of a beat, 8 an odd beat.
        const std::uint64_t beat = step / 8;
        const std::uint64_t group = bar.index / 4;

        const std::vector<int> tones = chord_tones(*symbol);
        const std::size_t n = tones.size();
        const bool phrase_chosen = phrase && !at_start;
        std::size_t k = at_start ? 0 : figure_tone(recipe.bass_figure, beat, group, n) % n;
        // The draw depends on seed, group and step, so equal steps within a group of four bar
        // indices receive the same draw.
        if (phrase_chosen)
            k = pick(rhythm::seeded_unit(seed, group, rhythm::rotated_tag(step + kPitchTag)), n);
        std::uint8_t pitch = nearest_bass_pitch(previous, tones[k]);
        NoteRole role = role_of_tone(k);
        PitchClassSet allowed = class_bit(pitch);
        if (recipe.bass_figure == static_cast<std::uint8_t>(Figure::Octave) && !at_start &&
            (step & 4) != 0) {
            pitch = static_cast<std::uint8_t>(nearest_bass_pitch(35, tones[0]) + 12);
            role = NoteRole::Octave;
            allowed = class_bit(pitch);
        } else if (recipe.bass_figure == static_cast<std::uint8_t>(Figure::Walking) &&
                   (step & 8) != 0 && !at_start) {
            const std::size_t tone =
                pick(rhythm::seeded_unit(seed, group, rhythm::rotated_tag(beat + kWalkTag)), n);
            pitch = nearest_bass_pitch(previous, tones[tone]);
            role = NoteRole::PassingTone;
            // An odd walking beat may move to any chord tone during voice leading, whereas other
            // notes start with a mask of just their own class.
            allowed = 0;
            for (const int t : tones) allowed |= class_bit(t);
            if (symbol->bass != harmony::kNoBass) allowed |= class_bit(symbol->bass);
        }
        // Even when the draw lands on tone 0 the role is not Root, so a walking line may still
        // turn this note into an approach.
        if (phrase_chosen) role = NoteRole::PassingTone;

        bool accent = false;
        double base = 90;
        // Phrase notes are softer and accented only on a chord start; the others are also accented
        // on every second pulse.
        if (phrase) {
            base = 76;
            accent = at_start;
        } else if (at_start || on_half_group(bar, onset)) {
            base = 104;
            accent = true;
        }
        BassEvent event;
        event.chord_label = chord->id;
        event.attribute = sequencer::kNeutralSectionClass;
        // The section is looked up at the placed tick, so a swung note takes the label and
        // velocity scale of the section it sounds in.
        if (const auto* section = spans.sections.holding(placed)) {
            event.source_label = section->id;
            event.attribute = section->section_class;
        }
        event.start_tick = placed;
        event.length = 1;
        event.pitch = pitch;
        event.required = accent;
        event.role = role;
        event.technique = recipe.bass_technique;
        event.velocity =
            note_velocity(base, accent, engine, options, factors.accent, event.attribute);
        events.push_back(std::move(event));
        notes.push_back({allowed, chord_end, group, false});
        previous = pitch;
    }
    if (recipe.bass_figure == static_cast<std::uint8_t>(Figure::Walking) && !events.empty()) {
        auto led = lead_walking_line(seed, events, notes);
        if (!led) return std::unexpected(led.error());
    }
    catalog_bass_gates(song, recipe, factors.gate, options, events);
    return events;
}

}  // namespace arranger
