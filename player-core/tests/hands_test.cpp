/*
 * Exercises the record of held notes that sits between a score and its outputs. Score events go in
 * through apply_score_event, which drives an instrument and, when a sink is given, reports each
 * change to it as an insert event with a frame offset. The tests compare those reports, the slots
 * in StreamHands and the instrument's own state, since the three have to agree. Chasing brings the
 * held notes in line with a position in the score, and replaying repeats them to an output that
 * joins late.
 */
#include <gtest/gtest.h>

#include <variant>

#include "player/stream/hands.hpp"
#include "stream_fixtures.hpp"

namespace player::stream {
namespace {

using parts::ScoreEvent;
using parts::ScoreEventKind;
using session::PartRole;
using testing::instrument_for;
using testing::RecordingSink;
using testing::score_of;

// `note` is the index of a note in the score, not its key, and has no bearing on pedal or silence
// events.
ScoreEvent event(ScoreEventKind kind, std::uint32_t note = 0) { return ScoreEvent{kind, note, 0}; }

TEST(StreamHands, ANoteOnForAHeldKeyEndsTheOldNoteFirst) {
    for (PartRole role : {PartRole::Keys, PartRole::Bass, PartRole::Drums}) {
        SCOPED_TRACE(static_cast<int>(role));
        const auto score = score_of(role, {{0, 960, 40}, {960, 1920, 40}});
        PartInstrument instrument = instrument_for(role);
        StreamHands hands;
        RecordingSink sink;
        apply_score_event(hands, instrument, score, event(ScoreEventKind::NoteOn, 0), 3, &sink);
        apply_score_event(hands, instrument, score, event(ScoreEventKind::NoteOn, 1), 17, &sink);
        const std::uint8_t ch = insert_channel(role, 0);
        // Both events at offset 17 are for key 40, so their order matters: with the note-on first,
        // the note-off after it would end the new note.
        const std::vector<InsertEvent> expected = {
            {3, ch, kInsertNoteOn, 40, 100}, {17, ch, kInsertNoteOff, 40, 0}, {17, ch, kInsertNoteOn, 40, 100}};
        EXPECT_EQ(sink.events, expected);
    }
}

TEST(StreamHands, GuitarStringsHoldOneNoteAndStaleNoteOffsDoNothing) {
    // Same string, different keys: the second cuts the first; the first's note-off later finds
    // another key in the slot.
    auto score = score_of(PartRole::Guitar, {{0, 960, 52, 2, 1}, {480, 1920, 55, 2, 1}});
    PartInstrument guitar = instrument_for(PartRole::Guitar);
    StreamHands hands;
    RecordingSink sink;
    apply_score_event(hands, guitar, score, event(ScoreEventKind::NoteOn, 0), 0, &sink);
    apply_score_event(hands, guitar, score, event(ScoreEventKind::NoteOn, 1), 1, &sink);
    // finalize_score cut the first note at the second's start; the stale off is replayed here.
    apply_score_event(hands, guitar, score, event(ScoreEventKind::NoteOff, 0), 2, &sink);
    ASSERT_TRUE(hands.entries[2]);
    // The slot is the string, number 2 here, and not the key. The late note-off for key 52 finds
    // 55 there and has to leave it alone, so the list below has no fourth event.
    EXPECT_EQ(hands.entries[2]->note.key, 55);
    const std::vector<InsertEvent> expected = {
        {0, 3, kInsertNoteOn, 52, 100}, {1, 3, kInsertNoteOff, 52, 0}, {1, 3, kInsertNoteOn, 55, 100}};
    EXPECT_EQ(sink.events, expected);
}

// Lift voices are observable as extra synthesizer voices after the note ends.
std::size_t voices_after(PartInstrument& guitar) { return std::get<synth::SoundFontSynth>(guitar.source).active_voice_count(); }

TEST(StreamHands, OnlyANotesOwnNoteOffPlaysItsLift) {
    const auto score = score_of(PartRole::Guitar, {{0, 960, 52, 2, 1}, {960, 1920, 55, 2, 1}});
    struct Case {
        const char* how;
        bool lift;
    };
    // The five ways a held note can end. Only the first may add a lift; the others differ in
    // whether the old voices ring on and whether a new note takes the string.
    for (const Case c : {Case{"own note-off", true}, Case{"cut by a new note", false}, Case{"silence", false},
                         Case{"stop", false}, Case{"chase", false}}) {
        SCOPED_TRACE(c.how);
        PartInstrument guitar = instrument_for(PartRole::Guitar);
        StreamHands hands;
        apply_score_event(hands, guitar, score, event(ScoreEventKind::NoteOn, 0), 0, nullptr);
        // The number of voices one note uses, taken as the unit for the checks below. Nothing is
        // rendered in this test, so released voices do not fade out and still count.
        const std::size_t before = voices_after(guitar);
        const std::string how = c.how;
        if (how == "own note-off") {
            apply_score_event(hands, guitar, score, event(ScoreEventKind::NoteOff, 0), 0, nullptr);
            EXPECT_GT(voices_after(guitar), before);
        } else if (how == "cut by a new note") {
            apply_score_event(hands, guitar, score, event(ScoreEventKind::NoteOn, 1), 0, nullptr);
            EXPECT_EQ(voices_after(guitar), 2 * before);  // the released note and the new one
        } else if (how == "silence") {
            apply_score_event(hands, guitar, score, event(ScoreEventKind::Silence), 0, nullptr);
            // Silence cuts the voices at once, unlike the other endings, which leave the released
            // note in the count.
            EXPECT_EQ(voices_after(guitar), 0u);
        } else if (how == "stop") {
            // The false asks for no lift, so the count stays where it was: the old note is
            // released and nothing is added.
            release_held_note(hands, 2, false, guitar, 0, nullptr);
            EXPECT_EQ(voices_after(guitar), before);
        } else {
            chase_held_notes(hands, guitar, score, 1500.0, nullptr);  // inside the second note
            EXPECT_EQ(voices_after(guitar), 2 * before);  // the released note and the chased one, no lift
        }
        // The string is taken again only where the second note was started; after the other three
        // endings its slot must be empty.
        EXPECT_EQ(hands.entries[2].has_value(), how == "cut by a new note" || how == "chase");
    }
}

TEST(StreamHands, SilenceReleasesEverythingAndLiftsThePedal) {
    const auto score = score_of(PartRole::Keys, {{0, 960, 60}, {0, 960, 64}});
    PartInstrument keys = instrument_for(PartRole::Keys);
    StreamHands hands;
    RecordingSink sink;
    apply_score_event(hands, keys, score, event(ScoreEventKind::NoteOn, 0), 0, &sink);
    apply_score_event(hands, keys, score, event(ScoreEventKind::NoteOn, 1), 0, &sink);
    apply_score_event(hands, keys, score, event(ScoreEventKind::PedalDown), 1, &sink);
    EXPECT_TRUE(std::get<PianoSource>(keys.source)->sustain_pedal());
    // Drops the events of the set-up, so the comparison below covers what silence alone sends.
    sink.events.clear();
    apply_score_event(hands, keys, score, event(ScoreEventKind::Silence), 5, &sink);
    // The pedal is lifted before the note-offs; with the pedal still down, a receiver would go on
    // sustaining the released notes. The notes follow in ascending key order.
    const std::vector<InsertEvent> expected = {
        {5, 7, kInsertPedal, 0, 0}, {5, 7, kInsertNoteOff, 60, 0}, {5, 7, kInsertNoteOff, 64, 0}};
    EXPECT_EQ(sink.events, expected);
    EXPECT_FALSE(std::get<PianoSource>(keys.source)->sustain_pedal());
    // Fails only if a voice sounds while key 60 is still down, so a tail that rings on after the
    // key is up is accepted.
    EXPECT_FALSE(std::get<PianoSource>(keys.source)->pool().any_voice_sounding() &&
                 std::get<PianoSource>(keys.source)->key_down(60));
}

TEST(StreamHands, ChaseKeepsMatchingNotesAndStartsOthers) {
    const auto score = score_of(PartRole::Bass, {{0, 1920, 40}, {960, 2880, 45}, {2000, 3000, 47}});
    PartInstrument bass = instrument_for(PartRole::Bass);
    StreamHands hands;
    RecordingSink sink;
    apply_score_event(hands, bass, score, event(ScoreEventKind::NoteOn, 0), 0, &sink);
    sink.events.clear();
    // Position 1000 lies inside 0 to 1920 and 960 to 2880 but before 2000. Key 40 is already held
    // and must not be struck again, so the one event is the start of 45.
    chase_held_notes(hands, bass, score, 1000.0, &sink);  // 40 still sounds, 45 has started
    const std::vector<InsertEvent> expected = {{0, 0, kInsertNoteOn, 45, 100}};
    EXPECT_EQ(sink.events, expected);
    sink.events.clear();
    // At 2500 key 40 has ended at 1920, 45 lasts until 2880 and 47 began at 2000. The ended note
    // is released before the new one starts, and 45 gives no event.
    chase_held_notes(hands, bass, score, 2500.0, &sink);  // 40 over, 45 holds, 47 starts
    const std::vector<InsertEvent> later = {{0, 0, kInsertNoteOff, 40, 0}, {0, 0, kInsertNoteOn, 47, 100}};
    EXPECT_EQ(sink.events, later);
}

TEST(StreamHands, ChasingDrumsStartsNothing) {
    const auto score = score_of(PartRole::Drums, {{0, 960, 36}});
    PartInstrument drums = instrument_for(PartRole::Drums);
    StreamHands hands;
    RecordingSink sink;
    // Position 100 is inside the hit's span, so a pitched role would start it; a drum hit joined
    // midway must not be struck late.
    chase_held_notes(hands, drums, score, 100.0, &sink);
    EXPECT_TRUE(sink.events.empty());
    EXPECT_FALSE(hands.entries[36]);
}

TEST(StreamHands, ReplaysHeldNotesToANewInsertAndInstrument) {
    const auto score = score_of(PartRole::Keys, {{0, 960, 60}, {0, 960, 67}});
    PartInstrument keys = instrument_for(PartRole::Keys);
    StreamHands hands;
    // The higher key is played first on purpose. The replay below is expected as 60 then 67, so it
    // follows the slots and not the order of playing.
    apply_score_event(hands, keys, score, event(ScoreEventKind::NoteOn, 1), 0, nullptr);
    apply_score_event(hands, keys, score, event(ScoreEventKind::NoteOn, 0), 0, nullptr);
    apply_score_event(hands, keys, score, event(ScoreEventKind::PedalDown), 0, nullptr);
    RecordingSink sink;
    replay_held_notes_to_insert(hands, PartRole::Keys, sink);
    // The pedal goes out ahead of the notes, so the receiver has it down before the first key
    // arrives.
    const std::vector<InsertEvent> expected = {
        {0, 7, kInsertPedal, 1, 0}, {0, 7, kInsertNoteOn, 60, 100}, {0, 7, kInsertNoteOn, 67, 100}};
    EXPECT_EQ(sink.events, expected);

    // The same held state must also carry over to an instrument that has received no events of its
    // own.
    PartInstrument fresh = instrument_for(PartRole::Keys);
    replay_held_notes_on_instruments(hands, fresh);
    auto& piano = *std::get<PianoSource>(fresh.source);
    EXPECT_TRUE(piano.sustain_pedal());
    EXPECT_TRUE(piano.key_down(60));
    EXPECT_TRUE(piano.key_down(67));
}

}  // namespace
}  // namespace player::stream
