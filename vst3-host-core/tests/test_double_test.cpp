// The test double loaded by hand: its exports, and what it records across a load and unload.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vst3_abi/module_exports.hpp"
#include "vst3_abi/plugin_factory.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace {

namespace fs = std::filesystem;
namespace recorder = vst3_host::test_double;
using Transcript = std::vector<std::string>;

const fs::path kBundle = TESSALY_TEST_DOUBLE_BUNDLE;
const fs::path kModule = kBundle / "Contents" / "x86_64-linux" / "TestDouble.so";

// Collects what a shell command prints. Lines longer than the buffer arrive in pieces and are
// joined again by the appends. If the pipe cannot be opened the result is empty, which the export
// test then reports as a mismatch.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

// Loads a module, calls its entry and exit, and unloads it; true when the library really left
// the process.
struct LoadResult {
    // All three start out false, so an early return from load_by_hand() reads as steps that never
    // happened.
    bool entry = false;
    bool exit = false;
    bool unloaded = false;
};
LoadResult load_by_hand(const fs::path& module) {
    LoadResult result;
    // RTLD_NOW resolves every symbol at load time, so an undefined one fails here and not in the
    // middle of a later call. RTLD_LOCAL keeps the exports out of the global lookup.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    if (handle == nullptr) return result;
    auto entry = reinterpret_cast<vst3_abi::ModuleEntryFunction>(
        dlsym(handle, vst3_abi::kModuleEntryName));
    auto exit = reinterpret_cast<vst3_abi::ModuleExitFunction>(
        dlsym(handle, vst3_abi::kModuleExitName));
    auto factory = reinterpret_cast<vst3_abi::GetPluginFactoryFunction>(
        dlsym(handle, vst3_abi::kGetPluginFactoryName));
    EXPECT_TRUE(entry && exit && factory);
    if (!entry || !exit || !factory) return result;
    result.entry = entry(handle);
    // The factory and the exit function are used only after a successful entry. A refused entry
    // therefore leaves just "ModuleEntry" and "unload" in the transcript.
    if (result.entry) {
        vst3_abi::IPluginFactory* made = factory();
        EXPECT_NE(made, nullptr);
        // The factory is released before the module exit, the order the transcript test expects.
        if (made) made->release();
        result.exit = exit();
    }
    EXPECT_EQ(dlclose(handle), 0);
    // RTLD_NOLOAD never loads anything: it returns a handle only when the library is still
    // resident. A null result thus proves that dlclose() really unmapped it and did not merely
    // lower a reference count.
    result.unloaded = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr;
    return result;
}

TEST(TestDouble, ExportsExactlyTheThreeModuleFunctions) {
    ASSERT_TRUE(fs::exists(kModule)) << kModule;
    // Lists the dynamic symbols the module defines itself; imported ones are left out by
    // --defined-only.
    std::istringstream lines(run("nm -D --defined-only '" + kModule.string() + "'"));
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        // nm prints address, type and name, so the name follows the last space. Without a space
        // rfind() gives npos, and npos + 1 wraps to 0, which keeps the whole line.
        const auto space = line.rfind(' ');
        names.insert(line.substr(space + 1));
    }
    EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

TEST(TestDouble, RecordsEntryExitAndUnloadInOrder) {
    recorder::reset();
    // Even an empty set counts as switches set in the process, so a switches file in the bundle
    // would not be used.
    recorder::set_switches({});
    const LoadResult result = load_by_hand(kModule);
    EXPECT_TRUE(result.entry);
    EXPECT_TRUE(result.exit);
    EXPECT_TRUE(result.unloaded);
    EXPECT_EQ(recorder::transcript(),
              (Transcript{"ModuleEntry", "GetPluginFactory", "factory release", "ModuleExit", "unload"}));
}

TEST(TestDouble, SwitchesSetInProcessDecideTheEntryResult) {
    recorder::reset();
    recorder::set_switches({.module_entry_result = false});
    const LoadResult result = load_by_hand(kModule);
    EXPECT_FALSE(result.entry);
    EXPECT_EQ(recorder::transcript(), (Transcript{"ModuleEntry", "unload"}));
}

// A copy of the bundle with its own switches file, as a probe child would find it.
class BundleCopy : public ::testing::Test {
protected:
    // The directory name holds the process id and the test name, so tests running side by side do
    // not share a bundle. Clearing it first removes leftovers from an earlier process that had the
    // same id.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tessaly-test-double-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "TestDouble.vst3" / "Contents" / "x86_64-linux");
        fs::create_directories(dir_ / "TestDouble.vst3" / "Contents" / "Resources");
        fs::copy_file(kModule, module());
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path module() const {
        return dir_ / "TestDouble.vst3" / "Contents" / "x86_64-linux" / "TestDouble.so";
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the module is loaded. Opening it also truncates, so each write replaces the previous
    // switches.
    void write_switches(const std::string& json) const {
        std::ofstream(dir_ / "TestDouble.vst3" / "Contents" / "Resources" /
                      recorder::kSwitchesFile)
            << json;
    }

private:
    fs::path dir_;
};

TEST_F(BundleCopy, SwitchesComeFromTheBundleWhenNobodySetThem) {
    write_switches(R"({"module_entry_result": false})");
    // No set_switches() follows the reset, which is what lets the bundle's file decide the entry
    // result.
    recorder::reset();
    EXPECT_FALSE(load_by_hand(module()).entry);
    EXPECT_EQ(recorder::transcript(), (Transcript{"ModuleEntry", "unload"}));
}

TEST_F(BundleCopy, SwitchesSetInProcessWinOverTheBundleFile) {
    write_switches(R"({"module_entry_result": false})");
    recorder::reset();
    // Sets plain defaults while the file asks for a failing entry, so a successful entry shows
    // that the file was ignored.
    recorder::set_switches({});
    EXPECT_TRUE(load_by_hand(module()).entry);
}

TEST_F(BundleCopy, ABadSwitchesFileIsRefusedAndRecorded) {
    const struct {
        const char* json;
        const char* problem;
    } cases[] = {
        {R"({"module_entry_result": "no"})", "switch \"module_entry_result\" must be true or false"},
        {R"({"crash": true})", "unknown switch \"crash\" in "},
        {"not json", " is not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        write_switches(c.json);
        recorder::reset();
        EXPECT_TRUE(load_by_hand(module()).entry);  // defaults stay
        const Transcript transcript = recorder::transcript();
        // The refusal comes first, followed by the five records of an ordinary load: entry,
        // factory, factory release, exit and unload.
        ASSERT_EQ(transcript.size(), 6u);
        EXPECT_NE(transcript[0].find(c.problem), std::string::npos) << transcript[0];
        // rfind() with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(transcript[0].rfind("switches refused: ", 0), 0u);
    }
}

}  // namespace
