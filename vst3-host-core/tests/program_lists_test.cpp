// Program lists and the active preset read from the test double's IUnitInfo.
#include <gtest/gtest.h>

#include <vector>

#include "runtime_double.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"
#include "vst3_host/runtime/program_lists.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using recorder::ComponentSwitches;
using recorder::ProgramListSwitches;

// Hosts a double whose program list is set per test, then reads it in three ways:
// list_insert_presets and active_preset_index work on the insert, while read_preset_catalog needs
// the runtime held through lock_runtime. The insert takes over the runtime, so a test reaches it
// afterwards through that lock. The separate controller lets a test place the list on the
// component, on the controller or on both.
HostedInsert insert_with(ProgramListSwitches lists) {
    ComponentSwitches switches{.controller = recorder::ControllerKind::Separate};
    switches.program_lists = std::move(lists);
    auto runtime =
        instantiate_plugin(load_double(switches), double_descriptor(), "Tessaly", 48000, 512);
    EXPECT_TRUE(runtime) << runtime.error().message;
    return new_hosted_insert(std::move(*runtime));
}

// Joins name and index so that one comparison shows both which programs were kept and that they
// kept their original numbers.
std::vector<std::string> names(const std::vector<PresetEntry>& presets) {
    std::vector<std::string> out;
    for (const auto& p : presets) out.push_back(p.name + "#" + std::to_string(p.index));
    return out;
}

TEST(ProgramLists, TheControllersListIsReadWithCategoriesAndFailedNamesLeftOut) {
    // Both objects offer a list, and the names expected below show that the controller's wins.
    // Reading the name of program 3 fails, so that entry is left out, and the program after it
    // keeps index 4 instead of moving up.
    auto insert = insert_with({.on_component = true,
                               .on_controller = true,
                               .list_id = 7,
                               .program_count = 5,
                               .name_fails_at = 3,
                               .categories = {{0, "uSeR"}, {1, "User "}, {2, "Users"}, {4, "Bass"}}});
    const auto presets = list_insert_presets(insert);
    EXPECT_EQ(names(presets), (std::vector<std::string>{"controller 0#0", "controller 1#1",
                                                         "controller 2#2", "controller 4#4"}));
    ASSERT_EQ(presets.size(), 4u);
    // A category marks a user preset when the whole text is "user" in any letter case: "uSeR"
    // counts, while "User " with its trailing blank and "Users" do not.
    EXPECT_EQ(presets[0], (PresetEntry{"controller 0", "uSeR", 0, 7, true}));
    EXPECT_FALSE(presets[1].is_user);
    EXPECT_FALSE(presets[2].is_user);
    EXPECT_EQ(presets[3], (PresetEntry{"controller 4", "Bass", 4, 7, false}));

    // With no list on the controller, the component's list is used instead.
    auto component_only = insert_with({.on_component = true, .program_count = 1});
    EXPECT_EQ(names(list_insert_presets(component_only)),
              std::vector<std::string>{"component 0#0"});
}

TEST(ProgramLists, NoUnitInfoNoListOrAnUnreadableListIsNoPresets) {
    // The four rows are no list on either object, zero lists, a failing list query, and a negative
    // count. Taken as unsigned 32-bit, -4 would be 4294967292 programs, so the sign has to be
    // respected.
    for (const ProgramListSwitches& lists :
         {ProgramListSwitches{.program_count = 3},
          ProgramListSwitches{.on_controller = true, .list_count = 0, .program_count = 3},
          ProgramListSwitches{.on_controller = true, .program_count = 3, .list_info_result = 1},
          ProgramListSwitches{.on_controller = true, .program_count = -4}}) {
        auto insert = insert_with(lists);
        EXPECT_TRUE(list_insert_presets(insert).empty());
    }
}

TEST(ProgramLists, TheCatalogueStopsAt8192ProgramsWhileTheInsertListsThemAll) {
    auto at_limit = insert_with({.on_controller = true, .program_count = 8192});
    auto locked = lock_runtime(at_limit);
    ASSERT_TRUE(locked);
    EXPECT_EQ(read_preset_catalog(locked->runtime())->presets.size(), 8192u);

    auto beyond = insert_with({.on_controller = true, .program_count = 8193});
    {
        // The block releases the lock before list_insert_presets is given the insert itself below.
        auto held = lock_runtime(beyond);
        const auto catalog = read_preset_catalog(held->runtime());
        ASSERT_FALSE(catalog);
        EXPECT_EQ(catalog.error(), HostError::unsupported_program_count(8193));
    }
    EXPECT_EQ(list_insert_presets(beyond).size(), 8193u);
}

TEST(ProgramLists, TheActivePresetAttributeIsAStrictDecimalIndex) {
    // One leading plus is accepted, but blanks, trailing letters and a second sign are not. The
    // highest index is 8191, the last of 8192 programs. The two longest numbers exceed a signed
    // 32-bit value and must give nothing instead of wrapping around.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases{
        {"12", 12},      {"+12", 12},         {"0", 0},          {"8191", 8191},
        {"-1", {}},      {"-2", {}},          {"8192", {}},      {"12a", {}},
        {"", {}},        {"+", {}},           {"-", {}},         {"++1", {}},
        {"+-1", {}},     {" 12", {}},         {"2147483648", {}}, {"99999999999", {}},
    };
    for (const auto& [text, expected] : cases) {
        // The list has just two programs, yet 12 and 8191 are expected back, so the index is not
        // checked against the real program count.
        auto insert = insert_with({.on_controller = true, .program_count = 2,
                                   .active_preset = text});
        EXPECT_EQ(active_preset_index(insert), expected) << '"' << text << '"';
    }
    // An attribute that is not there gives the same answer as one that cannot be read as an index.
    auto without = insert_with({.on_controller = true, .program_count = 2});
    EXPECT_EQ(active_preset_index(without), std::nullopt);
}

}  // namespace
