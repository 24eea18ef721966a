/*
 * Plays strikes, releases and stops on voice pools and checks which voice a strike lands on and
 * what state it leaves behind. A pool from make_pool starts idle, and fill loads it from voice 0
 * up, so key and voice index can be derived from each other. Serials count strikes from 1, so a
 * smaller serial means an older strike, and the stealing cases rest on that order.
 */
#include "synth/voice_pool.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr std::uint8_t kFirstKey = 40;  // voice v of a filled pool plays key 40 + v

synth::VoicePool make_pool(std::size_t voices = 24) {
    std::vector<synth::PianoVoice> list;
    for (std::size_t i = 0; i < voices; ++i) list.emplace_back(kRate, synth::PianoParams{});
    return synth::new_voice_pool(std::move(list));
}

// Needs a fresh pool with at least `notes` voices: beyond that, strikes would steal and key 40 + v
// would no longer sit on voice v. fill(pool, 3) leaves keys 40, 41 and 42 with serials 1, 2 and 3.
void fill(synth::VoicePool& pool, std::size_t notes) {
    for (std::size_t i = 0; i < notes; ++i) pool.allocate_voice(static_cast<std::uint8_t>(kFirstKey + i), 0.0f, 0.8f);
}

void render_until_silent(synth::VoicePool& pool) {
    std::vector<float> left(4096), right(4096);
    // The block limit turns a voice that never dies away into a failed test instead of an endless
    // loop. 100000 blocks of 4096 frames are about 8533 seconds of sound at 48 kHz.
    for (int block = 0; block < 100000 && pool.any_voice_sounding(); ++block) pool.render_pool_voices(left, right, 4096);
    ASSERT_FALSE(pool.any_voice_sounding());
}

TEST(VoicePool, FreshPoolHandsOutVoicesInListOrder) {
    auto pool = make_pool();
    for (std::size_t i = 0; i < 24; ++i) {
        const auto v = pool.allocate_voice(static_cast<std::uint8_t>(kFirstKey + i), 0.0f, 0.8f);
        ASSERT_EQ(v, i);
        EXPECT_EQ(pool.serial_of(i), i + 1);
        EXPECT_EQ(pool.key_of(i), kFirstKey + i);
        EXPECT_TRUE(pool.held(i));
        EXPECT_TRUE(synth::piano_voice_sounding(pool.voice(i)));
    }
}

TEST(VoicePool, StealingChoosesSameKeyThenIdleThenEarliestReleasingThenOldest) {
    using Setup = std::function<void(synth::VoicePool&)>;
    struct Case {
        const char* name;
        Setup setup;
        std::uint8_t key;
        std::size_t voice;
    };
    // Key 100 lies outside the filled keys 40 to 63, so it matches no voice and the choice falls
    // to state and age. With 23 voices filled, voice 23 is still idle and beats releasing voice 3.
    // A restrike moves voice 0 from serial 1 to 25, which leaves voice 1 with serial 2 as the
    // oldest.
    const std::vector<Case> cases = {
        {"a repeated key strikes its own voice again", [](auto& p) { fill(p, 24); }, kFirstKey + 7, 7},
        {"a released key is struck on its own voice",
         [](auto& p) { fill(p, 24); p.release_voices_for_key(kFirstKey + 9); }, kFirstKey + 9, 9},
        {"an idle voice beats a releasing one",
         [](auto& p) { fill(p, 23); p.release_voices_for_key(kFirstKey + 3); }, 100, 23},
        {"among idle voices the smallest serial wins",
         [](auto& p) { fill(p, 2); p.stop_all_voices(); render_until_silent(p); }, 100, 2},
        {"the released voice started longest ago goes first",
         [](auto& p) {
             fill(p, 24);
             // Voice 15 is released first, but voices 15, 5 and 10 carry serials 16, 6 and 11, so
             // voice 5 wins: age counts from the strike, not from the release.
             for (int v : {15, 5, 10}) p.release_voices_for_key(static_cast<std::uint8_t>(kFirstKey + v));
         },
         100, 5},
        {"with nothing released the oldest goes, though its key is held", [](auto& p) { fill(p, 24); }, 100, 0},
        {"a restrike makes a voice young again",
         [](auto& p) { fill(p, 24); p.allocate_voice(kFirstKey, 0.0f, 0.5f); }, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = make_pool();
        c.setup(pool);
        const std::uint64_t before = pool.serial_of(c.voice);
        EXPECT_EQ(pool.allocate_voice(c.key, 0.0f, 0.7f), c.voice);
        EXPECT_GT(pool.serial_of(c.voice), before);
        EXPECT_EQ(pool.key_of(c.voice), c.key);
        EXPECT_TRUE(pool.held(c.voice));
        EXPECT_FALSE(synth::piano_voice_releasing(pool.voice(c.voice)));
    }
}

TEST(VoicePool, RepeatedKeyStartsNoSecondVoice) {
    auto pool = make_pool();
    pool.allocate_voice(60, 0.0f, 0.8f);
    pool.allocate_voice(60, 0.0f, 0.8f);
    EXPECT_TRUE(synth::piano_voice_sounding(pool.voice(0)));
    EXPECT_FALSE(synth::piano_voice_sounding(pool.voice(1)));
    // Both strikes went to voice 0, and the second replaced serial 1 with 2.
    EXPECT_EQ(pool.serial_of(0), 2u);
}

TEST(VoicePool, ReleasesTouchOnlyHeldVoicesOfTheKey) {
    auto pool = make_pool(4);
    // Voice 3 stays unplayed, as the witness that release_all_voices starts nothing on an idle
    // voice.
    fill(pool, 3);
    pool.release_voices_for_key(90);  // nobody plays it
    for (std::size_t v = 0; v < 3; ++v) EXPECT_TRUE(pool.held(v));
    pool.release_voices_for_key(kFirstKey + 1);
    EXPECT_FALSE(pool.held(1));
    EXPECT_TRUE(pool.voice(1).modal.released);
    EXPECT_TRUE(pool.held(0));
    EXPECT_FALSE(pool.voice(0).modal.released);
    pool.release_voices_for_key(kFirstKey + 1);  // a second release changes nothing
    EXPECT_TRUE(synth::piano_voice_sounding(pool.voice(1)));

    pool.release_all_voices();
    for (std::size_t v = 0; v < 3; ++v) {
        EXPECT_FALSE(pool.held(v));
        EXPECT_TRUE(pool.voice(v).modal.released);
    }
    EXPECT_FALSE(synth::piano_voice_sounding(pool.voice(3))) << "an idle voice stays idle";
}

TEST(VoicePool, StoppedVoicesIgnoreReleasesAndRestartCleanly) {
    auto pool = make_pool(2);
    fill(pool, 2);
    std::vector<float> left(64), right(64);
    // Moves the voices off their starting values, so the checks at the end can tell a reset voice
    // from one that simply carried on.
    pool.render_pool_voices(left, right, 64);
    pool.stop_all_voices();
    pool.release_voices_for_key(kFirstKey);
    EXPECT_FALSE(pool.voice(0).modal.released) << "a stopping voice is not released again";
    EXPECT_TRUE(pool.voice(0).stopping);
    EXPECT_FALSE(pool.held(0));

    EXPECT_EQ(pool.allocate_voice(kFirstKey, 0.0f, 0.6f), 0u);
    const synth::PianoVoice& v = pool.voice(0);
    EXPECT_FALSE(v.stopping);
    EXPECT_EQ(v.fade_level, 1.0f);
    EXPECT_TRUE(v.modal.active);
    EXPECT_FALSE(v.modal.released);
    // Silenced before the strike: fresh oscillator phases and only the new strike's energy.
    EXPECT_EQ(v.modal.partials.osc1_x[0], 0.0);
    EXPECT_EQ(v.modal.partials.osc1_y[0], 1.0);
    EXPECT_EQ(v.modal.partials.envelope[0], 0.0f);
    EXPECT_EQ(v.modal.noise.index, 0u);
}

TEST(VoicePool, EmptyPoolDoesNothing) {
    auto pool = synth::new_voice_pool({});
    EXPECT_EQ(pool.allocate_voice(60, 0.0f, 1.0f), std::nullopt);
    pool.release_all_voices();
    pool.stop_all_voices();
    EXPECT_FALSE(pool.any_voice_sounding());
}

}  // namespace
