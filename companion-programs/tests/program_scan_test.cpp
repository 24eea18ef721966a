/*
 * Exercises a scan that offers the factory programs immediately while a thread walks the preset
 * folder and publishes the complete list into a shared cell. The tests write preset files first,
 * start the scan, then either wait on the cell or stop the scan, and read the list only after
 * that. They also cover a stopped walk, a failing walk, and dropped or moved handles; in each of
 * these a list still gets published.
 */
#include "companion_programs/program_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "preset_tree.hpp"
#include "support/internal_error.hpp"

namespace companion_programs {
namespace {

using testing::preset_text;
using testing::PresetTree;

// Bounds each wait, so a scan that never publishes fails the test instead of hanging it.
constexpr std::chrono::seconds kDeadline{60};

TEST_F(PresetTree, ScanShowsTheFactoryProgramsAtOnceAndPublishesTheFullListOnce) {
    write("mine.pmpreset.json", preset_text("Mine"));
    ProgramScan scan = start_program_scan(CompanionProduct::Pelmora);
    ASSERT_TRUE(scan.thread.has_value());
    EXPECT_EQ(*scan.initial, factory_program_names(CompanionProduct::Pelmora));
    ASSERT_TRUE(scan.result->wait_for(kDeadline));
    const std::vector<ProgramEntry>& full = scan.current();
    // 48 factory programs plus the one file written above.
    ASSERT_EQ(full.size(), 49u);
    EXPECT_EQ(full.back().label, "Mine");
    // Comparing addresses shows that current() now refers to the list inside the cell, not to a
    // copy or to the initial list.
    EXPECT_EQ(&full, scan.result->get());
    // The cell is set once: a later list is dropped.
    EXPECT_FALSE(scan.result->set({}));
    EXPECT_EQ(scan.result->get()->size(), 49u);
    stop_program_scan(scan);
    EXPECT_FALSE(scan.thread.has_value());
}

TEST_F(PresetTree, StopDuringAWalkReturnsAfterThePartialListIsPublished) {
    char name[32];
    // Many files make it likely that the stop lands mid-walk, but the checks below hold however
    // far the walk got.
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(name, sizeof name, "p%04d.pmpreset.json", i);
        write(name, preset_text(name, 4096));
    }
    ProgramScan scan = start_program_scan(CompanionProduct::Pelmora);
    stop_program_scan(scan);
    // Joined: whatever the walk had reached, its list is there now.
    const auto* list = scan.result->get();
    ASSERT_NE(list, nullptr);
    // Must be fatal: the three-iterator std::equal below reads as many entries from this list as
    // the initial one has, and would run past the end of a shorter list.
    ASSERT_GE(list->size(), 48u);
    EXPECT_LE(list->size(), 48u + 3000u);
    EXPECT_TRUE(std::equal(scan.initial->begin(), scan.initial->end(), list->begin()));
    // Entries after the 48 factory ones map back to file numbers: index 48 is p0000, index 49 is
    // p0001.
    for (std::size_t i = 48; i < list->size(); ++i) {
        std::snprintf(name, sizeof name, "p%04zu.pmpreset.json", i - 48);
        ASSERT_EQ((*list)[i].label, name);  // a prefix of the folder in name order
    }
}

TEST_F(PresetTree, AWalkThatFailsPartWayStillEndsWithWhatItFound) {
    write("a.pmpreset.json", preset_text("First"));
    write("b.pmpreset.json", preset_text("Second"));
    write("c.pmpreset.json", preset_text("Third"));
    struct Case {
        const char* name;
        void (*fail)();
    };
    const Case cases[] = {
        {"internal error", [] { throw support::InternalError("walk invariant"); }},
        {"standard exception", [] { throw std::runtime_error("disk gone"); }},
        {"anything else", [] { throw 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int files = 0;
        // The callback holds references to locals, which is sound because `scan` is declared after
        // `files` and is therefore destroyed, and its thread joined, first. The second call
        // throws, so "First" is already listed and "Second" is not: 48 + 1 = 49 entries.
        ProgramScan scan = detail::start_program_scan_observed(CompanionProduct::Pelmora, [&files, &c] {
            if (++files == 2) c.fail();
        });
        // The menu tells a running scan by its unpublished list: this one has ended.
        ASSERT_TRUE(scan.result->wait_for(kDeadline));
        const std::vector<ProgramEntry>& shown = scan.current();
        EXPECT_EQ(&shown, scan.result->get());
        ASSERT_EQ(shown.size(), 49u);
        EXPECT_TRUE(std::equal(scan.initial->begin(), scan.initial->end(), shown.begin()));
        EXPECT_EQ(shown.back().label, "First");
    }
}

TEST_F(PresetTree, ScanHandleJoinsWhenDroppedAndOtherProductsListNothing) {
    std::shared_ptr<ProgramListCell> result;
    {
        ProgramScan scan = start_program_scan(CompanionProduct::Sorvane);
        EXPECT_TRUE(scan.initial->empty());
        result = scan.result;
    }
    // No wait is needed here, since leaving the block joined the thread; the copied pointer keeps
    // the cell alive after the handle is gone.
    ASSERT_NE(result->get(), nullptr);
    EXPECT_TRUE(result->get()->empty());
}

TEST(ProgramScan, MovedHandleKeepsItsScan) {
    ProgramScan first = start_program_scan(CompanionProduct::Brandeck);
    ProgramScan second = std::move(first);
    ASSERT_TRUE(second.result->wait_for(kDeadline));
    ProgramScan third;
    third = std::move(second);
    EXPECT_NE(third.result->get(), nullptr);
    EXPECT_EQ(&third.current(), third.result->get());
}

}  // namespace
}  // namespace companion_programs
