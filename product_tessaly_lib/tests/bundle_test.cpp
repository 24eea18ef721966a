// The Tessaly module as any host meets it: the file's exports and libraries, then the raw slots
// of what dlopen hands out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "vst3_abi/audio_processor.hpp"
#include "vst3_abi/component.hpp"
#include "vst3_abi/edit_controller.hpp"
#include "vst3_abi/module_exports.hpp"
#include "vst3_abi/plugin_factory.hpp"
#include "vst3_abi/process_context_requirements.hpp"

namespace {

using namespace vst3_abi;

// The path goes into shell commands between single quotes, so it must not contain one itself.
const std::string kModule = std::string(TESSALY_PLUGIN_BUNDLE) + "/Contents/x86_64-linux/Tessaly.so";

// "MrvkTslyAudio001" as the ASCII bytes of its four words, in order.
constexpr std::array<unsigned char, 16> kClassIdBytes = {0x4D, 0x72, 0x76, 0x6B, 0x54, 0x73, 0x6C, 0x79,
                                                         0x41, 0x75, 0x64, 0x69, 0x6F, 0x30, 0x30, 0x31};

// Collects the command's standard output in blocks. An empty result can also mean that the command
// failed, so callers have to check for content they expect.
std::string run(const std::string& command) {
    std::string out;
    // The deleter closes the pipe on every way out and is not called when popen returned null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
    return out;
}

// The field holds `text` and nothing but zeros after it.
template <std::size_t N>
void expect_field(const char (&field)[N], const std::string& text) {
    // The text must leave room for at least one terminating zero. With an empty text the whole
    // field has to be zero.
    ASSERT_LT(text.size(), N);
    EXPECT_EQ(std::string(field, text.size()), text);
    for (std::size_t i = text.size(); i < N; ++i) ASSERT_EQ(field[i], 0) << "byte " << i << " after " << text;
}

// The id is 16 raw bytes with no terminator, so it is compared as memory and not as a string.
void expect_class_id(const char* cid) {
    EXPECT_EQ(std::memcmp(cid, kClassIdBytes.data(), 16), 0);
}

// Linux lists one directory here for each thread of the process, the calling one included.
std::size_t listed_threads() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A joined thread can stay listed under /proc/self/task for a moment: the kernel wakes the joiner
// before the task has finished exiting. The count is read until it holds still for 20 ms.
std::size_t thread_count() {
    std::size_t last = listed_threads();
    int steady = 0;
    // Four equal readings in a row, 5 ms apart, end the loop. Readings of 3, 2, 2, 2, 2, 2 reset
    // the run at the first 2 and return 2 after five pauses. A count that never settles ends after
    // 400 tries, about two seconds, with the last reading.
    for (int tries = 0; tries < 400 && steady < 4; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::size_t now = listed_threads();
        steady = now == last ? steady + 1 : 0;
        last = now;
    }
    return last;
}

// Keeps the module loaded for as long as the object lives. RTLD_NOW resolves function symbols at
// load, so a missing one shows as a null handle instead of failing at a later call. Tests check
// the handle before they look up a symbol, and must release the module's objects before this goes
// out of scope, because their code is unmapped with it.
struct Module {
    void* handle = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    ~Module() {
        if (handle) dlclose(handle);
    }
    template <typename F>
    F symbol(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    // Each call hands the caller a reference of its own to release.
    IPluginFactory* factory() const { return symbol<GetPluginFactoryFunction>(kGetPluginFactoryName)(); }
};

TEST(TessalyBundle, ExportsExactlyTheThreeModuleEntries) {
    ASSERT_TRUE(std::filesystem::exists(kModule)) << kModule;
    // Only defined dynamic symbols are listed, so imports do not count as exports.
    std::istringstream lines(run("nm -D --defined-only '" + kModule + "'"));
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        // The symbol name is the last column of an nm line, whatever stands before it.
        const auto space = line.find_last_of(' ');
        if (space != std::string::npos) names.insert(line.substr(space + 1));
    }
    // Comparing whole sets makes an extra export fail just as a missing one does.
    EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

TEST(TessalyBundle, NeedsNoWindowGlOrAudioDeviceLibrary) {
    const std::string needed = run("readelf -d '" + kModule + "'");
    // Without this check, empty output from a failed readelf would pass the loop below.
    ASSERT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
    // The names are matched as substrings, so any version suffix is covered. Only the module's
    // direct dependencies are listed, not those its libraries bring in.
    for (const char* library : {"libSDL2", "libGL", "libX11", "libasound"})
        EXPECT_EQ(needed.find(library), std::string::npos) << library << " in\n" << needed;
}

TEST(TessalyBundle, FactoryAndClassRecordsReadByteByByte) {
    Module module;
    ASSERT_NE(module.handle, nullptr) << dlerror();
    ASSERT_TRUE(module.symbol<ModuleEntryFunction>(kModuleEntryName)(module.handle));

    IPluginFactory* factory = module.factory();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info;
    std::memset(&info, 0xAB, sizeof info);  // the factory clears what it does not write
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    expect_field(info.vendor, "Morvek Software");
    expect_field(info.url, "");
    expect_field(info.email, "");
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(factory->countClasses(), 1);

    PClassInfo basic{};
    ASSERT_EQ(factory->getClassInfo(0, &basic), kResultOk);
    expect_class_id(basic.cid);
    EXPECT_EQ(basic.cardinality, 0x7FFFFFFF);
    expect_field(basic.category, "Audio Module Class");
    expect_field(basic.name, "Tessaly");
    // With one class, index 1 is the first one out of range.
    EXPECT_EQ(factory->getClassInfo(1, &basic), kInvalidArgument);

    void* second = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, &second), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(second);
    PClassInfo2 full{};
    ASSERT_EQ(factory2->getClassInfo2(0, &full), kResultOk);
    expect_class_id(full.cid);
    EXPECT_EQ(full.cardinality, 0x7FFFFFFF);
    expect_field(full.category, "Audio Module Class");
    expect_field(full.name, "Tessaly");
    EXPECT_EQ(full.class_flags, 0u);
    expect_field(full.sub_categories, "Instrument|Synth");
    expect_field(full.vendor, "Morvek Software");
    expect_field(full.version, "0.1.0");
    expect_field(full.sdk_version, "VST 3.8.1");
    EXPECT_EQ(factory2->getClassInfo2(-1, &full), kInvalidArgument);
    // The query added a reference to the same object, so the one from GetPluginFactory is still
    // left.
    EXPECT_EQ(factory2->release(), 1u);

    // Starting from a non-null value shows that a refused query writes null to the output pointer.
    void* third = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->queryInterface(IPluginFactory3::iid, &third), kNoInterface);
    EXPECT_EQ(third, nullptr);

    // A second call builds a separate factory while the first is alive. Each count falls to zero
    // on its own, so neither holds the other.
    IPluginFactory* other = module.factory();
    EXPECT_NE(other, factory);
    EXPECT_EQ(other->release(), 0u);
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_TRUE(module.symbol<ModuleExitFunction>(kModuleExitName)());
}

// Each round goes through the whole life of the module in the order a host uses: load, entry,
// factory, instance, release, exit, unload. The second round shows that loading works again after
// an unload.
TEST(TessalyBundle, LoadCreateReleaseUnloadTwiceLeavesNoThread) {
    // ThreadSanitizer's runtime starts a helper thread of its own with the first thread a program
    // makes: one is made before counting, so that only the module's threads count.
    std::thread([] {}).join();
    const std::size_t before = thread_count();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Declared inside the loop, so the module is unloaded at the end of each round and before
        // the final count.
        Module module;
        ASSERT_NE(module.handle, nullptr) << dlerror();
        ASSERT_TRUE(module.symbol<ModuleEntryFunction>(kModuleEntryName)(module.handle));
        IPluginFactory* factory = module.factory();
        ASSERT_NE(factory, nullptr);
        void* object = nullptr;
        ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(kClassIdBytes.data()), IComponent::iid, &object),
                  kResultOk);
        factory->release();  // instances outlive their factory
        auto* component = static_cast<IComponent*>(object);
        EXPECT_EQ(component->initialize(nullptr), kResultOk);
        EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
        void* requirements = nullptr;
        ASSERT_EQ(component->queryInterface(IProcessContextRequirements::iid, &requirements), kResultOk);
        // The mask must match exactly, so one flag too many fails as well.
        EXPECT_EQ(static_cast<IProcessContextRequirements*>(requirements)->getProcessContextRequirements(), 0x444u);
        // The returned count of 1 shows that this interface shares the component's reference
        // count. The component's own release below then brings it to zero.
        EXPECT_EQ(static_cast<IProcessContextRequirements*>(requirements)->release(), 1u);
        EXPECT_EQ(component->terminate(), kResultOk);
        EXPECT_EQ(component->release(), 0u);
        EXPECT_TRUE(module.symbol<ModuleExitFunction>(kModuleExitName)());
    }
    // The settled count keeps a thread that is still exiting from being taken for a leaked one.
    EXPECT_EQ(thread_count(), before);
}

}  // namespace
