// Exports are read back by a third-party reader (Debian's python3-mido).
#include "player/parts/export/take_midi_export.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "mido_reader.hpp"
#include "score_fixtures.hpp"

#include "support/testing/reference_tool.hpp"

namespace player::parts {
namespace {

using session::PartRole;

// One line per tempo, track name, program, control and note (absolute ticks), tracks from 0.
constexpr const char* kReaderScript = R"(import sys
import mido
mid = mido.MidiFile(sys.argv[1])
print('tracks', len(mid.tracks), 'division', mid.ticks_per_beat)
for ti, track in enumerate(mid.tracks):
    now = 0
    sounding = {}
    for msg in track:
        now += msg.time
        if msg.type == 'note_on' and msg.velocity > 0:
            sounding.setdefault((msg.channel, msg.note), []).append((now, msg.velocity))
        elif msg.type == 'note_off' or msg.type == 'note_on':
            start, velocity = sounding[(msg.channel, msg.note)].pop(0)
            print('note', ti, 'ch', msg.channel, 'key', msg.note, 'vel', velocity, start, now)
        elif msg.type == 'control_change':
            print('cc', ti, 'ch', msg.channel, msg.control, msg.value, 'at', now)
        elif msg.type == 'program_change':
            print('program', ti, 'ch', msg.channel, msg.program)
        elif msg.type == 'track_name' and ti > 0:
            print('name', ti, msg.name)
        elif msg.type == 'set_tempo':
            print('tempo', msg.tempo)
)";

// The script prints a note when it ends, so its output order depends on how notes overlap. Sorting
// removes that dependence, and the expected lists must be in the same plain text order: "cc 1 ch 7
// 120" comes before "cc 1 ch 7 64" because the character 1 sorts before 6.
std::vector<std::string> read_with_mido(const std::vector<std::uint8_t>& bytes) {
    auto lines = player::testing::read_with_mido(kReaderScript, bytes);
    std::ranges::sort(lines);
    return lines;
}

using testing::score_note;

// Builds a finalized score of four quarters, 1920 ticks at 480 per quarter. finalize_score runs
// last because it needs the notes and events in place; if it refuses them, the failure is recorded
// here and not left to surface in the exporter.
PreparedScore take(PartRole role, float tempo, std::vector<ScoreNote> notes, std::vector<ScoreEvent> events = {}) {
    PreparedScore score;
    score.role = role;
    score.tempo_bpm = tempo;
    score.ticks_per_quarter = 480;
    score.length_ticks = 1920;
    score.notes = std::move(notes);
    score.events = std::move(events);
    EXPECT_TRUE(finalize_score(score).has_value());
    return score;
}

// Each role has its own layout. Keys put both hands on channel 7, bass uses channel 0 and drums
// use channel 9, the General MIDI percussion channel as counted from 0. A guitar gets one track
// and channel per string, so lane 4 lands on track 5, channel 5. Pedal becomes controller 64 with
// 127 or 0, and a silence becomes controller 120. The track count includes track 0.
TEST(TakeMidiExport, AThirdPartyReaderSeesEachRolesTracksChannelsProgramsAndControls) {
    TESSALY_REQUIRE_REFERENCE(player::testing::mido_available(), player::testing::kMidoWhat);
    struct Case {
        std::string_view name;
        PreparedScore score;
        std::vector<std::string> lines;  // sorted
    };
    const Case cases[] = {
        {"keys at 120 BPM with pedal and a silence",
         take(PartRole::Keys, 120.0f, {score_note(0, 480, 60, 0, 90), score_note(480, 960, 64, 1, 80)},
              {{ScoreEventKind::PedalDown, 0, 240}, {ScoreEventKind::PedalUp, 0, 960},
               {ScoreEventKind::Silence, 0, 1440}}),
         {"cc 1 ch 7 120 0 at 1440", "cc 1 ch 7 64 0 at 960", "cc 1 ch 7 64 127 at 240", "name 1 Piano",
          "note 1 ch 7 key 60 vel 90 0 480", "note 1 ch 7 key 64 vel 80 480 960", "program 1 ch 7 0",
          "tempo 500000", "tracks 2 division 480"}},
        {"bass at 40 BPM",
         take(PartRole::Bass, 40.0f, {score_note(0, 1920, 28, 0, 127)}),
         {"name 1 Piano", "note 1 ch 0 key 28 vel 127 0 1920", "program 1 ch 0 33", "tempo 1500000",
          "tracks 2 division 480"}},
        {"drums without a program change",
         take(PartRole::Drums, 90.0f, {score_note(0, 120, 36, 36, 100), score_note(480, 600, 38, 38, 110)}),
         {"name 1 Piano", "note 1 ch 9 key 36 vel 100 0 120", "note 1 ch 9 key 38 vel 110 480 600",
          "tempo 666667", "tracks 2 division 480"}},
        {"guitar keeps the tracks of silent strings",
         take(PartRole::Guitar, 100.0f, {score_note(0, 480, 40, 0, 70), score_note(0, 480, 59, 4, 71), score_note(960, 1200, 64, 5, 72)}),
         {"name 1 Piano 1", "name 2 Piano 2", "name 3 Piano 3", "name 4 Piano 4", "name 5 Piano 5", "name 6 Piano 6",
          "note 1 ch 1 key 40 vel 70 0 480", "note 5 ch 5 key 59 vel 71 0 480", "note 6 ch 6 key 64 vel 72 960 1200",
          "program 1 ch 1 27", "program 2 ch 2 27", "program 3 ch 3 27", "program 4 ch 4 27", "program 5 ch 5 27",
          "program 6 ch 6 27", "tempo 600000", "tracks 7 division 480"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name goes in for each role, so the numbered names in the guitar case come from
        // its six tracks and not from the input.
        const auto bytes = export_take_midi(c.score, "Piano");
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
        EXPECT_EQ(read_with_mido(*bytes), c.lines);
    }
}

TEST(TakeMidiExport, TempoRoundsHalfAwayFromZeroAndSaturates) {
    // The tempo is in microseconds per quarter note, 60,000,000 divided by the BPM. The last two
    // cases leave the 32-bit range: 1e-9 BPM would need about 6e16 and stops at 4294967295, while
    // a negative tempo stops at 0.
    struct Case {
        float bpm;
        std::uint32_t tempo;
    };
    // 60e6 / 96 = 625000 exactly; 60e6 / 7 = 8571428.57...; 60e6 / 11 = 5454545.45...
    const Case cases[] = {{120.0f, 500000}, {40.0f, 1500000}, {96.0f, 625000}, {7.0f, 8571429},
                          {11.0f, 5454545}, {1e-9f, 4294967295u}, {-5.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        EXPECT_EQ(midi_tempo_of(c.bpm), c.tempo);
    }
}

// Both scores break a limit of the Standard MIDI File format. At 3 BPM a quarter lasts 20,000,000
// microseconds, more than the 16,777,215 that fit in 24 bits, and a division of 40000 exceeds the
// 15-bit maximum of 32767.
TEST(TakeMidiExport, ReturnsTheWritersMessageForScoresAFileCannotHold) {
    struct Case {
        std::string_view name;
        PreparedScore score;
        std::string message;
    };
    PreparedScore slow = take(PartRole::Keys, 3.0f, {score_note(0, 480, 60, 0, 90)});  // 20 s per quarter
    PreparedScore fine_division = take(PartRole::Keys, 120.0f, {score_note(0, 480, 60, 0, 90)});
    // Set after take() has finalized the score, so the oversized division meets the exporter and
    // not finalize_score.
    fine_division.ticks_per_quarter = 40000;
    const Case cases[] = {
        {"tempo beyond 24 bits", slow, "invalid SMF export: tempo or PPQ outside SMF bounds"},
        {"division beyond 15 bits", fine_division, "invalid SMF export: tempo or PPQ outside SMF bounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = export_take_midi(c.score, "Keys");
        ASSERT_FALSE(bytes.has_value());
        // Compares the kind as well as the text: the refusal has to be reported as a Write error
        // with the writer's message unchanged.
        EXPECT_EQ(bytes.error(), (TakeExportError{TakeExportErrorKind::Write, c.message}));
    }
}

}  // namespace
}  // namespace player::parts
