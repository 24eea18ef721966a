/*
 * Pins down how a rack state is built, repaired and edited, using plain expected values. The tests
 * start from the default state or a chain built from a list of kinds, apply one operation, and
 * compare both the module blocks and the chain. A chain is a fixed array with a length, so
 * comparisons go through a helper that reads only the used part. Module kinds serve both as
 * indexes into the blocks and as chain entries, and the valid ones run from 0 to 20.
 */
#include "rack/rack_state.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using rack::RackChain;
using rack::RackModuleKind;
using rack::RackState;

// Only the first len entries count; whatever lies behind them in the array is ignored, so two
// chains with different leftovers still compare equal here.
std::vector<std::uint8_t> kinds_of(const RackChain& chain) { return {chain.kinds.begin(), chain.kinds.begin() + chain.len}; }

RackChain chain_of(std::vector<std::uint8_t> kinds) { return rack::chain_from_kinds(kinds); }

TEST(RackState, DefaultStateHoldsCatalogueDefaultsAndTheSixteenModuleChain) {
    const RackState state = rack::default_rack_state();
    for (const auto& spec : rack::rack_catalogue()) {
        SCOPED_TRACE(std::string(spec.id));
        const auto& block = state.modules[spec.kind];
        EXPECT_EQ(block.enabled, spec.default_enabled);
        // The loop runs over the full block width, not just the module's own controls, so the
        // unused slots behind them must hold exactly 0.
        for (std::size_t i = 0; i < rack::kModuleBlockWidth; ++i)
            EXPECT_EQ(block.values[i], i < spec.controls.size() ? spec.controls[i].default_value : 0.0f);
    }
    std::vector<std::uint8_t> first16;
    // Kinds 16 to 20 are absent from the default chain; they join it only when they are enabled.
    for (std::uint8_t k = 0; k < 16; ++k) first16.push_back(k);
    EXPECT_EQ(kinds_of(state.chain), first16);
    EXPECT_EQ(state.master.level_db, 0.0f);
    EXPECT_EQ(state.master.tempo_bpm, 120.0f);
    EXPECT_EQ(state.master.guard.ceiling_db, -0.445528f);
    EXPECT_EQ(state.master.guard.mode, fx::PeakGuardMode::Live);
    EXPECT_TRUE(state.master.limiter);

    // The defaults must pass through sanitising unchanged, compared exactly, so no default may lie
    // outside its own range or off its own step.
    RackState copy = state;
    rack::sanitize_rack_state(copy);
    EXPECT_EQ(copy, state);
}

TEST(RackState, MasterAndGuardSanitiseFieldByField) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float level, tempo, ceiling, release, hold, adaptive;
        float want_level, want_tempo, want_ceiling, want_release, want_hold, want_adaptive;
    };
    // The first row shows that a value that is not finite falls back to the default instead of a
    // limit: an infinite tempo gives 120, not 260. Rows two and three push fields past their
    // limits, so a level of 30 becomes 12 and one of -100 becomes -24. The last row is in range
    // and must come back untouched.
    const std::vector<Case> cases = {
        {nan, inf, nan, nan, nan, nan, 0, 120, -0.445528f, 60, 0, 0},
        {30, 20, 0.5f, 1, 250, -5, 12, 40, 0, 5, 100, 0},
        {-100, 300, -30, 5000, -1, 150, -24, 260, -18, 1000, 0, 100},
        {-3, 96, -1, 80, 10, 50, -3, 96, -1, 80, 10, 50},
    };
    for (const auto& c : cases) {
        rack::RackMaster master;
        master.level_db = c.level;
        master.tempo_bpm = c.tempo;
        // Mode and limiter are set to something other than their defaults, so a repair that
        // replaced the whole struct because of one bad field would show up below.
        master.guard = {c.ceiling, c.release, c.hold, c.adaptive, fx::PeakGuardMode::TruePeak};
        master.limiter = false;
        rack::sanitize_rack_master(master);
        EXPECT_EQ(master.level_db, c.want_level);
        EXPECT_EQ(master.tempo_bpm, c.want_tempo);
        EXPECT_EQ(master.guard.ceiling_db, c.want_ceiling);
        EXPECT_EQ(master.guard.release_ms, c.want_release);
        EXPECT_EQ(master.guard.hold_ms, c.want_hold);
        EXPECT_EQ(master.guard.adaptive_percent, c.want_adaptive);
        EXPECT_EQ(master.guard.mode, fx::PeakGuardMode::TruePeak);
        EXPECT_FALSE(master.limiter);
    }
}

TEST(RackState, SanitiseClampsEveryBlockAndDedupesTheChain) {
    RackState state = rack::default_rack_state();
    state.module(RackModuleKind::Gate).values[0] = std::numeric_limits<float>::quiet_NaN();
    // A choice is stored as a float but must be a whole number, so 1.5 is rounded to 2.
    state.module(RackModuleKind::Amp).values[9] = 1.5f;  // model choice
    state.module(RackModuleKind::Drive).enabled = true;
    // The chain is filled by hand because chain_from_kinds would already drop the second 3,
    // leaving sanitising nothing to remove.
    state.chain = {};
    state.chain.kinds = {3, 3, 5};
    state.chain.len = 3;
    rack::sanitize_rack_state(state);
    EXPECT_EQ(state.module(RackModuleKind::Gate).values[0], -50.0f);
    EXPECT_EQ(state.module(RackModuleKind::Amp).values[9], 2.0f);
    EXPECT_TRUE(state.module(RackModuleKind::Drive).enabled);
    EXPECT_EQ(kinds_of(state.chain), (std::vector<std::uint8_t>{3, 5}));
}

TEST(RackState, ChainFromKindsKeepsFirstOccurrencesAndIgnoresUnknownKinds) {
    EXPECT_EQ(kinds_of(chain_of({5, 2, 5, 2, 7})), (std::vector<std::uint8_t>{5, 2, 7}));
    EXPECT_EQ(kinds_of(chain_of({21, 200, 1})), (std::vector<std::uint8_t>{1}));
    std::vector<std::uint8_t> all;
    // Each kind is added twice, from 20 down to 0, so 42 entries must shrink to 21.
    for (int round = 0; round < 2; ++round)
        for (std::uint8_t k = 0; k < 21; ++k) all.push_back(static_cast<std::uint8_t>(20 - k));
    EXPECT_EQ(chain_of(all).len, 21);

    RackChain chain;
    chain.kinds = {1, 2};
    chain.len = 200;  // an out-of-range length from a damaged source still reads at most 21 entries
    rack::dedupe_rack_chain(chain);
    EXPECT_LE(chain.len, 21);
}

TEST(RackState, MoveModuleInChainShiftsTheEntriesBetween) {
    // a, b, c, d = 10, 11, 12, 13
    struct Case {
        std::uint8_t kind;
        std::size_t target;
        bool moved;
        std::vector<std::uint8_t> after;
    };
    // The target is the position in the finished chain. Moving 10 to position 2 pulls 11 and 12
    // one place forward, and a target of 99 means the last place. False means nothing changed,
    // either because the module already stands there (12 at 2) or because it is not in the chain
    // (5).
    const std::vector<Case> cases = {
        {10, 2, true, {11, 12, 10, 13}},
        {13, 1, true, {10, 13, 11, 12}},
        {10, 99, true, {11, 12, 13, 10}},
        {12, 2, false, {10, 11, 12, 13}},
        {5, 0, false, {10, 11, 12, 13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        RackChain chain = chain_of({10, 11, 12, 13});
        EXPECT_EQ(rack::move_module_in_chain(chain, c.kind, c.target), c.moved);
        EXPECT_EQ(kinds_of(chain), c.after);
    }
}

TEST(RackState, EnablingALateModulePlacesItAfterItsPartner) {
    RackState state = rack::default_rack_state();
    EXPECT_TRUE(rack::enable_rack_module(state, RackModuleKind::Expander));
    // Kind 17 lands directly behind kind 0, and kinds 1 to 15 each move back one place.
    std::vector<std::uint8_t> want = {0, 17};
    for (std::uint8_t k = 1; k < 16; ++k) want.push_back(k);
    EXPECT_EQ(kinds_of(state.chain), want);
    EXPECT_TRUE(state.module(RackModuleKind::Expander).enabled);

    // Without its partner in the chain, the rotary goes to the end.
    RackState no_tremolo = rack::default_rack_state();
    no_tremolo.chain = chain_of({0, 5, 8});
    EXPECT_TRUE(rack::enable_rack_module(no_tremolo, RackModuleKind::Rotary));
    EXPECT_EQ(kinds_of(no_tremolo.chain), (std::vector<std::uint8_t>{0, 5, 8, 18}));

    // A module already in the chain is only enabled.
    RackState comp_there = rack::default_rack_state();
    comp_there.module(RackModuleKind::Comp).enabled = false;
    const RackChain before = comp_there.chain;
    // The result tells whether the chain changed, not whether the module was enabled, so false is
    // no failure here.
    EXPECT_FALSE(rack::enable_rack_module(comp_there, RackModuleKind::Comp));
    EXPECT_EQ(comp_there.chain, before);
    EXPECT_TRUE(comp_there.module(RackModuleKind::Comp).enabled);
}

TEST(RackState, SetRackControlClampsByIdAndRefusesUnknownIds) {
    RackState state = rack::default_rack_state();
    auto& block = state.module(RackModuleKind::Comp);
    // This is a copy, whereas block refers into the state, so the comparison after the refused
    // edit is a real one.
    const auto before = block;
    EXPECT_FALSE(rack::set_rack_control(block, rack::rack_module(RackModuleKind::Comp), "gain", 3.0f));
    EXPECT_EQ(block, before);
    // An out-of-range value still counts as a successful edit: 40 is stored as 12.
    EXPECT_TRUE(rack::set_rack_control(block, rack::rack_module(RackModuleKind::Comp), "ratio", 40.0f));
    EXPECT_EQ(block.values[1], 12.0f);
}

}  // namespace
