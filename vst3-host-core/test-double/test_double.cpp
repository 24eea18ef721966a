// TestDouble: a VST3 module that plays the plug-in in the host's tests. It does what the
// recorder's switches say and writes every call into the recorder's transcript.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "double_component.hpp"
#include "double_plugin.hpp"
#include "vst3_abi/module_exports.hpp"
#include "vst3_abi/plugin_factory.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace {

namespace recorder = vst3_host::test_double;

// In a probe child nobody sets switches in-process: they come from the bundle's resources.
void load_switches_from_bundle() {
    // Switches already set in this process win over the bundle's file.
    if (recorder::switches_were_set()) return;
    Dl_info info{};
    // Looking up the address of this very function yields the path of the shared object that holds
    // it, so the bundle is found without any path from the host.
    if (dladdr(reinterpret_cast<void*>(&load_switches_from_bundle), &info) == 0 ||
        info.dli_fname == nullptr)
        return;
    // <bundle>/Contents/x86_64-linux/TestDouble.so -> <bundle>/Contents/Resources/...
    const auto contents = std::filesystem::path(info.dli_fname).parent_path().parent_path();
    const auto file = contents / "Resources" / recorder::kSwitchesFile;
    // With an error code, exists() answers false on a file system error where the plain form would
    // throw into the host's call. A missing file leaves the switches as they are.
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return;
    const std::string problem = recorder::load_switches(file.string());
    // A refused file does not stop the module from loading; the reason is only written to the
    // transcript, where a test can find it.
    if (!problem.empty()) recorder::record("switches refused: " + problem);
}

// Copies at most N characters and adds no terminator: a text of N or more fills the field, and a
// shorter one leaves the remaining characters as the caller had them.
template <std::size_t N>
void copy_text(char (&field)[N], const std::string& text) {
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

// Widened byte by byte: ASCII stays itself, which is all the Unicode tests need.
template <std::size_t N>
void copy_text(char16_t (&field)[N], const std::string& text) {
    // The step through unsigned char prevents sign extension where char is signed: byte 0xE9
    // becomes 0x00E9, not 0xFFE9.
    for (std::size_t i = 0; i < std::min(N, text.size()); ++i)
        field[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
}

// An index past the listed classes gets a made-up entry, so a test can announce many classes
// without describing each one.
recorder::ClassSwitches class_at(const recorder::Switches& switches, std::int32_t index) {
    if (index >= 0 && static_cast<std::size_t>(index) < switches.classes.size())
        return switches.classes[static_cast<std::size_t>(index)];
    recorder::ClassSwitches generated;
    generated.name = "Class " + std::to_string(index);
    // Writes the index into the last four bytes of the ID, highest byte first, so that generated
    // classes have distinct IDs. Index 258 gives the bytes 0, 0, 1, 2.
    for (int b = 0; b < 4; ++b)
        generated.cid[static_cast<std::size_t>(12 + b)] = static_cast<char>(index >> (24 - 8 * b));
    return generated;
}

// An explicit class_count overrides the length of the list. With two listed classes and a count of
// 5, indices 2 to 4 are valid and come from the generated entries.
bool index_in_range(const recorder::Switches& switches, std::int32_t index) {
    const std::int32_t count =
        switches.class_count.value_or(static_cast<std::int32_t>(switches.classes.size()));
    return index >= 0 && index < count;
}

// Fills the fields every record version shares; false when this record version does not answer.
template <typename Info>
bool fill_common(Info* info, std::int32_t index, bool recorder::ClassSwitches::*answers,
                 recorder::ClassSwitches& out) {
    const auto switches = recorder::switches();
    if (info == nullptr || !index_in_range(switches, index)) return false;
    out = class_at(switches, index);
    // The member pointer selects which of the class's switches governs this record version. The
    // test comes before the first write to info, so a refused record is left untouched.
    if (!(out.*answers)) return false;
    std::memcpy(info->cid, out.cid.data(), 16);
    info->cardinality = 0x7FFFFFFF;
    copy_text(info->category, out.category);
    copy_text(info->name, out.name);
    return true;
}

// The version 2 and Unicode records: the shared fields and the four that follow them.
template <typename Info>
vst3_abi::tresult fill_extended(Info* info, std::int32_t index,
                                bool recorder::ClassSwitches::*answers) {
    recorder::ClassSwitches entry;
    // The entry filled in by the shared step supplies the remaining fields too, so the whole
    // record comes from one snapshot of the switches.
    if (!fill_common(info, index, answers, entry)) return vst3_abi::kInvalidArgument;
    copy_text(info->sub_categories, entry.sub_categories);
    copy_text(info->vendor, entry.vendor);
    copy_text(info->version, entry.version);
    copy_text(info->sdk_version, std::string("VST 3.7"));
    return vst3_abi::kResultOk;
}

class Factory final : public vst3_abi::IPluginFactory3 {
public:
    vst3_abi::tresult queryInterface(const vst3_abi::TUID iid, void** obj) override {
        const auto switches = recorder::switches();
        // The object implements the newer factory interfaces in any case, but admits to versions 2
        // and 3 only when their switches say so. That lets a test present an older factory to the
        // host.
        const bool answers = vst3_abi::uid_equals(iid, vst3_abi::FUnknown::iid) ||
                             vst3_abi::uid_equals(iid, vst3_abi::IPluginFactory::iid) ||
                             (switches.answers_factory2 &&
                              vst3_abi::uid_equals(iid, vst3_abi::IPluginFactory2::iid)) ||
                             (switches.answers_factory3 &&
                              vst3_abi::uid_equals(iid, vst3_abi::IPluginFactory3::iid));
        if (!answers) {
            *obj = nullptr;
            return vst3_abi::kNoInterface;
        }
        addRef();
        *obj = this;
        return vst3_abi::kResultOk;
    }
    std::uint32_t addRef() override { return ++references_; }
    // Reaching zero only leaves a line in the transcript. The factory is a static object, so
    // nothing is deleted and it can be handed out again.
    std::uint32_t release() override {
        const std::uint32_t left = --references_;
        if (left == 0) recorder::record("factory release");
        return left;
    }

    vst3_abi::tresult getFactoryInfo(vst3_abi::PFactoryInfo* info) override {
        const auto switches = recorder::switches();
        if (info == nullptr || !switches.factory_info_answers) return vst3_abi::kResultFalse;
        copy_text(info->vendor, switches.factory_vendor);
        return vst3_abi::kResultOk;
    }
    std::int32_t countClasses() override {
        const auto switches = recorder::switches();
        return switches.class_count.value_or(static_cast<std::int32_t>(switches.classes.size()));
    }
    vst3_abi::tresult getClassInfo(std::int32_t index, vst3_abi::PClassInfo* info) override {
        recorder::ClassSwitches entry;
        return fill_common(info, index, &recorder::ClassSwitches::basic_info, entry)
                   ? vst3_abi::kResultOk
                   : vst3_abi::kInvalidArgument;
    }
    // Every class makes the same component; its buses come from the component switches. The
    // controller class makes the separate controller.
    vst3_abi::tresult createInstance(vst3_abi::FIDString cid, vst3_abi::FIDString iid,
                                     void** obj) override {
        // The result is cleared before the arguments are checked, so a refused call leaves null
        // behind and not a stale pointer.
        if (obj) *obj = nullptr;
        if (cid == nullptr || iid == nullptr || obj == nullptr) return vst3_abi::kInvalidArgument;
        // A class ID is 16 raw bytes that may include zeros, so it is compared by length and not
        // as a string.
        if (std::memcmp(cid, recorder::kControllerClassId.data(), 16) == 0)
            return test_double_module::create_controller(iid, obj);
        return test_double_module::create_component(iid, obj);
    }
    vst3_abi::tresult getClassInfo2(std::int32_t index, vst3_abi::PClassInfo2* info) override {
        return fill_extended(info, index, &recorder::ClassSwitches::info2);
    }
    vst3_abi::tresult getClassInfoUnicode(std::int32_t index,
                                          vst3_abi::PClassInfoW* info) override {
        return fill_extended(info, index, &recorder::ClassSwitches::unicode_info);
    }
    vst3_abi::tresult setHostContext(vst3_abi::FUnknown*) override {
        recorder::record("setHostContext");
        return vst3_abi::kResultOk;
    }

private:
    // Starts at zero because the static object itself holds no reference; GetPluginFactory and
    // queryInterface add one for each pointer they hand out.
    std::atomic<std::uint32_t> references_{0};
};

Factory factory;

// Runs when the dynamic linker unloads the library or the process exits, which lets the transcript
// show an unload after ModuleExit.
__attribute__((destructor)) void record_unload() { recorder::record("unload"); }

}  // namespace

// The second build of the double (TestDoubleNoEntry) exports no ModuleEntry.
#ifndef TESSALY_TEST_DOUBLE_NO_ENTRY
TESSALY_VST3_EXPORT bool ModuleEntry(void*) {
    // Must come first: the result returned below may itself be set by the bundle's file.
    load_switches_from_bundle();
    recorder::record("ModuleEntry");
    return recorder::switches().module_entry_result;
}
#endif

TESSALY_VST3_EXPORT bool ModuleExit() {
    recorder::record("ModuleExit");
    return recorder::switches().module_exit_result;
}

TESSALY_VST3_EXPORT vst3_abi::IPluginFactory* GetPluginFactory() {
    recorder::record("GetPluginFactory");
    // Returns before addRef, so a withheld factory leaves no reference to release.
    if (recorder::switches().null_factory) return nullptr;
    factory.addRef();
    return &factory;
}
