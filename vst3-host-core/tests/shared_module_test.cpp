// Loading the test double through the shared module cache and the owner's registry, checked
// against the double's transcript.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "scratch_dir.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace {

namespace fs = std::filesystem;
namespace recorder = vst3_host::test_double;
using Transcript = std::vector<std::string>;
using vst3_host::HostErrorKind;

const fs::path kBundle = TESSALY_TEST_DOUBLE_BUNDLE;
const fs::path kModule = kBundle / "Contents" / "x86_64-linux" / "TestDouble.so";
const fs::path kNoEntryBundle = TESSALY_TEST_DOUBLE_NO_ENTRY_BUNDLE;

std::size_t count_of(const Transcript& transcript, const std::string& event) {
    return static_cast<std::size_t>(std::count(transcript.begin(), transcript.end(), event));
}

bool module_is_mapped(const fs::path& module) {
    // RTLD_NOLOAD loads nothing: it gives a handle if the library is already in the process and
    // null if not.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    // The successful `dlopen` added a reference, and keeping it would hold the module in memory
    // after its owner let go.
    dlclose(handle);
    return true;
}

class SharedModule : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        recorder::reset();
        // The double's switches outlast a test, so a forced entry failure or null factory must not
        // reach the next one.
        recorder::set_switches({});
    }
};

TEST_F(SharedModule, LinkedRelativeAndRealPathsShareOneModuleAndOneEntry) {
    fs::create_directory_symlink(kBundle, root() / "Linked.vst3");
    const fs::path linked = root() / "Linked.vst3" / "Contents" / "x86_64-linux" / "TestDouble.so";
    // A relative path is resolved against the current folder, so it is worked out from there at
    // run time.
    const fs::path relative = fs::relative(kModule, fs::current_path());
    ASSERT_TRUE(relative.is_relative());

    auto real = vst3_host::load_module(kModule);
    auto through_link = vst3_host::load_module(linked);
    auto through_relative = vst3_host::load_module(relative);
    ASSERT_TRUE(real && through_link && through_relative);
    // The three results stay alive together, so equal pointers mean one shared object and not an
    // address used again.
    EXPECT_EQ(real->get(), through_link->get());
    EXPECT_EQ(real->get(), through_relative->get());
    EXPECT_EQ((*real)->registry_key(), fs::canonical(kModule));
    EXPECT_EQ((*through_link)->module_path(), kModule) << "the first loader's path is kept";
    EXPECT_EQ(count_of(recorder::transcript(), "ModuleEntry"), 1u);
}

// The registry remembers each path's canonical key with the file it named; a link moved to
// another copy of the bundle names another file, so the key is worked out again.
TEST_F(SharedModule, TheRegistryFollowsALinkMovedToAnotherCopy) {
    for (const char* copy : {"a", "b"}) {
        fs::create_directories(root() / copy);
        fs::copy(kBundle, root() / copy / "TestDouble.vst3", fs::copy_options::recursive);
    }
    const fs::path via_link = root() / "current" / "TestDouble.vst3";
    const auto module_in = [&](const char* copy) {
        return fs::canonical(root() / copy / "TestDouble.vst3" / "Contents" / "x86_64-linux" / "TestDouble.so");
    };
    vst3_host::ModuleRegistry registry;
    // The link stands for the folder above the bundle, so the text of `via_link` stays the same
    // while the file it leads to changes.
    fs::create_directory_symlink(root() / "a", root() / "current");
    auto first = vst3_host::open_shared_module(registry, via_link);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ((*first)->module->registry_key(), module_in("a"));
    auto again = vst3_host::open_shared_module(registry, via_link);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), first->get());

    // Removing a symbolic link leaves its target in place, so copy "a" still exists while its
    // module is in use.
    fs::remove(root() / "current");
    fs::create_directory_symlink(root() / "b", root() / "current");
    auto moved = vst3_host::open_shared_module(registry, via_link);
    ASSERT_TRUE(moved) << moved.error().message;
    // `first` is still held, so a different pointer proves a second handle and not a reload at
    // another address.
    EXPECT_NE(moved->get(), first->get());
    EXPECT_EQ((*moved)->module->registry_key(), module_in("b"));
}

// A live handle is shared only while the bundle still resolves: one that has gone is reported
// as gone, however alive its module is, and shared again once it is back.
TEST_F(SharedModule, ALiveHandleDoesNotHideABundleThatIsGone) {
    // Works on a copy, because the bundle is renamed away below and the other tests need the
    // original in place.
    const fs::path bundle = root() / "TestDouble.vst3";
    fs::copy(kBundle, bundle, fs::copy_options::recursive);
    vst3_host::ModuleRegistry registry;
    auto held = vst3_host::open_shared_module(registry, bundle);
    ASSERT_TRUE(held) << held.error().message;
    auto again = vst3_host::open_shared_module(registry, bundle);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->get(), held->get());

    // Renaming the folder does not unload the library: `held` and `again` keep the module alive
    // while its path no longer resolves.
    fs::rename(bundle, root() / "Away.vst3");
    const auto gone = vst3_host::open_shared_module(registry, bundle);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), vst3_host::HostError::bundle_not_found(bundle));

    fs::rename(root() / "Away.vst3", bundle);
    auto back = vst3_host::open_shared_module(registry, bundle);
    ASSERT_TRUE(back) << back.error().message;
    // The live handle comes back and the entry count stays at one, so the failed open in between
    // did not drop it from the registry.
    EXPECT_EQ(back->get(), held->get());
    EXPECT_EQ(count_of(recorder::transcript(), "ModuleEntry"), 1u);
}

TEST_F(SharedModule, EndsWithFactoryReleaseThenExitThenUnload) {
    {
        // The inner scope ends the only reference, so the whole shutdown is in the transcript
        // before it is compared.
        auto module = vst3_host::load_module(kModule);
        ASSERT_TRUE(module);
        EXPECT_TRUE((*module)->entered());
        EXPECT_TRUE(module_is_mapped(kModule));
    }
    EXPECT_EQ(recorder::transcript(), (Transcript{"ModuleEntry", "GetPluginFactory",
                                                  "factory release", "ModuleExit", "unload"}));
    EXPECT_FALSE(module_is_mapped(kModule));
}

// The registry does not keep a module alive by itself: once both handles leave the inner scope the
// transcript shows a full shutdown, and the next open runs the entry again.
TEST_F(SharedModule, TheRegistryHandsOutTheLiveHandleAndAFreshLoadAfterTheLastGoes) {
    vst3_host::ModuleRegistry registry;
    {
        auto first = vst3_host::open_shared_module(registry, kBundle);
        auto second = vst3_host::open_shared_module(registry, kModule);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->get(), second->get()) << "the bundle and its module are one key";
        EXPECT_EQ((*first)->module->module_path(), kModule);
    }
    auto again = vst3_host::open_shared_module(registry, kBundle);
    ASSERT_TRUE(again);
    EXPECT_EQ(recorder::transcript(),
              (Transcript{"ModuleEntry", "GetPluginFactory", "factory release", "ModuleExit",
                          "unload", "ModuleEntry", "GetPluginFactory"}));
}

// The two handles come by different routes, yet the module beneath is the same object, because
// sharing it is the work of the module cache and not of the registry.
TEST_F(SharedModule, AHandleWithoutRegistryStillSharesTheModule) {
    auto handle = vst3_host::load_module_handle(kModule);
    auto module = vst3_host::load_module(kModule);
    ASSERT_TRUE(handle && module);
    EXPECT_EQ((*handle)->module.get(), module->get());
}

// ModuleExit is called only in answer to a ModuleEntry that ran, so without an entry the shutdown
// is just the factory release and the unload.
TEST_F(SharedModule, WithoutModuleEntryItLoadsAndNeverExits) {
    {
        auto module = vst3_host::load_module(
            kNoEntryBundle / "Contents" / "x86_64-linux" / "TestDoubleNoEntry.so");
        ASSERT_TRUE(module) << module.error().message;
        EXPECT_FALSE((*module)->entered());
    }
    EXPECT_EQ(recorder::transcript(),
              (Transcript{"GetPluginFactory", "factory release", "unload"}));
}

// A refused entry stops the load at once: the factory is not asked for, and no exit is owed
// because the entry did not succeed.
TEST_F(SharedModule, EntryFalseUnloadsWithoutExit) {
    recorder::set_switches({.module_entry_result = false});
    const auto module = vst3_host::load_module(kModule);
    ASSERT_FALSE(module);
    EXPECT_EQ(module.error().kind, HostErrorKind::LibraryLoad);
    EXPECT_EQ(module.error().message, "failed to load VST3 library " + kModule.string() +
                                          ": ModuleEntry returned false");
    EXPECT_EQ(recorder::transcript(), (Transcript{"ModuleEntry", "unload"}));
}

// The entry had succeeded here, so ModuleExit must still run before the unload. There is no
// factory release, since no factory was received.
TEST_F(SharedModule, ANullFactoryExitsAndUnloads) {
    recorder::set_switches({.null_factory = true});
    const auto module = vst3_host::load_module(kModule);
    ASSERT_FALSE(module);
    EXPECT_EQ(module.error(), vst3_host::HostError::missing_factory(kModule));
    EXPECT_EQ(module.error().message,
              "VST3 module does not export GetPluginFactory: " + kModule.string());
    EXPECT_EQ(recorder::transcript(),
              (Transcript{"ModuleEntry", "GetPluginFactory", "ModuleExit", "unload"}));
}

TEST_F(SharedModule, ALibraryThatIsNoModuleFailsWithDlopensReason) {
    const auto junk = file("Junk.so", "not an ELF file");
    const auto module = vst3_host::load_module(junk);
    ASSERT_FALSE(module);
    EXPECT_EQ(module.error().kind, HostErrorKind::LibraryLoad);
    // Only the start is compared, because the rest is the dynamic loader's own text and varies
    // between systems.
    EXPECT_TRUE(module.error().message.starts_with("failed to load VST3 library " +
                                                   junk.string() + ": dlopen failed: "))
        << module.error().message;
    vst3_host::ModuleRegistry registry;
    // A bundle path that does not exist is reported as a missing bundle, not as a failed library
    // load.
    const auto missing = vst3_host::open_shared_module(registry,
                                                       root() / "Missing.vst3");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, HostErrorKind::BundleNotFound);
}

TEST_F(SharedModule, AnUncanonicalPathIsItsOwnKey) {
    // The folder "nowhere" does not exist, so the path has no canonical form and comes back as it
    // was, with its ".." still in it.
    EXPECT_EQ(vst3_host::module_registry_key(root() / "nowhere" / ".." / "x.so"),
              root() / "nowhere" / ".." / "x.so");
    EXPECT_EQ(vst3_host::module_registry_key(kModule), fs::canonical(kModule));
}

// A poisoned lock stays poisoned for the whole process, so these run in a child.
int in_child(void (*body)()) {
    // The child starts with a copy of the fixture's state, so its transcript is as empty as SetUp
    // left it. A failed ASSERT inside `body` only returns from `body`; the failure then reaches
    // the parent as exit code 1.
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, so a crash fails the comparison with 0 as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without the cache each load builds its own module object and runs ModuleEntry again, hence two
// entries for one file. Loading itself still succeeds.
TEST_F(SharedModule, APoisonedCacheOnlyStopsSharing) {
    EXPECT_EQ(in_child([] {
                  vst3_host::poison_module_cache_for_testing();
                  auto first = vst3_host::load_module(kModule);
                  auto second = vst3_host::load_module(kModule);
                  ASSERT_TRUE(first && second);
                  EXPECT_NE(first->get(), second->get());
                  EXPECT_EQ(count_of(recorder::transcript(), "ModuleEntry"), 2u);
              }),
              0);
}

// The registry makes a new handle for each open, but the module cache below it still works, so
// both handles hold one module that was entered once.
TEST_F(SharedModule, APoisonedRegistryOnlyStopsItsCaching) {
    EXPECT_EQ(in_child([] {
                  vst3_host::ModuleRegistry registry;
                  vst3_host::poison_module_registry_for_testing(registry);
                  auto first = vst3_host::open_shared_module(registry, kBundle);
                  auto second = vst3_host::open_shared_module(registry, kBundle);
                  ASSERT_TRUE(first && second);
                  EXPECT_NE(first->get(), second->get());
                  EXPECT_EQ((*first)->module.get(), (*second)->module.get());
                  EXPECT_EQ(count_of(recorder::transcript(), "ModuleEntry"), 1u);
              }),
              0);
}

TEST_F(SharedModule, EightThreadsLoadingOneBundleEnterItOnce) {
    vst3_host::ModuleRegistry registry;
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not move while they run.
    std::vector<vst3_host::ModuleHandle> handles(8);
    {
        // The `jthread` destructors join at the end of this scope, so the handles are complete
        // before they are read.
        std::vector<std::jthread> threads;
        for (auto& handle : handles)
            threads.emplace_back([&registry, &handle] {
                auto opened = vst3_host::open_shared_module(registry, kBundle);
                if (opened) handle = *opened;
            });
    }
    for (const auto& handle : handles) {
        ASSERT_NE(handle, nullptr);
        // Compares the modules and not the handles, so the test would also accept threads that
        // received separate handles to one module.
        EXPECT_EQ(handle->module.get(), handles[0]->module.get());
    }
    EXPECT_EQ(count_of(recorder::transcript(), "ModuleEntry"), 1u);
    // The registry is still alive here, so the single exit and unload below show that these
    // handles were the last owners.
    handles.clear();
    EXPECT_EQ(count_of(recorder::transcript(), "ModuleExit"), 1u);
    EXPECT_EQ(count_of(recorder::transcript(), "unload"), 1u);
}

}  // namespace
