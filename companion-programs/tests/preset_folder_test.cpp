/*
 * Exercises the walk over a user's preset folder: where the folder lies, which files are listed,
 * in which order, and where the limits on files, directory entries and bytes cut in. Most cases
 * run in the PresetTree fixture, which points a data variable at a fresh temporary tree; they
 * write files, list them or look one up by digest, and compare the labels, digests or bytes.
 * Environment changes are made through scoped objects, so they must stay alive for as long as a
 * lookup depends on them.
 */
#include "companion_programs/preset_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "preset_tree.hpp"
#include "rack/factory_rigs.hpp"

namespace companion_programs {
namespace {

using testing::EnvironmentVariable;
using testing::preset_text;
using testing::PresetTree;
using testing::sha256sum_of;

// Order is kept, so comparing the result checks the sort order along with the names.
std::vector<std::string> labels(const std::vector<ProgramEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.label);
    return out;
}

// The bases are tried in the order product variable, XDG_DATA_HOME, then HOME with `.local/share`
// added. An empty product variable or a relative path falls through to the next: `rel` in
// XDG_DATA_HOME with HOME `/h` gives a folder below `/h/.local/share`. When HOME is relative or
// unset too, there is no location.
TEST(PresetLocation, FollowsTheProductVariableThenTheUserDataFolder) {
    using V = std::optional<std::string>;
    struct Case {
        CompanionProduct product;
        V product_home;  // PELMORA_DATA_HOME and BRANDECK_DATA_HOME alike
        V xdg_data_home;
        V home;
        std::optional<std::string> folder;
    };
    const Case cases[] = {
        {CompanionProduct::Pelmora, "/p", "/x", "/h", "/p/Morvek Software/Pelmora/presets"},
        {CompanionProduct::Pelmora, "presets", "/x", "/h", "/x/Morvek Software/Pelmora/presets"},
        {CompanionProduct::Pelmora, "", std::nullopt, "/h", "/h/.local/share/Morvek Software/Pelmora/presets"},
        {CompanionProduct::Pelmora, std::nullopt, "rel", "/h", "/h/.local/share/Morvek Software/Pelmora/presets"},
        {CompanionProduct::Pelmora, std::nullopt, std::nullopt, "h", std::nullopt},
        {CompanionProduct::Pelmora, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {CompanionProduct::Brandeck, "/b", "/x", "/h", "/b/Morvek Software/Brandeck/presets"},
        {CompanionProduct::Brandeck, std::nullopt, "/x", "/h", "/x/Morvek Software/Brandeck/presets"},
        // Sorvane has no variable of its own.
        {CompanionProduct::Sorvane, "/p", "/x", "/h", "/x/Sorvane/data/presets"},
        {CompanionProduct::Sorvane, "/p", std::nullopt, "/h", "/h/.local/share/Sorvane/data/presets"},
        {CompanionProduct::Sorvane, "/p", std::nullopt, std::nullopt, std::nullopt},
        {static_cast<CompanionProduct>(3), "/p", "/x", "/h", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.product) << " " << c.product_home.value_or("(unset)") << " "
                                          << c.xdg_data_home.value_or("(unset)") << " " << c.home.value_or("(unset)"));
        // Both product variables are set in each row, which lets the rows of the product without
        // one show that it ignores them. An empty optional unsets the variable, and the outer
        // values come back at the end of each pass.
        const EnvironmentVariable pelmora("PELMORA_DATA_HOME", c.product_home);
        const EnvironmentVariable brandeck("BRANDECK_DATA_HOME", c.product_home);
        const EnvironmentVariable xdg("XDG_DATA_HOME", c.xdg_data_home);
        const EnvironmentVariable home("HOME", c.home);
        const auto location = companion_preset_location(c.product);
        ASSERT_EQ(location.has_value(), c.folder.has_value());
        if (location) {
            EXPECT_EQ(location->folder, std::filesystem::path(*c.folder));
        }
    }
    // The loop's guards are gone, so only HOME is fixed here. An absolute HOME is enough for a
    // location, which makes the unchecked dereferences below valid.
    const EnvironmentVariable home("HOME", "/h");
    EXPECT_EQ(companion_preset_location(CompanionProduct::Pelmora)->extension, ".pmpreset.json");
    EXPECT_EQ(companion_preset_location(CompanionProduct::Brandeck)->extension, ".bdpreset.json");
    EXPECT_EQ(companion_preset_location(CompanionProduct::Sorvane)->extension, ".mkpreset");
}

TEST(FactoryPrograms, FortyEightDistinctRigsForPelmoraOnly) {
    const auto entries = factory_program_names(CompanionProduct::Pelmora);
    ASSERT_EQ(entries.size(), 48u);
    EXPECT_EQ(entries.front().label, "Crystal Studio Clean");
    EXPECT_EQ(entries.back().label, "Tidal Arps");
    std::set<std::string> names;
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.label);
        // The label doubles as the program's identity, so changing a label changes its ref too.
        EXPECT_EQ(entry.ref, ProgramRef{FactoryProgram{entry.label}});
        EXPECT_TRUE(is_valid_program_name(entry.ref));
        EXPECT_TRUE(rack::factory_rig_state(entry.label).has_value());  // the rack builds each one
        names.insert(entry.label);
    }
    EXPECT_EQ(names.size(), 48u);
    EXPECT_TRUE(factory_program_names(CompanionProduct::Brandeck).empty());
    EXPECT_TRUE(factory_program_names(CompanionProduct::Sorvane).empty());
}

TEST_F(PresetTree, WithoutAFolderOnlyTheFactoryProgramsAreListed) {
    // The variable still names the root, so the location resolves but nothing is there: a missing
    // folder adds no entries and leaves the factory list as it is.
    std::filesystem::remove_all(folder_);
    std::atomic<bool> cancel{false};
    EXPECT_EQ(list_companion_programs(CompanionProduct::Pelmora, cancel),
              factory_program_names(CompanionProduct::Pelmora));
    // Files the other products' readers would see: they still give no entry.
    const EnvironmentVariable brandeck("BRANDECK_DATA_HOME", root_.string());
    const EnvironmentVariable xdg("XDG_DATA_HOME", root_.string());
    // The text written here is a valid preset, so the empty result comes from the product and not
    // from the file.
    for (const auto product : {CompanionProduct::Brandeck, CompanionProduct::Sorvane}) {
        const auto location = companion_preset_location(product);
        std::filesystem::create_directories(location->folder);
        std::ofstream(location->folder / ("a" + std::string(location->extension))) << preset_text("A");
        EXPECT_TRUE(list_companion_programs(product, cancel).empty());
    }
}

// Two files with the same bytes give one entry, placed at the first of their names. The extension
// matches in either case, while sorting goes by byte: `0` is 0x30, `R` 0x52 and `a` 0x61.
TEST_F(PresetTree, OneEntryPerDistinctContentInFileNameOrder) {
    write("b.pmpreset.json", preset_text("Same"));
    write("a.pmpreset.json", preset_text("Same"));
    write("Rig.PMPRESET.JSON", preset_text("Upper"));
    write("0.pmpreset.json", preset_text("Zero"));
    write("rig.pmpreset.json.bak", preset_text("Backup"));
    write("notes.txt", preset_text("Notes"));
    const auto entries = user_entries();
    // "R" sorts before "a": byte order, not case-blind.
    EXPECT_EQ(labels(entries), (std::vector<std::string>{"Zero", "Upper", "Same"}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].ref, ProgramRef{UserProgram{sha256sum_of(folder_ / "a.pmpreset.json")}});
    EXPECT_EQ(entries[0].ref, ProgramRef{UserProgram{sha256sum_of(folder_ / "0.pmpreset.json")}});
}

// The limits are tried on both sides: 524,288 bytes (512 KiB) is listed and one byte more is not,
// and a name of 256 characters passes where 257 fails. A name of blanks or one with a tab is
// refused, while the outer spaces of ` Padded ` are kept. A document that parses but cannot be
// converted, through its schema version or an unknown module, is left out as well.
TEST_F(PresetTree, FileSizeAndDocumentDecideWhatIsListed) {
    write("size-max.pmpreset.json", preset_text("Largest", 524'288));
    write("size-over.pmpreset.json", preset_text("Too large", 524'289));
    write("size-empty.pmpreset.json", "");
    write("name-256.pmpreset.json", preset_text(std::string(256, 'n')));
    write("name-257.pmpreset.json", preset_text(std::string(257, 'n')));
    write("name-spaces.pmpreset.json", preset_text("   "));
    // The doubled backslash writes the JSON escape `\t`, so the tab appears only once the text is
    // decoded.
    write("name-tab.pmpreset.json", preset_text("a\\tb"));
    write("name-padded.pmpreset.json", preset_text(" Padded "));
    write("doc-schema.pmpreset.json",
          R"({"schemaVersion":2,"name":"Schema","modules":{},"master":{"level_db":0,"limiter":true}})");
    write("doc-module.pmpreset.json",
          R"({"schemaVersion":1,"name":"Module","modules":{"fuzz":{"enabled":true,"controls":{}}},)"
          R"("master":{"level_db":0,"limiter":true}})");
    write("doc-json.pmpreset.json", "{\"name\":");
    EXPECT_EQ(labels(user_entries()), (std::vector<std::string>{std::string(256, 'n'), " Padded ", "Largest"}));
}

TEST_F(PresetTree, OnlyRegularFilesAreRead) {
    // The target's own name lacks the preset extension, so this label could come in only through
    // the link.
    write("target.json", preset_text("Linked"));
    std::filesystem::create_symlink(folder_ / "target.json", folder_ / "link.pmpreset.json");
    std::filesystem::create_directory(folder_ / "dir.pmpreset.json");
    // A FIFO would block a reader that opened it for good: it must be passed over.
    ASSERT_EQ(::mkfifo((folder_ / "fifo.pmpreset.json").c_str(), 0600), 0);
    write("plain.pmpreset.json", preset_text("Plain"));
    EXPECT_EQ(labels(user_entries()), (std::vector<std::string>{"Plain"}));
}

TEST_F(PresetTree, FolderThatIsALinkGivesNothing) {
    write("plain.pmpreset.json", preset_text("Plain"));
    const auto real = root_ / "real";
    // Moving the folder and linking to it keeps path and contents the same, so the link itself is
    // what turns the listing empty.
    std::filesystem::rename(folder_, real);
    std::filesystem::create_directory_symlink(real, folder_);
    EXPECT_TRUE(user_entries().empty());
    // The same files through a real folder are listed.
    std::filesystem::remove(folder_);
    std::filesystem::rename(real, folder_);
    EXPECT_EQ(user_entries().size(), 1u);
}

TEST_F(PresetTree, CancelEndsTheWalkAfterTheFileBeingHashed) {
    for (const char* name : {"a", "b", "c", "d"}) write(std::string(name) + ".pmpreset.json", preset_text(name));
    std::atomic<bool> cancel{false};
    std::vector<ProgramEntry> entries = factory_program_names(CompanionProduct::Pelmora);
    int hashed = 0;
    // The callback runs once a file is hashed and before its entry is added. On the third call it
    // sets the flag, so `c` is hashed but dropped and `d` is not reached: 48 factory entries plus
    // `a` and `b` make 50. Entries already in the vector stay.
    detail::list_preset_folder_observed(CompanionProduct::Pelmora, cancel, entries, [&] {
        if (++hashed == 3) cancel = true;
    });
    EXPECT_EQ(hashed, 3);
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries[48].label, "a");
    EXPECT_EQ(entries[49].label, "b");
}

TEST_F(PresetTree, OnlyTheFirst4096FilesInNameOrderAreConsidered) {
    char name[32];
    // Each file carries its own name as its label, which keeps the contents distinct; equal files
    // would merge and the count would not show the limit. With p0000 first and p4095 last, the cut
    // falls after sorting.
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(name, sizeof name, "p%04d.pmpreset.json", i);
        write(name, preset_text(name));
    }
    const auto entries = user_entries();
    ASSERT_EQ(entries.size(), 4096u);
    EXPECT_EQ(entries.front().label, "p0000.pmpreset.json");
    EXPECT_EQ(entries.back().label, "p4095.pmpreset.json");
}

TEST_F(PresetTree, OnlyTheFirst8192DirectoryEntriesAreExamined) {
    // One file in a hundred is a preset, 90 of the 9000; the others use up the entry limit without
    // being listed.
    for (int i = 0; i < 9000; ++i) {
        const std::string name = "f" + std::to_string(i) + (i % 100 == 0 ? ".pmpreset.json" : ".txt");
        write(name, i % 100 == 0 ? preset_text(name) : "x");
    }
    // Which presets are among the first 8192 entries depends on the directory's own order.
    std::set<std::string> expected;
    // The loop looks at entries 0 to 8191 and stops at the next, whatever their extension. It
    // relies on the folder, unchanged in between, being read in the same order twice.
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        if (seen++ == 8192) break;
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".pmpreset.json")) expected.insert(name);
    }
    const auto listed = labels(user_entries());
    // The listing is sorted by name, unlike the directory, so both sides are compared as sets.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
}

TEST_F(PresetTree, LaterFilesStillFitWhatIsLeftOfTheByteBudget) {
    // 256 files of 524,000 bytes leave 73,728 bytes of the 128 MiB budget.
    char name[32];
    // 256 times 524,000 is 134,144,000, and 128 MiB is 134,217,728. `b` is one byte over the
    // remainder and is passed over without ending the walk or using up budget, so `c`, which fills
    // it exactly, is still listed as entry 257.
    for (int i = 0; i < 256; ++i) {
        std::snprintf(name, sizeof name, "a%03d.pmpreset.json", i);
        write(name, preset_text(name, 524'000));
    }
    write("b.pmpreset.json", preset_text("Over the rest", 73'729));
    write("c.pmpreset.json", preset_text("Fits the rest", 73'728));
    const auto entries = labels(user_entries());
    ASSERT_EQ(entries.size(), 257u);
    EXPECT_EQ(entries.back(), "Fits the rest");
}

// The lookup returns the file's whole text, not just its label, and depends on what the folder
// holds at that moment: once the file is removed, the same digest gives no value.
TEST_F(PresetTree, DigestLookupFindsTheBytesOfTheFirstCopy) {
    const std::string text = preset_text("Found");
    write("x.pmpreset.json", preset_text("Other"));
    write("y.pmpreset.json", text);
    const PresetDigest digest = sha256sum_of(folder_ / "y.pmpreset.json");
    EXPECT_EQ(find_preset_by_digest(CompanionProduct::Pelmora, digest), text);
    std::filesystem::remove(folder_ / "y.pmpreset.json");
    EXPECT_EQ(find_preset_by_digest(CompanionProduct::Pelmora, digest), std::nullopt);
}

}  // namespace
}  // namespace companion_programs
