// Search roots, the bundle walk, module resolution and the maker's build file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "scratch_dir.hpp"
#include "vst3_host/bundle/bundle_paths.hpp"

namespace {

namespace fs = std::filesystem;
using vst3_host::HostErrorKind;
using Paths = std::vector<fs::path>;

// Sets or unsets HOME for one test.
class HomeVariable {
public:
    // A null value removes HOME, while an empty string sets it to empty, which are two different
    // cases for the code under test. The old value is copied before setenv runs, because the
    // pointer from getenv may not survive a change to the environment.
    explicit HomeVariable(const char* value) {
        if (const char* old = std::getenv("HOME")) old_ = old;
        if (value) ::setenv("HOME", value, 1);
        else ::unsetenv("HOME");
    }
    // Puts back a HOME that was absent by unsetting it again, so later tests in the same process
    // don't see an empty or changed home folder.
    ~HomeVariable() {
        if (old_) ::setenv("HOME", old_->c_str(), 1);
        else ::unsetenv("HOME");
    }

private:
    // Holds nullopt when HOME was not set at construction, which is different from a HOME that was
    // set but empty.
    std::optional<std::string> old_;
};

// Follows the link to the running test binary, so the expected folder is right wherever the build
// puts it. Needs a mounted /proc; read_symlink throws otherwise.
fs::path program_plugins() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "plugins";
}

TEST(DefaultRoots, HomeFirstThenSystemFoldersThenOurPlugins) {
    HomeVariable home("/home/player");
    EXPECT_EQ(vst3_host::default_vst3_roots(),
              (Paths{"/home/player/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3",
                     program_plugins()}));
}

TEST(DefaultRoots, UnsetOrEmptyHomeIsLeftOut) {
    const Paths without_home{"/usr/lib/vst3", "/usr/local/lib/vst3", program_plugins()};
    {
        // The inner block ends this guard first, so HOME has its old value again before the second
        // guard saves it.
        HomeVariable home(nullptr);
        EXPECT_EQ(vst3_host::default_vst3_roots(), without_home);
    }
    HomeVariable home("");
    EXPECT_EQ(vst3_host::default_vst3_roots(), without_home);
}

TEST(DefaultRoots, OwnBundlesLieInTheProgramsPluginsFolder) {
    EXPECT_EQ(vst3_host::exe_plugin_bundle_path("Tessaly"), program_plugins() / "Tessaly.vst3");
}

TEST(FileExtension, TakesThePartAfterTheLastDotUnlessTheDotLeads) {
    EXPECT_EQ(vst3_host::file_extension("a/Synth.VST3"), "VST3");
    EXPECT_EQ(vst3_host::file_extension("a/b.c.so"), "so");
    // The dot leads the file name here, so the whole name is a stem and there is no extension.
    EXPECT_EQ(vst3_host::file_extension(".vst3"), std::nullopt);
    EXPECT_EQ(vst3_host::file_extension("Synth"), std::nullopt);
    // The byte 0xff can't occur in UTF-8, so this extension can't be given as text and counts as
    // absent.
    EXPECT_EQ(vst3_host::file_extension("Synth.\xff"), std::nullopt);
    EXPECT_TRUE(vst3_host::has_extension("Synth.Vst3", "vst3"));
    // Letter case is ignored, but the whole extension must match: "vst" is not accepted as a
    // beginning of "vst3".
    EXPECT_FALSE(vst3_host::has_extension("Synth.vst", "vst3"));
}

class BundleWalk : public ScratchDir {
protected:
    // Starts the walk at depth 0 and sorts what it appended. Directory listings come in no fixed
    // order, so these tests prove which paths are found, not their order.
    Paths walk(const fs::path& path) const {
        Paths found;
        vst3_host::walk_bundle_folder(path, 0, found);
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Plain files count as modules only directly under the root, so both Vendor/Tool files are passed
// over, while the bundle folder beside them is found.
TEST_F(BundleWalk, FindsBundleFoldersAndLooseModulesOnlyAtTheRoot) {
    const auto synth = folder("Synth.VST3");
    const auto effect = file("Effect.so");
    const auto loose = file("Loose.vst3");
    const auto another = folder("Vendor/Another.vst3");
    file("Vendor/Tool.so");
    file("Vendor/Tool.vst3");
    file("notes.txt");
    EXPECT_EQ(walk(root()), (Paths{effect, loose, synth, another}));
}

// Five.vst3 is the fifth path component under the root and Six.vst3 the sixth, so the pair pins
// the depth limit from both sides.
TEST_F(BundleWalk, FindsBundlesFiveLevelsDownButNotSix) {
    const auto five = folder("1/2/3/4/Five.vst3");
    folder("1/2/3/4/5/Six.vst3");
    EXPECT_EQ(walk(root()), (Paths{five}));
}

TEST_F(BundleWalk, DoesNotLookInsideBundles) {
    const auto outer = folder("Outer.vst3");
    folder("Outer.vst3/Contents/Inner.vst3");
    EXPECT_EQ(walk(root()), (Paths{outer}));
}

TEST_F(BundleWalk, ARootThatIsABundleOrAModuleIsItself) {
    const auto bundle = folder("Synth.vst3");
    const auto module = file("Effect.so");
    EXPECT_EQ(walk(bundle), (Paths{bundle}));
    EXPECT_EQ(walk(module), (Paths{module}));
    // A missing root gives an empty list instead of an exception.
    EXPECT_EQ(walk(root() / "missing"), Paths{});
}

TEST_F(BundleWalk, EndsInALinkLoopAndFollowsLinkedBundles) {
    folder("loop");
    // The link points back at its own parent, so a walk that followed it without a bound would
    // never return.
    fs::create_directory_symlink(root() / "loop", root() / "loop" / "again");
    const auto target = folder("elsewhere/Linked.vst3");
    fs::create_directory_symlink(target, folder("links") / "Linked.vst3");
    const auto found = walk(root() / "links");
    // A linked bundle is reported under the link's path, not under the folder it points to.
    EXPECT_EQ(found, (Paths{root() / "links" / "Linked.vst3"}));
    EXPECT_EQ(walk(root() / "loop"), Paths{});
}

TEST_F(BundleWalk, PassesOverUnreadableFolders) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    const auto visible = folder("open/Visible.vst3");
    folder("closed/Hidden.vst3");
    fs::permissions(root() / "closed", fs::perms::none);
    EXPECT_EQ(walk(root()), (Paths{visible}));
    // Gives access back so the folder can be listed and deleted again. The check above is an
    // EXPECT, so this line runs even when that check fails.
    fs::permissions(root() / "closed", fs::perms::owner_all);
}

class ModuleResolution : public ScratchDir {};

TEST_F(ModuleResolution, PrefersTheBundlesOwnNameThenTheFirstListedModule) {
    const auto arch = folder("Foo.vst3/Contents/x86_64-linux");
    // Bar.so sorts before Foo.so, so choosing Foo.so shows that the bundle's own stem is preferred
    // over the listing.
    file("Foo.vst3/Contents/x86_64-linux/Bar.so");
    file("Foo.vst3/Contents/x86_64-linux/Foo.so");
    EXPECT_EQ(vst3_host::resolve_module_path(root() / "Foo.vst3"), arch / "Foo.so");
    fs::remove(arch / "Foo.so");
    EXPECT_EQ(vst3_host::resolve_module_path(root() / "Foo.vst3"), arch / "Bar.so");
}

TEST_F(ModuleResolution, ANonUtf8BundleNameUsesTheListing) {
    // The stem isn't valid UTF-8, so the module has to come from the folder listing, which also
    // accepts the upper-case SO.
    const fs::path bundle = root() / "Odd\xff.vst3";
    fs::create_directories(bundle / "Contents" / "x86_64-linux");
    std::ofstream(bundle / "Contents" / "x86_64-linux" / "Odd.SO") << "x";
    EXPECT_EQ(vst3_host::resolve_module_path(bundle),
              bundle / "Contents" / "x86_64-linux" / "Odd.SO");
}

TEST_F(ModuleResolution, AFileIsItsOwnModule) {
    const auto module = file("Effect.so");
    EXPECT_EQ(vst3_host::resolve_module_path(module), module);
}

TEST_F(ModuleResolution, NoArchFolderOrNoModuleIsBundleNotFound) {
    folder("Empty.vst3/Contents/x86_64-win");
    file("NoModule.vst3/Contents/x86_64-linux/readme.txt");
    // Another architecture's folder, a Linux folder without a module and a bundle that doesn't
    // exist all end in the same error, which names the bundle and not the inner folder.
    for (const auto& bundle : {root() / "Empty.vst3", root() / "NoModule.vst3", root() / "gone"}) {
        const auto resolved = vst3_host::resolve_module_path(bundle);
        ASSERT_FALSE(resolved.has_value()) << bundle;
        EXPECT_EQ(resolved.error().kind, HostErrorKind::BundleNotFound);
        EXPECT_EQ(resolved.error().message, "VST3 bundle not found at " + bundle.string());
    }
}

class BuildFile : public ScratchDir {
protected:
    std::optional<std::string> product_of(const std::string& json) {
        file("B.vst3/Contents/Resources/build.json", json);
        return vst3_host::read_bundle_product_id(root() / "B.vst3");
    }
};

TEST_F(BuildFile, ReadsTheProductOfOurSchema) {
    EXPECT_EQ(product_of(R"( {"schema":"morvek.vst3-bundle.v1","other":[1,{"a":null}],)"
                         R"("product":"tessaly"} )"
                         "\n"),
              "tessaly");
}

TEST_F(BuildFile, EveryOtherShapeHasNoProduct) {
    // The shapes cover wrong letter case in value and key, a number as product, no product, text
    // after the object, an array at the top, and content that isn't JSON.
    const char* cases[] = {
        R"({"schema":"Morvek.vst3-bundle.v1","product":"tessaly"})",
        R"({"Schema":"morvek.vst3-bundle.v1","product":"tessaly"})",
        R"({"schema":"morvek.vst3-bundle.v1","product":7})",
        R"({"schema":"morvek.vst3-bundle.v1"})",
        R"({"schema":"morvek.vst3-bundle.v1","product":"t"} x)",
        R"(["morvek.vst3-bundle.v1","tessaly"])",
        "not json",
        "",
    };
    for (const char* json : cases) EXPECT_EQ(product_of(json), std::nullopt) << json;
    EXPECT_EQ(vst3_host::read_bundle_product_id(root() / "None.vst3"), std::nullopt);
}

TEST_F(BuildFile, AHugeFileIsNotRead) {
    std::string json = R"({"schema":"morvek.vst3-bundle.v1","product":"tessaly","pad":")";
    // The padding alone fills the limit, so the rest of the text pushes the file over it. The JSON
    // is otherwise valid, which leaves size as the only reason to refuse it.
    json.append(vst3_host::kMaxBuildFileBytes, 'x');
    json += "\"}";
    EXPECT_EQ(product_of(json), std::nullopt);
}

TEST_F(BuildFile, AFifoIsNotOpened) {
    folder("B.vst3/Contents/Resources");
    // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo((root() / "B.vst3/Contents/Resources/build.json").c_str(), 0600), 0);
    EXPECT_EQ(vst3_host::read_bundle_product_id(root() / "B.vst3"), std::nullopt);
}

}  // namespace
