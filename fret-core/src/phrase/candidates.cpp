/*
 * Precomputes what the transition costs read from each voicing: sorted notes, packed string codes,
 * fret range, fingering and a cost of its own. prepare_phrase_candidates validates each voicing
 * before packing it and adds the list of eligible indices per step. The packed candidates point
 * back into the caller's steps, which must outlive them and stay unmoved.
 */
#include "fret/phrase_tables.hpp"
#include "material/shape_core.hpp"

namespace fret {

PhraseCandidate prepare_phrase_candidate(const FrettedVoicing& voicing,
                                         const PhraseArrangementConfig& config) {
    PhraseCandidate c;
    c.voicing = &voicing;
    for (std::size_t s = 0; s < 6; ++s) {
        if (!voicing.sounding[s]) continue;
        // Insertion keeps the list ordered by pitch, then string index (strings arrive ascending).
        PhraseNote note{s, *voicing.sounding[s]};
        std::size_t j = c.notes.count;
        // Strict comparison leaves equal pitches in string order, which align_voices needs to
        // match held notes.
        for (; j > 0 && note.pitch < c.notes.items[j - 1].pitch; --j)
            c.notes.items[j] = c.notes.items[j - 1];
        c.notes.items[j] = note;
        ++c.notes.count;
    }
    for (std::size_t s = 0; s < 6; ++s) {
        const StringFret state = voicing.strings[s];
        c.fretted_strings += state.is_fretted() ? 1 : 0;
        // Muted is 0, open is 1 and fret f is f + 1, so fret 3 becomes 4 and one byte holds both
        // kind and fret.
        c.string_codes[s] = state.is_muted() ? 0 : state.is_open() ? 1 : static_cast<std::uint8_t>(state.fret + 1);
        c.string_pitches[s] = voicing.sounding[s].value_or(0xFF);
    }
    c.lowest_fret = lowest_fretted_fret(voicing.strings);
    c.span = fretted_span(voicing.strings);
    const auto shape = detail::summarize_compact(voicing.strings, true);
    c.playable = shape.has_value();
    c.fingers_used = shape ? shape->fingers_used : 0;
    // 2 means no four-finger fingering exists, 1 a fingering with a barre, 0 one without.
    c.barre_state = !shape ? 2 : shape->barre ? 1 : 0;
    // An unplayable shape reports 0 fingers, so its fretted strings are charged instead. Frets 1 3
    // 3 2 1 1 with all weights 1 cost span 2 + fingers 4 + barre 1 = 7.
    c.static_cost = std::uint64_t{config.span_weight} * c.span +
                    std::uint64_t{config.fingers_weight} * (c.playable ? c.fingers_used : c.fretted_strings) +
                    std::uint64_t{config.barre_weight} * (c.barre_state == 1 ? 1 : 0);
    return c;
}

std::expected<PreparedPhrase, PhraseArrangementError> prepare_phrase_candidates(
    const std::vector<PhraseStep>& steps, const PhraseArrangementConfig& config) {
    PreparedPhrase phrase;
    phrase.candidates.resize(steps.size());
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const auto& voicings = steps[s].candidates;
        phrase.candidates[s].reserve(voicings.size());
        for (std::size_t v = 0; v < voicings.size(); ++v) {
            if (auto checked = check_fretted_voicing(voicings[v]); !checked)
                return std::unexpected(
                    PhraseArrangementError::invalid_candidate(s, v, checked.error().message));
            // Voicings excluded by a lock are prepared too, so positions here match the indices in
            // the eligible lists.
            phrase.candidates[s].push_back(prepare_phrase_candidate(voicings[v], config));
        }
    }
    phrase.eligible = eligible_candidates(steps);
    return phrase;
}

}  // namespace fret
