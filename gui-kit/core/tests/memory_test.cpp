/*
 * Exercises the store that maps an id plus a value type to a value. The tests cover separate types
 * under one id, release of heap values, agreement with std::map over random operations, lookups
 * without allocation, and saving and loading through a Context. Temporary and persisted entries go
 * in by different calls, and only the persisted ones are expected back after a reload.
 */
#include "gui/memory.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "gui/context.hpp"
#include "support/testing/allocation_counter.hpp"

namespace {

using gui::Id;
using gui::Memory;

TEST(Memory, EntriesAreKeyedByIdAndType) {
    Memory m;
    Id id = Id::from("knob");
    m.insert_temp(id, 0.25f);
    m.insert_temp(id, std::int32_t{7});
    EXPECT_EQ(m.get_temp<float>(id), 0.25f);
    EXPECT_EQ(m.get_temp<std::int32_t>(id), 7);
    // Another type under the same id reads as absent, and so does a stale id.
    EXPECT_EQ(m.get_temp<double>(id), std::nullopt);
    EXPECT_EQ(m.get_temp<float>(Id::from("knob-gone")), std::nullopt);

    // Removal takes out the float alone: a second attempt finds nothing, and the integer under the
    // same id stays.
    EXPECT_TRUE(m.remove<float>(id));
    EXPECT_FALSE(m.remove<float>(id));
    EXPECT_EQ(m.get_temp<float>(id), std::nullopt);
    EXPECT_EQ(m.get_temp<std::int32_t>(id), 7);
}

TEST(Memory, GetMutOrDefaultInsertsTheDefaultOnce) {
    Memory m;
    Id id = Id::from("phase");
    float& phase = m.get_temp_mut_or_default<float>(id);
    EXPECT_EQ(phase, 0.0f);
    // Written through the returned reference, so the next call must find 0.5 in the store and not
    // insert a fresh 0.
    phase = 0.5f;
    EXPECT_EQ(m.get_temp_mut_or_default<float>(id), 0.5f);
    EXPECT_EQ(m.size(), 1u);
}

// Each stored copy holds a share of alive, so its use_count tells how many values exist.
struct Tracked {
    std::shared_ptr<int> alive;
    std::array<char, 100> big{};  // too large to keep inline
};

TEST(Memory, LargeValuesLiveOnTheHeapAndAreReleased) {
    auto alive = std::make_shared<int>(1);
    {
        Memory m;
        for (std::uint64_t i = 0; i < 200; ++i) m.insert_temp(Id(i * 7919), Tracked{alive, {}});
        // 200 stored copies plus the local pointer; the temporaries are gone by now. Removing 100
        // of them leaves 101.
        EXPECT_EQ(alive.use_count(), 201);
        for (std::uint64_t i = 0; i < 100; ++i) EXPECT_TRUE(m.remove<Tracked>(Id(i * 7919)));
        EXPECT_EQ(alive.use_count(), 101);
        // Index 150 lies in the half that was kept, so it must still be found after the removals
        // around it.
        ASSERT_NE(m.find<Tracked>(Id(150 * 7919)), nullptr);
    }
    // Destroying the Memory must release the 100 values still in it.
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(Memory, AgreesWithAMapThroughRandomInsertsAndRemovals) {
    // Open addressing with backward-shift deletion is easy to get subtly wrong; a plain map is the
    // reference.
    Memory m;
    // Keyed by number and type, where 1 stands for int64 and 0 for int32. Values stay below 1000,
    // so both types hold them exactly.
    std::map<std::pair<std::uint64_t, int>, std::int64_t> model;
    // The fixed seed repeats the same sequence on each run, so a reported step number can be
    // reproduced.
    std::mt19937_64 rng(42);
    for (int step = 0; step < 20000; ++step) {
        // 300 keys with two types make at most 600 entries for 20000 steps, so overwrites,
        // removals and misses all come up often.
        std::uint64_t key = rng() % 300;
        int type = int(rng() % 2);
        std::int64_t value = std::int64_t(rng() % 1000);
        // Multiplying by an odd constant modulo 2^64 is one-to-one: the ids are spread out, yet
        // different keys never share one, which the model relies on.
        Id id(key * 0x9E3779B97F4A7C15ULL);
        switch (rng() % 3) {
            case 0:
                if (type) m.insert_temp(id, value); else m.insert_temp(id, std::int32_t(value));
                model[{key, type}] = value;
                break;
            case 1: {
                bool had = type ? m.remove<std::int64_t>(id) : m.remove<std::int32_t>(id);
                ASSERT_EQ(had, model.erase({key, type}) == 1) << "step " << step;
                break;
            }
            default: {
                auto it = model.find({key, type});
                std::optional<std::int64_t> got;
                if (type) got = m.get_temp<std::int64_t>(id);
                else if (auto v = m.get_temp<std::int32_t>(id)) got = *v;
                ASSERT_EQ(got.has_value(), it != model.end()) << "step " << step;
                if (got) {
                    ASSERT_EQ(*got, it->second);
                }
            }
        }
        // Checked after each step, so an entry lost or duplicated elsewhere in the table shows up
        // at once.
        ASSERT_EQ(m.size(), model.size());
    }
}

TEST(Memory, LookupsAllocateNothing) {
    Memory m;
    for (std::uint64_t i = 0; i < 1000; ++i) m.insert_temp(Id::from("w").with(i), float(i));
    m.insert_temp(Id::from("label"), std::string("short"));
    // Opened after the inserts, so that only the lookups below are counted.
    support::testing::AllocationScope scope;
    float sum = 0.0f;
    // The upper 1000 ids were never inserted; those misses add 0 and must not allocate either.
    for (std::uint64_t i = 0; i < 2000; ++i) sum += m.get_temp<float>(Id::from("w").with(i)).value_or(0.0f);
    sum += m.get_temp_mut_or_default<float>(Id::from("w").with(std::uint64_t{3}));
    bool wrong_type = m.get_temp<double>(Id::from("w").with(std::uint64_t{3})).has_value();
    // find returns a pointer to the stored string, so no copy is made that could allocate.
    const std::string* label = m.find<std::string>(Id::from("label"));
    EXPECT_EQ(scope.allocations(), 0u);
    // 0 + 1 + ... + 999 is 499500, and the extra lookup of entry 3 makes 499503. Such whole
    // numbers are exact in a float, so comparing for equality works.
    EXPECT_EQ(sum, 999.0f * 1000.0f / 2.0f + 3.0f);
    EXPECT_FALSE(wrong_type);
    ASSERT_NE(label, nullptr);
}

TEST(Memory, PersistedEntriesSurviveASettingsRoundTrip) {
    // A newline, a backslash and a trailing space would each be lost or misread in a line-based
    // format without escaping.
    const std::string tricky = "line one\nback\\slash and trailing space ";
    const double third = 1.0 / 3.0;
    std::string ini;
    {
        gui::Context ctx;
        Memory& m = ctx.memory();
        m.insert_persisted(Id::from("dravo.language.selection"), std::uint8_t{5});
        m.insert_persisted(Id::from("text"), tricky);
        m.insert_persisted(Id::from("third"), third);
        m.insert_persisted(Id::from("nan"), std::numeric_limits<float>::quiet_NaN());
        m.insert_persisted(Id::from("flag"), true);
        // This is -(2^53 + 1), which a double cannot hold; a detour through one would change the
        // last digit.
        m.insert_persisted(Id::from("big"), std::int64_t{-9007199254740993});
        m.insert_temp(Id::from("hover"), 0.75f);  // temporary: never saved
        m.insert_temp(Id::from("text-temp"), std::string("not saved"));
        ini = ctx.save_settings();
    }
    EXPECT_NE(ini.find("[DravoMemory][Data]\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("not saved"), std::string::npos) << ini;

    // A fresh context, so whatever it holds can only have come from the saved text.
    gui::Context ctx;
    ctx.load_settings(ini);
    const Memory& m = ctx.memory();
    EXPECT_EQ(m.get_persisted<std::uint8_t>(Id::from("dravo.language.selection")), 5);
    EXPECT_EQ(m.get_persisted<std::string>(Id::from("text")), tricky);
    EXPECT_EQ(m.get_persisted<double>(Id::from("third")), third);  // bit for bit
    ASSERT_TRUE(m.get_persisted<float>(Id::from("nan")).has_value());
    // NaN is unequal to itself, so presence and isnan are checked in place of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*m.get_persisted<float>(Id::from("nan"))));
    EXPECT_EQ(m.get_persisted<bool>(Id::from("flag")), true);
    EXPECT_EQ(m.get_persisted<std::int64_t>(Id::from("big")), -9007199254740993);
    EXPECT_EQ(m.get_temp<float>(Id::from("hover")), std::nullopt);
    EXPECT_EQ(m.get_temp<std::string>(Id::from("text-temp")), std::nullopt);
    EXPECT_EQ(m.size(), 6u);
}

TEST(Memory, UnreadableSettingsLinesAreSkipped) {
    gui::Context ctx;
    // The two good lines come after the five bad ones, so a loader that gave up at the first error
    // would fail here.
    ctx.load_settings(
        "[DravoMemory][Data]\n"
        "id=00000000000000aa u8 300\n"          // out of range
        "id=00000000000000ab f32 1.5x\n"        // trailing junk
        "id=00000000000000ac colour red\n"      // unknown type word
        "id=xyz0000000000000 bool true\n"       // bad id
        "id=00000000000000ad str bad\\qescape\n"
        "id=00000000000000ae bool true\n"
        "id=00000000000000af str \n");          // an empty text is fine
    const Memory& m = ctx.memory();
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(m.get_persisted<bool>(Id(0xae)), true);
    EXPECT_EQ(m.get_persisted<std::string>(Id(0xaf)), "");
}

}  // namespace
