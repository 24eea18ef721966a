/*
 * Drives render_performance_block in blocks of chosen size and checks the cursor, the note events
 * handed to the sink, and the audio. Player keeps the RenderCursor between calls, so each block
 * continues the last, and tests change the transport or the score revision in between to cause a
 * resync, stop or restart. Three units meet here: score ticks at 960 a beat, host positions in
 * beats, and sample frames for cursor and events. At 120 BPM and 48 kHz a beat is 24000 frames and
 * a tick is 25. The last two tests cover the output level ramp, whose gain the caller holds while
 * level and peak live in OutputLevelState.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "player/stream/output_level_state.hpp"
#include "player/stream/performance_render.hpp"
#include "stream_fixtures.hpp"
#include "synth/piano_synth.hpp"

namespace player::stream {
namespace {

using session::PartRole;
using testing::instrument_for;
using testing::RecordingSink;
using testing::score_of;

// The first field is the host's position in beats and the second its tempo. With both empty, the
// render runs on its own cursor at the score's tempo.
constexpr PlaybackTransport kPlaying{std::nullopt, std::nullopt, true};
constexpr PlaybackTransport kStopped{std::nullopt, std::nullopt, false};

// Renders `frames` in blocks of `block`, recording events at absolute frames.
struct Player {
    PartInstrument instrument;
    parts::PreparedScore score;
    RenderCursor render;
    RecordingSink sink;
    // All audio rendered so far, so the size is also the absolute frame at which the next block
    // starts.
    std::vector<float> left, right;
    std::uint64_t revision = 1;

    // The same transport goes to each block and its position does not advance. A call with a
    // finite position should therefore cover a single block, or the next block would see the host
    // jump back.
    void play(std::size_t frames, std::size_t block, const PlaybackTransport& transport = kPlaying) {
        std::vector<float> l(block), r(block);
        for (std::size_t done = 0; done < frames; done += block) {
            // The last block is cut to what remains: 48100 frames in blocks of 512 end with one of
            // 484.
            const std::size_t n = std::min(block, frames - done);
            // Must be set before the render, since the sink receives its events during that call
            // and needs the block's start to report absolute frames.
            sink.block_start = left.size();
            render_performance_block(render, instrument, score, revision, transport, std::span(l).first(n),
                                     std::span(r).first(n), &sink);
            left.insert(left.end(), l.begin(), l.begin() + n);
            right.insert(right.end(), r.begin(), r.begin() + n);
        }
    }
    std::vector<std::uint64_t> onsets() const {
        std::vector<std::uint64_t> out;
        for (const auto& e : sink.of_kind(kInsertNoteOn)) out.push_back(e.offset);
        return out;
    }
};

Player player_for(PartRole role, parts::PreparedScore score) { return Player{instrument_for(role), std::move(score), {}, {}, {}, {}}; }

TEST(PerformanceRender, EmptySlicesRenderNothingAndLeaveTheCursor) {
    Player p = player_for(PartRole::Keys, score_of(PartRole::Keys, {{0, 960, 60}}));
    std::vector<float> left(16, 1.0f);
    // One empty channel makes the common length zero, so nothing syncs or advances, yet the longer
    // channel is still cleared.
    render_performance_block(p.render, p.instrument, p.score, 1, kPlaying, left, std::span<float>(), nullptr);
    EXPECT_FALSE(p.render.synced);
    EXPECT_EQ(p.render.cursor, 0u);
    EXPECT_TRUE(testing::all_zero(left));

    std::vector<float> l(512, 1.0f), r(300, 1.0f);
    // The cursor moves by the 300 common frames and not by the longer 512.
    render_performance_block(p.render, p.instrument, p.score, 1, kPlaying, l, r, nullptr);
    EXPECT_EQ(p.render.cursor, 300u);
    EXPECT_TRUE(testing::all_zero(std::span(l).subspan(300)));
}

TEST(PerformanceRender, AScoreOfAnotherRoleStaysSilent) {
    // The score is made for the keys while the instrument is a bass. The render must not even sync
    // to it.
    Player p = player_for(PartRole::Bass, score_of(PartRole::Keys, {{0, 960, 60}}));
    p.play(1024, 512);
    EXPECT_TRUE(testing::all_zero(p.left));
    EXPECT_FALSE(p.render.synced);
}

// Piano onsets land exactly on round(tick × samples per tick): the render before the onset is
// silent and from it on equals a piano started at frame 0.
TEST(PerformanceRender, PianoOnsetsAreSampleExact) {
    // 120 BPM at 44100 Hz: 22050 samples a beat, 22.96875 per tick, so ticks fall between samples.
    for (std::uint64_t tick : {1u, 7u, 333u, 961u}) {
        SCOPED_TRACE(tick);
        Player p{instrument_for(PartRole::Keys, 44100), score_of(PartRole::Keys, {{tick, tick + 960, 60}}), {}, {}, {}, {}};
        // A block of 173 frames puts the onsets at uneven places inside blocks, so an onset
        // rounded to a block start would be caught.
        p.play(40000, 173);
        // Tick 1 is 22.97 samples and rounds to 23; tick 7 is 160.78 and rounds to 161.
        const auto onset = static_cast<std::size_t>(std::llround(static_cast<double>(tick) * 44100.0 * 60.0 / (120.0 * 960.0)));
        ASSERT_EQ(p.onsets(), std::vector<std::uint64_t>{onset});
        EXPECT_TRUE(testing::all_zero(std::span(p.left).first(onset)));

        auto piano = synth::new_piano_synth(44100.0f, kPianoVoices);
        piano.play_piano_note(60, 0.0f, 100.0f / 127.0f);
        std::vector<float> l(4000, 0.0f), r(4000, 0.0f);
        piano.render_piano_block(l, r);
        for (std::size_t i = 0; i < l.size(); ++i) {
            // The bare piano has neither part level nor clip, so the keys' level of 1.48 and the
            // soft clip are applied to it here before comparing.
            ASSERT_NEAR(p.left[onset + i], soft_clip(l[i] * 1.48f), 1e-6) << i;
        }
    }
}

// The synthesizers start notes at their next 16-frame block boundary: the render's onset may lag
// round(tick × samples per tick) by less than one block, measured against the same note started
// at frame 0 of a fresh instrument (whose recording may open with silent samples).
TEST(PerformanceRender, SoundFontOnsetsFallWithinOneSynthBlock) {
    const auto first_sound = [](const std::vector<float>& samples) {
        return static_cast<std::size_t>(std::find_if(samples.begin(), samples.end(), [](float x) { return x != 0.0f; }) -
                                        samples.begin());
    };
    // The keys are left out because the piano has no such block grid and is held to the exact
    // sample above.
    for (PartRole role : {PartRole::Bass, PartRole::Guitar, PartRole::Drums}) {
        SCOPED_TRACE(static_cast<int>(role));
        const std::uint8_t key = role == PartRole::Drums ? 38 : 45;
        Player p = player_for(role, score_of(role, {{1001, 1960, key, 1}}));
        p.play(30000, 100);
        // 1001 ticks × 25 is frame 25025, which is no multiple of 16, so a lag to the next synth
        // block can show. The event itself must still carry the exact frame.
        const auto onset = static_cast<std::size_t>(std::llround(1001.0 * 48000.0 * 60.0 / (120.0 * 960.0)));
        EXPECT_EQ(p.onsets(), std::vector<std::uint64_t>{onset});

        PartInstrument reference = instrument_for(role);
        instrument_note_event(reference, p.score.notes[0], true);
        std::vector<float> left(4000), right(4000);
        render_part_instrument(reference, left, right);
        // Silent samples at the start of the recording. Adding them to the onset keeps them from
        // being counted as lag.
        const std::size_t lead = first_sound(left);
        ASSERT_LT(lead, left.size());
        EXPECT_GE(first_sound(p.left), onset + lead);
        EXPECT_LT(first_sound(p.left), onset + lead + kSynthBlockFrames);
    }
}

TEST(PerformanceRender, LoopEndNoteOffComesBeforeTheWrap) {
    // One beat loop at 120 BPM, 48 kHz: 24000 samples. The note ends at the loop end.
    Player p = player_for(PartRole::Bass, score_of(PartRole::Bass, {{0, 960, 40}}, 960));
    // Runs 100 frames past the second wrap so that its off and on pair is included. Frame 24000 is
    // 448 frames into a block of 512, so the wrap is handled in mid-block.
    p.play(48000 + 100, 512);
    const std::vector<InsertEvent> expected = {{0, 0, kInsertNoteOn, 40, 100},
                                               {24000, 0, kInsertNoteOff, 40, 0},
                                               {24000, 0, kInsertNoteOn, 40, 100},
                                               {48000, 0, kInsertNoteOff, 40, 0},
                                               {48000, 0, kInsertNoteOn, 40, 100}};
    EXPECT_EQ(p.sink.events, expected);
}

TEST(PerformanceRender, EventsBeyondTheLoopEndNeverPlay) {
    parts::PreparedScore score = score_of(PartRole::Bass, {{0, 480, 40}}, 960);
    // Tick 2000 would be frame 50000 if the loop end were ignored, so a run of 60000 frames is
    // long enough for a stray onset to show.
    score.events.push_back({parts::ScoreEventKind::NoteOn, 0, 2000});  // past the end
    Player p = player_for(PartRole::Bass, score);
    p.play(60000, 512);
    EXPECT_EQ(p.onsets(), (std::vector<std::uint64_t>{0, 24000, 48000}));
}

TEST(PerformanceRender, SameTickOffThenOnApplyTogetherInOrder) {
    // Both notes use key 40 and meet at tick 480, frame 12000. If the on came first, the off that
    // follows would release the new note.
    Player p = player_for(PartRole::Bass, score_of(PartRole::Bass, {{0, 480, 40}, {480, 960, 40}}, 960));
    p.play(20000, 512);
    const std::vector<InsertEvent> expected = {
        {0, 0, kInsertNoteOn, 40, 100}, {12000, 0, kInsertNoteOff, 40, 0}, {12000, 0, kInsertNoteOn, 40, 100}};
    EXPECT_EQ(p.sink.events, expected);
}

TEST(PerformanceRender, TempoOutsideTheFollowRangeFallsBackToTheScore) {
    struct Case {
        double tempo;
        double used;
    };
    // The range from 10 to 500 BPM is inclusive. 500 gives 5760 samples a beat, while 9.99, 500.01
    // and non-finite values give the score's 24000.
    for (const Case c : {Case{9.99, 120}, Case{10.0, 10}, Case{500.0, 500}, Case{500.01, 120}, Case{NAN, 120},
                         Case{INFINITY, 120}}) {
        SCOPED_TRACE(c.tempo);
        Player p = player_for(PartRole::Bass, score_of(PartRole::Bass, {{0, 480, 40}}, 960));
        p.play(512, 512, {std::nullopt, c.tempo, true});
        EXPECT_DOUBLE_EQ(p.render.samples_per_beat, 48000.0 * 60.0 / c.used);
    }
}

TEST(PerformanceRender, ExternalPositionFollowsWithinOneSampleAndResyncsFromTwo) {
    // 16-quarter loop; a note holds across the whole test.
    Player p = player_for(PartRole::Bass, score_of(PartRole::Bass, {{0, 15000, 40}}, 16 * 960));
    const double spb = 24000.0;
    // The first block syncs at the host's beat 0, so the cursor stands at 512 before drift is
    // tried.
    p.play(512, 512, {0.0, std::nullopt, true});
    ASSERT_EQ(p.render.cursor, 512u);
    struct Case {
        double drift_samples;
        bool resync;
    };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{-1, false}, Case{2, true}, Case{-2, true}}) {
        SCOPED_TRACE(c.drift_samples);
        p.sink.events.clear();
        const double position = (static_cast<double>(p.render.cursor) + c.drift_samples) / spb;
        // A drift of one sample is ignored and the cursor only advances by the block; from two
        // samples on it jumps to the host first. Over the five cases the cursor runs 512, 768,
        // 1024, 1280, 1538, 1792.
        const std::uint64_t expected_cursor = static_cast<std::uint64_t>(static_cast<double>(p.render.cursor) +
                                                                         (c.resync ? c.drift_samples : 0.0)) + 256;
        p.play(256, 256, {position, std::nullopt, true});
        EXPECT_EQ(p.render.cursor, expected_cursor);
        if (c.resync) {
            // Hard release, then the chase starts the note again at offset 0.
            const std::vector<InsertEvent> expected = {{p.left.size() - 256, 0, kInsertNoteOff, 40, 0},
                                                       {p.left.size() - 256, 0, kInsertNoteOn, 40, 100}};
            EXPECT_EQ(p.sink.events, expected);
        } else {
            // Within the tolerance the held note must go on undisturbed, with neither a release
            // nor a new start.
            EXPECT_TRUE(p.sink.events.empty());
        }
    }
}

TEST(PerformanceRender, LoopSeamPositionsCountAsInStep) {
    Player p = player_for(PartRole::Bass, score_of(PartRole::Bass, {{0, 900, 40}}, 960));
    const std::uint64_t loop = 24000;
    p.play(loop - 1, loop - 1, {0.0, std::nullopt, true});
    ASSERT_EQ(p.render.cursor, loop - 1);
    p.sink.events.clear();
    // The cursor stands at L − 1; the host says 0: one sample apart across the seam.
    render_performance_block(p.render, p.instrument, p.score, 1, {0.0, std::nullopt, true},
                             std::span(p.left).first(1), std::span(p.right).first(1), &p.sink);
    // A resync to the host's 0 would have left the cursor at 1 after this one frame. Reading 24000
    // shows that it simply ran on.
    EXPECT_EQ(p.render.cursor, loop);
    EXPECT_EQ(p.sink.of_kind(kInsertNoteOff).size(), 0u);
}

TEST(PerformanceRender, NonFinitePositionsAreIgnored) {
    for (double position : {NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(position);
        Player p = player_for(PartRole::Bass, score_of(PartRole::Bass, {{0, 960, 40}}, 16 * 960));
        // Two blocks with the same bad position: the cursor runs on from 0 through both, and a
        // resync at the second would show as another onset.
        p.play(1000, 500, {position, std::nullopt, true});
        EXPECT_EQ(p.render.cursor, 1000u);
        EXPECT_EQ(p.onsets(), std::vector<std::uint64_t>{0});
    }
}

TEST(PerformanceRender, NegativePositionWrapsIntoTheLoop) {
    Player p = player_for(PartRole::Bass, score_of(PartRole::Bass, {{0, 960, 40}}, 16 * 960));
    p.play(100, 100, {-0.5, std::nullopt, true});
    // Half a beat before the start is beat 15.5 of the 16-beat loop, frame 372000, plus the 100
    // frames rendered.
    EXPECT_EQ(p.render.cursor, static_cast<std::uint64_t>(15.5 * 24000) + 100);
}

TEST(PerformanceRender, StopReleasesOnceAndRestartChases) {
    Player p = player_for(PartRole::Keys, score_of(PartRole::Keys, {{0, 3000, 60}}, 4 * 960));
    // 30000 frames are 1.25 beats, or tick 1200, well inside the note that ends at tick 3000.
    p.play(30000, 512);
    ASSERT_EQ(p.onsets().size(), 1u);
    p.sink.events.clear();
    p.play(2048, 512, kStopped);
    // Four stopped blocks are rendered but only one note-off may appear: the first releases the
    // note and the others must not repeat it.
    EXPECT_EQ(p.sink.of_kind(kInsertNoteOff).size(), 1u);
    EXPECT_FALSE(p.render.synced);
    EXPECT_EQ(p.render.cursor, 0u);
    // The released note's tail rings on while stopped.
    EXPECT_FALSE(testing::all_zero(std::span(p.left).subspan(30000, 512)));
    p.sink.events.clear();
    // Restart with the host at beat 1.5: inside the note, which the chase starts at offset 0.
    p.play(512, 512, {1.5, std::nullopt, true});
    // 32048 is 30000 played plus 2048 stopped frames, the start of the restarted block. Beat 1.5
    // is tick 1440, after the note's own onset, so only the chase can start it.
    const std::vector<InsertEvent> expected = {{32048, 7, kInsertNoteOn, 60, 100}};
    EXPECT_EQ(p.sink.events, expected);
}

TEST(PerformanceRender, NewRevisionResyncsWithoutReleasingSoundingNotes) {
    Player p = player_for(PartRole::Bass, score_of(PartRole::Bass, {{0, 3000, 40}}, 4 * 960));
    p.play(4096, 512);
    const std::uint64_t cursor = p.render.cursor;
    p.sink.events.clear();
    // Only the revision number changes and the score stays the same. Unlike a resync caused by
    // host drift, this one must not release the held note and start it again.
    p.revision = 2;
    p.play(512, 512);
    EXPECT_TRUE(p.sink.events.empty());
    EXPECT_EQ(p.render.cursor, cursor + 512);
    EXPECT_EQ(p.render.synced_revision, std::optional<std::uint64_t>(2));
}

TEST(PerformanceRender, TempoChangeKeepsTheMusicalPosition) {
    Player p = player_for(PartRole::Bass, score_of(PartRole::Bass, {{0, 3000, 40}}, 4 * 960));
    p.play(24000, 500, {std::nullopt, 120.0, true});  // one beat
    p.play(100, 100, {std::nullopt, 60.0, true});
    // The cursor counts samples, so it is rescaled with the tempo: one beat is 24000 frames at 120
    // BPM and 48000 at 60, and the block then adds 100.
    EXPECT_EQ(p.render.cursor, 48000u + 100u);
}

TEST(OutputLevelRamp, MovesAtMost200PerSecondAndDecaysThePeak) {
    OutputLevelState state;
    ASSERT_TRUE(set_output_level(state, 1.0f));
    // The current gain belongs to the caller and carries over from call to call, while the state
    // holds the level it moves towards.
    float gain = 0.0f;
    std::vector<float> left(240, 1.0f), right(240, 1.0f);
    // Each frame may move the gain by 200 / 48000, about 0.0042, so going from 0 to 1 takes
    // exactly these 240 frames. The first frame already has one step applied.
    apply_output_level_ramp(state, left, right, gain, 48000);
    EXPECT_NEAR(gain, 1.0f, 1e-5);
    EXPECT_NEAR(left[0], 200.0f / 48000.0f, 1e-7);
    EXPECT_NEAR(left[119], 120.0f * 200.0f / 48000.0f, 1e-5);
    EXPECT_FLOAT_EQ(state.peak.load(), left[239]);

    const float peak = state.peak.load();
    std::vector<float> silent_left(480, 0.0f), silent_right(480, 0.0f);
    apply_output_level_ramp(state, silent_left, silent_right, gain, 48000);
    // In silence the peak falls by exp(-frames / 8640), and 8640 frames are 180 ms at 48 kHz.
    // These 480 frames leave about 94.6% of it.
    EXPECT_NEAR(state.peak.load(), peak * std::exp(-480.0 / 8640.0), 1e-6);

    // NaN is refused and the old level stays, while finite values outside 0 to 1 are clamped to
    // the nearer end.
    EXPECT_FALSE(set_output_level(state, NAN));
    EXPECT_EQ(state.level.load(), 1.0f);
    set_output_level(state, 3.0f);
    EXPECT_EQ(state.level.load(), 1.0f);
    set_output_level(state, -1.0f);
    EXPECT_EQ(state.level.load(), 0.0f);
    EXPECT_EQ(OutputLevelState{}.level.load(), 0.85f);
}

// Once the gain has arrived the block is scaled four frames at a time: the peak must still find
// the loudest sample wherever it lies (inside a group of four or in the tail) and pass over NaN.
TEST(OutputLevelRamp, PeakAfterTheRampFindsEverySampleAndSkipsNaN) {
    struct Case {
        const char* name;
        float value;
        float expected_peak;
    };
    // Expected peaks are magnitudes after the 0.5 gain, so -0.7 gives 0.35. When the NaN is
    // skipped, the loudest sample left is the right channel's -0.12, which gives 0.06.
    const Case cases[] = {{"loud", 0.9f, 0.45f}, {"loud negative", -0.7f, 0.35f}, {"NaN", NAN, 0.06f}};
    for (const Case& c : cases) {
        // The lengths give a tail alone, one whole group of four, a group with a tail of three,
        // and three groups with a tail of one.
        for (std::size_t n : {1u, 4u, 7u, 13u}) {
            for (std::size_t at = 0; at < n; ++at) {
                SCOPED_TRACE(::testing::Message() << c.name << " length " << n << " at " << at);
                OutputLevelState state;
                ASSERT_TRUE(set_output_level(state, 0.5f));
                float gain = 0.5f;  // arrived: no ramp
                // The special sample goes into the left channel at even places and into the right
                // at odd ones, so both channels take part in the peak search.
                std::vector<float> left(n, 0.1f), right(n, -0.12f);
                (at % 2 == 0 ? left : right)[at] = c.value;
                const float peak = apply_output_level_ramp(state, left, right, gain, 48000);
                EXPECT_EQ(peak, c.expected_peak);
                EXPECT_EQ(gain, 0.5f);
                for (std::size_t i = 0; i < n; ++i) {
                    // Leaves out the one left sample that was replaced. At odd places the
                    // replacement is in the right channel, so the whole left channel is checked.
                    if (i != at || at % 2 != 0) {
                        EXPECT_EQ(left[i], 0.05f) << i;
                    }
                }
            }
        }
    }
    // A ramp that arrives inside the block: the frames after it are scaled by the level itself.
    OutputLevelState state;
    ASSERT_TRUE(set_output_level(state, 0.5f));
    // Starts three ramp steps below the level, so the ramp ends within the first frames of the
    // nine.
    float gain = 0.5f - 3.0f * 200.0f / 48000.0f;
    std::vector<float> left(9, 1.0f), right(9, 1.0f);
    apply_output_level_ramp(state, left, right, gain, 48000);
    // Exact equality: on arrival the gain is set to the level itself, so no rounding from the
    // added steps remains in it.
    EXPECT_EQ(gain, 0.5f);
    for (std::size_t i = 3; i < 9; ++i) EXPECT_EQ(left[i], 0.5f) << i;
    EXPECT_LT(left[1], 0.5f);
}

}  // namespace
}  // namespace player::stream
