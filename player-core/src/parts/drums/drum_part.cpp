/*
 * Turns the plan's drum events into score notes and lets chokes cut notes that are still ringing.
 * Events are first resolved to a note number and a choke flag, then sorted, because cutting and
 * variant choice both depend on what came before. The walk remembers the latest hit on each note,
 * so a choke can shorten it in the score. Hits also draw a sample variant that avoids recent
 * samples, with that memory cleared on entering a new section.
 */
#include "player/parts/drums/drum_part.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"
#include "player/parts/expression/section_cursor.hpp"
#include "rhythm/humanize_hash.hpp"
#include "sequencer/drum_piece.hpp"

namespace player::parts {
namespace {

using arranger::DrumEvent;
using sequencer::DrumPiece;

constexpr std::uint64_t kTakeTag = rhythm::stream_tag("TAKE");
// The sampled performance whose chokes cut their piece, and the recipe revision that brought
// chokes to the built-in styles.
constexpr std::uint32_t kChokingRevision = 3;
constexpr std::uint32_t kChokingRecipeRevision = 4;

bool known_piece(DrumPiece piece) { return static_cast<std::size_t>(piece) < sequencer::kDrumPieceCount; }

std::uint8_t drum_note(const DrumEvent& event) { return sequencer::general_midi_drum_note(event.piece, event.articulation); }

// Articulations 3 and 4 share a group, and values past the table fall into group 0. The group
// splits the variant memory of one note.
std::size_t articulation_group(std::uint8_t articulation) {
    constexpr std::array<std::uint8_t, 7> kGroups{0, 1, 2, 3, 3, 4, 5};
    return articulation < kGroups.size() ? kGroups[articulation] : 0;
}

// The notes a choke of the piece silences.
std::array<std::uint8_t, 2> choked_notes(DrumPiece piece) {
    switch (piece) {
        case DrumPiece::Snare: return {38, 37};
        case DrumPiece::Ride: return {51, 53};
        default: {
            // Returning the note twice is harmless: after the first cut it no longer counts as
            // sounding, so the second pass skips it.
            const std::uint8_t note = sequencer::general_midi_drum_note(piece, 0);
            return {note, note};
        }
    }
}

// Holds an index into the score's notes rather than a pointer, since the vector may reallocate as
// it grows.
struct OpenNote {
    bool sounding = false;
    std::size_t index = 0;
};

}  // namespace

// Maps a strike to a sample slot from its velocity layer and variant: note 38 at velocity 70 is
// layer 2, so slots 22 to 25. Notes 46 and 53 have three slots per layer, and variant 3 borrows
// the first slot of the layer above, or of the one below at the top. Strikes in different layers
// can therefore share a slot.
std::uint16_t drum_sample_slot(std::uint8_t note, std::uint8_t velocity, std::uint8_t variant) {
    const int l4 = velocity < 32 ? 0 : velocity < 64 ? 1 : velocity < 96 ? 2 : 3;
    const int l3 = velocity < 43 ? 0 : velocity < 86 ? 1 : 2;
    const int v = variant;
    int slot = 0;
    switch (note) {
        case 38: slot = std::array{4, 13, 22, 31}[static_cast<std::size_t>(l4)] + v; break;
        case 44:
        case 49:
        case 51: slot = v + 4 * l3; break;
        case 46: slot = v < 3 ? 3 * l4 + v : l4 < 3 ? 3 * (l4 + 1) : 3 * (l4 - 1); break;
        case 53: slot = v < 3 ? 3 * l3 + v : l3 < 2 ? 3 * (l3 + 1) : 3 * (l3 - 1); break;
        default: slot = v + 4 * l4; break;
    }
    return static_cast<std::uint16_t>(slot);
}

std::uint8_t pick_drum_variant(DrumVariantState& state, const DrumEvent& event, std::uint64_t seed) {
    const std::uint8_t note = drum_note(event);
    const std::size_t key = std::size_t{note} * kDrumGroups + articulation_group(event.articulation);
    std::array<std::uint8_t, 4> candidates{};
    std::size_t n = 0;
    for (std::uint8_t v = 0; v < 4; ++v) {
        const std::uint16_t slot = drum_sample_slot(note, event.velocity, v);
        // Slots are compared as well as variants because a borrowed slot can repeat a sample under
        // another variant number. The four variants of one strike have distinct slots, so each
        // test removes at most one and a candidate remains.
        if (slot != state.slot_by_key[key] && slot != state.slot_by_note[note] && v != state.variant_by_note[note])
            candidates[n++] = v;
    }
    std::uint8_t chosen = 0;
    if (n > 0) {
        const double u = rhythm::seeded_unit(seed, event.tick, rhythm::shifted_tag(kTakeTag + key));
        chosen = candidates[std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * u))];
    }
    const std::uint16_t slot = drum_sample_slot(note, event.velocity, chosen);
    state.slot_by_key[key] = slot;
    state.slot_by_note[note] = slot;
    state.variant_by_note[note] = chosen;
    return chosen;
}

// The section's own law decides first when it has one. Without it, the plan's revision must allow
// chokes, and a section with its own settings must also use a catalog recipe of the right
// revision. A tick outside every occurrence follows the plan alone.
bool drum_event_chokes(const arranger::Accompaniment& plan, const DrumEvent& event) {
    if (event.articulation != arranger::kChokeArticulation) return false;
    const bool default_flag = plan.sampled_revision.has_value();
    const bool default_chokes = default_flag && *plan.sampled_revision == kChokingRevision;
    const auto section = std::ranges::find_if(plan.source_occurrences, [&](const sequencer::PerformanceRange& r) {
        return r.performance_start <= event.tick && event.tick < r.performance_end;
    });
    if (section == plan.source_occurrences.end()) return default_chokes;
    if (const auto law = plan.section_laws.find(section->section_id); law != plan.section_laws.end())
        return law->second == kChokingRevision;
    if (!default_chokes) return false;
    const auto settings = plan.section_settings.find(section->section_id);
    if (settings == plan.section_settings.end()) return true;
    const auto manifest = arranger::section_style_manifest(settings->second);
    return manifest && (*manifest)->engine.catalog_recipe.has_value() &&
           (*manifest)->recipe_revision == kChokingRecipeRevision;
}

void generate_drum_part(const arranger::Accompaniment& plan, PreparedScore& score) {
    struct Stroke {
        const DrumEvent* event;
        bool chokes;
        std::uint8_t note;
    };
    std::vector<Stroke> strokes;
    strokes.reserve(plan.drums.size());
    for (const DrumEvent& event : plan.drums)
        if (known_piece(event.piece)) strokes.push_back({&event, drum_event_chokes(plan, event), drum_note(event)});
    // Chokes first at one tick, so a choke never cuts a hit that starts with it.
    std::ranges::stable_sort(strokes, [](const Stroke& a, const Stroke& b) {
        if (a.event->tick != b.event->tick) return a.event->tick < b.event->tick;
        if (a.chokes != b.chokes) return a.chokes;
        // The variant memory and the score follow this order, so hits at one tick are taken from
        // the lowest note up.
        return a.note < b.note;
    });
    std::array<OpenNote, 128> open{};
    SectionCursor cursor(plan);
    DrumVariantState variants;
    for (const Stroke& stroke : strokes) {
        const DrumEvent& event = *stroke.event;
        if (stroke.chokes) {
            for (const std::uint8_t cut : choked_notes(event.piece)) {
                if (!open[cut].sounding) continue;
                ScoreNote& ringing = score.notes[open[cut].index];
                // A note that already ended earlier keeps its end; a choke can only shorten.
                ringing.end = std::min(ringing.end, event.tick);
                open[cut].sounding = false;
            }
            // A choke adds no note of its own, whatever its velocity.
            continue;
        }
        if (event.velocity == 0) continue;
        // The current size is the index this note gets when pushed below. A new hit replaces the
        // entry, so a later choke cuts just the latest hit on that note.
        open[stroke.note] = {true, score.notes.size()};
        if (cursor.advance(event.tick)) variants = DrumVariantState{};
        ScoreNote note;
        note.start = event.tick;
        note.end = event.tick + event.length < event.tick ? UINT64_MAX : event.tick + event.length;
        note.key = stroke.note;
        note.velocity = event.velocity;
        note.lane = stroke.note;
        note.variant = pick_drum_variant(variants, event, cursor.seeds().drums);
        score.notes.push_back(note);
    }
}

}  // namespace player::parts
