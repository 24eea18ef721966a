/*
 * Tests the audition stream, which plays single preview notes on top of other audio. Some tests
 * start notes directly to look at channels and emitted events; others queue them in a ring and
 * render blocks, as playback does. Together they cover which notes are admitted, how channels are
 * reused, how long a note lasts, how many start per block, how the sound is mixed and what
 * silencing clears.
 */
#include <gtest/gtest.h>

#include "player/stream/audition_stream.hpp"
#include "stream_fixtures.hpp"

namespace player::stream {
namespace {

using session::PartRole;
using testing::RecordingSink;

// Takes values outside the playable range as they are, such as velocity 128, so that the admission
// test can present them.
std::uint64_t packed(std::uint16_t ms, std::uint8_t key, std::uint8_t string = 0, std::uint8_t velocity = 100) {
    return pack_audition_note({ms, key, string, velocity});
}

// The fixed rate of 48000 Hz underlies the sample counts further down: 25 ms is 1200 samples.
AuditionStream stream_for(PartRole role) {
    auto stream = new_audition_stream(role, 48000, session::Sound{});
    EXPECT_TRUE(stream);
    return *std::move(stream);
}

// The ring takes notes in split form. Checking that the one event was accepted rules out a full
// ring as the reason for a missing note later.
void queue(sync_core::AuditionRing& ring, std::uint64_t note) {
    const auto event = sync_core::split_audition_note(note);
    ASSERT_EQ(sync_core::push_audition_events(ring, {&event, 1}), 1u);
}

TEST(AuditionStream, AdmitsOnlyNotesTheRoleCanPlay) {
    struct Case {
        PartRole role;
        std::uint64_t note;
        bool admitted;
    };
    // The rows sit on or next to the limits: 25 and 2500 ms pass, 24 and 2501 fail. Each rejected
    // row breaks a single rule, so a failure points at the check concerned.
    const Case cases[] = {
        {PartRole::Keys, packed(25, 60), true},        {PartRole::Keys, packed(2500, 60), true},
        {PartRole::Keys, packed(24, 60), false},       {PartRole::Keys, packed(2501, 60), false},
        {PartRole::Keys, packed(100, 60, 0, 0), false}, {PartRole::Keys, packed(100, 60, 0, 128), false},
        {PartRole::Keys, packed(100, 60, 0, 127), true}, {PartRole::Keys, packed(100, 20), false},
        {PartRole::Keys, packed(100, 109), false},      {PartRole::Keys, packed(100, 21), true},
        {PartRole::Bass, packed(100, 40, 3), true},     {PartRole::Bass, packed(100, 40, 4), false},
        {PartRole::Bass, packed(100, 27, 0), false},    {PartRole::Bass, packed(100, 68, 0), false},
        {PartRole::Guitar, packed(100, 60, 5), true},   {PartRole::Guitar, packed(100, 60, 6), false},
        {PartRole::Guitar, packed(100, 39, 0), false},  {PartRole::Guitar, packed(100, 88, 0), true},
        {PartRole::Drums, packed(100, 34), false},      {PartRole::Drums, packed(100, 35), true},
        {PartRole::Drums, packed(100, 59), true},       {PartRole::Drums, packed(100, 60), false},
    };
    for (const Case& c : cases) {
        // Names the failing row by role number and packed note, since all rows share one
        // expectation.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.role) << " " << std::hex << c.note);
        EXPECT_EQ(admit_audition_event(c.note, c.role), c.admitted);
    }
}

TEST(AuditionStream, AKeyAlreadySoundingRestartsOnItsChannel) {
    AuditionStream stream = stream_for(PartRole::Keys);
    RecordingSink sink;
    start_audition_note(stream, packed(500, 60), &sink);
    start_audition_note(stream, packed(500, 64), &sink);
    // Key 60 is still sounding on channel 0, so this start reuses that channel and channel 2 stays
    // empty.
    start_audition_note(stream, packed(500, 60), &sink);
    EXPECT_TRUE(stream.channels[0]);
    EXPECT_TRUE(stream.channels[1]);
    EXPECT_FALSE(stream.channels[2]);
    // The note-off for 60 has to precede its second note-on, or it would end the new note. Key 64
    // is left alone.
    const std::vector<InsertEvent> expected = {{0, 15, kInsertNoteOn, 60, 100},
                                               {0, 15, kInsertNoteOn, 64, 100},
                                               {0, 15, kInsertNoteOff, 60, 0},
                                               {0, 15, kInsertNoteOn, 60, 100}};
    EXPECT_EQ(sink.events, expected);
}

TEST(AuditionStream, BassCutsItsLastNoteAndGuitarStringsSoundTogether) {
    AuditionStream bass = stream_for(PartRole::Bass);
    start_audition_note(bass, packed(500, 40, 0), nullptr);
    start_audition_note(bass, packed(500, 45, 2), nullptr);
    // Although the second note names string 2, it replaces the first on channel 0: the bass sounds
    // one note at a time.
    EXPECT_EQ(bass.channels[0]->note.key, 45);
    EXPECT_EQ(std::count_if(bass.channels.begin(), bass.channels.end(), [](const auto& c) { return c.has_value(); }), 1);

    AuditionStream guitar = stream_for(PartRole::Guitar);
    start_audition_note(guitar, packed(500, 52, 1), nullptr);
    start_audition_note(guitar, packed(500, 57, 3), nullptr);
    // Guitar notes land on the channel of their string, so different strings do not cut each
    // other.
    EXPECT_EQ(guitar.channels[1]->note.key, 52);
    EXPECT_EQ(guitar.channels[3]->note.key, 57);
    EXPECT_EQ(guitar.channels[3]->note.lift, 1);
    EXPECT_EQ(guitar.channels[3]->note.lift_variant, 4);  // the second note: started 1
}

// A 25 ms note lasts 1200 samples and so ends inside the third 512-sample block, 176 samples in.
// Adding a 96000-sample tail and rounding up to whole blocks gives 190 blocks, or 97280 samples.
TEST(AuditionStream, AShortNoteEndsOnItsChunkAndRingsOn2Seconds) {
    sync_core::AuditionRing ring(32);
    AuditionStream stream = stream_for(PartRole::Keys);
    RecordingSink sink;
    queue(ring, packed(25, 60));
    std::vector<float> left(512), right(512);
    std::uint64_t rendered = 0;
    std::uint64_t note_off_at = 0;
    while (true) {
        // The stream adds to the buffers, so without clearing them each block would pile onto the
        // last.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        // Set before rendering so that recorded offsets count from the start of the test, not of
        // the block.
        sink.block_start = rendered;
        render_audition_block(stream, ring, left, right, &sink);
        rendered += 512;
        if (note_off_at == 0 && !sink.of_kind(kInsertNoteOff).empty()) note_off_at = sink.of_kind(kInsertNoteOff)[0].offset;
        if (stream.remaining == 0) break;
        // Ends the test if the note never finishes; the expected length is less than half of this.
        ASSERT_LT(rendered, 200000u);
    }
    EXPECT_EQ(note_off_at, 1200u);
    EXPECT_EQ(rendered, (1200u + 96000u + 511u) / 512u * 512u);
    // The tail must be long enough for the piano voices to have died away when the stream goes
    // idle.
    EXPECT_FALSE(std::get<PianoSource>(stream.instrument.source)->pool().any_voice_sounding());
}

TEST(AuditionStream, SixteenNotesStartPerSubBlock) {
    sync_core::AuditionRing ring(32);
    AuditionStream stream = stream_for(PartRole::Drums);
    // Keys 35 to 54 are all playable drums and the ring has room for 20, so only the per-block
    // limit can hold notes back. The four left over stay queued for the second render.
    for (int i = 0; i < 20; ++i) queue(ring, packed(100, static_cast<std::uint8_t>(35 + i)));
    std::vector<float> left(64), right(64);
    render_audition_block(stream, ring, left, right, nullptr);
    EXPECT_EQ(stream.started, 16u);
    render_audition_block(stream, ring, left, right, nullptr);
    EXPECT_EQ(stream.started, 20u);
}

// The same note is rendered twice, first over silence to get the stream's own contribution, then
// over a constant level, where each sample must equal the clamped sum.
TEST(AuditionStream, MixesAt082OnTopAndClamps) {
    sync_core::AuditionRing ring(32);
    AuditionStream stream = stream_for(PartRole::Bass);
    queue(ring, packed(1000, 40));
    std::vector<float> base_left(4096, 0.0f), base_right(4096, 0.0f);
    render_audition_block(stream, ring, base_left, base_right, nullptr);

    sync_core::AuditionRing ring2(32);
    // A fresh stream and ring are needed, as the first pair has already moved past the note's
    // start.
    AuditionStream again = stream_for(PartRole::Bass);
    queue(ring2, packed(1000, 40));
    // At 0.9 any contribution above 0.1 reaches the clamp, and the opposite sign on the right
    // tests the lower limit's formula.
    std::vector<float> left(4096, 0.9f), right(4096, -0.9f);
    render_audition_block(again, ring2, left, right, nullptr);
    bool clamped = false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        EXPECT_FLOAT_EQ(left[i], std::clamp(0.9f + base_left[i], -1.0f, 1.0f));
        EXPECT_FLOAT_EQ(right[i], std::clamp(-0.9f + base_right[i], -1.0f, 1.0f));
        clamped = clamped || left[i] == 1.0f;
    }
    // Without a sample at full scale the comparisons above could pass with the upper clamp never
    // used.
    EXPECT_TRUE(clamped);
    // base holds 0.82 × the instrument: the audition instrument renders the soft-clipped part.
    EXPECT_LE(*std::max_element(base_left.begin(), base_left.end()), 0.98f * 0.82f);
}

TEST(AuditionStream, SilencingDropsQueuedNotesAndStopsSound) {
    sync_core::AuditionRing ring(32);
    AuditionStream stream = stream_for(PartRole::Guitar);
    queue(ring, packed(1000, 52, 1));
    std::vector<float> left(256), right(256);
    render_audition_block(stream, ring, left, right, nullptr);
    // The first note is sounding by now, while this one is only queued, so silencing has to deal
    // with both states.
    queue(ring, packed(1000, 55, 2));
    silence_audition_stream(stream, ring);
    // An empty ring shows that the waiting note is gone and cannot start in a later block; the two
    // checks after it cover the sounding one.
    EXPECT_EQ(ring.waiting(), 0u);
    EXPECT_EQ(stream.remaining, 0u);
    EXPECT_TRUE(std::none_of(stream.channels.begin(), stream.channels.end(), [](const auto& c) { return c.has_value(); }));
}

}  // namespace
}  // namespace player::stream
