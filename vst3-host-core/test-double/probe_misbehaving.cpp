// ProbeDouble: a VST3 module for the scanner's tests, made to misbehave inside a probe child.
// It reads Contents/Resources/probe-double.json from its own bundle:
//
//   {"classes": [{"uid": "<32 hex digits>", "name": "Alpha"}], "behaviour": "crash"}
//
// behaviour: "none" (default), "crash" (SIGSEGV in GetPluginFactory), "hang" (ModuleEntry never
// returns), "print" (writes to standard output and error, then works), "exit3" (_exit(3) in
// ModuleEntry), "flood" (4096 classes whose every text is control characters, so their JSON
// escapes run past 4 MiB), "fork" (GetPluginFactory forks a sleeping process, then works),
// "fork-hang" (forks the sleeper, then never returns). A forked sleeper's process id is written
// as decimal text to the file "pid_file" names before the factory goes on. Without the file it
// offers one class "Probe Double".
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "vst3_abi/module_exports.hpp"
#include "vst3_abi/plugin_factory.hpp"

namespace {

using namespace vst3_abi;

struct ProbeClass {
    std::array<char, 16> cid{};
    std::string name;
};

struct Config {
    std::vector<ProbeClass> classes;
    std::string behaviour = "none";
    std::string pid_file;
};

constexpr std::int32_t kFloodClasses = 4096;

Config config;

std::array<char, 16> cid_from_hex(const std::string& hex) {
    std::array<char, 16> cid{};
    for (std::size_t i = 0; i < cid.size() && 2 * i + 1 < hex.size(); ++i)
        cid[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return cid;
}

Config default_config() {
    Config fallback;
    fallback.classes.push_back({cid_from_hex("50726f6265446f75626c653030303031"), "Probe Double"});
    return fallback;
}

void load_config() {
    config = default_config();
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&load_config), &info) == 0 || info.dli_fname == nullptr)
        return;
    const auto file = std::filesystem::path(info.dli_fname).parent_path().parent_path() /
                      "Resources" / "probe-double.json";
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    const auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return;
    if (json.contains("behaviour") && json["behaviour"].is_string())
        config.behaviour = json["behaviour"].get<std::string>();
    if (json.contains("pid_file") && json["pid_file"].is_string())
        config.pid_file = json["pid_file"].get<std::string>();
    if (json.contains("classes") && json["classes"].is_array()) {
        config.classes.clear();
        for (const auto& entry : json["classes"])
            config.classes.push_back({cid_from_hex(entry.value("uid", std::string())),
                                      entry.value("name", std::string())});
    }
}

// A whole field of control characters (no NUL), each of which JSON writes as \u00XX.
template <std::size_t N>
void fill_controls(char (&field)[N]) {
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<char>(1 + i % 31);
}

template <std::size_t N>
void copy_text(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(N - 1, text.size()));
}

bool flooding() { return config.behaviour == "flood"; }

template <typename Info>
bool fill_common(std::int32_t index, Info* info) {
    const auto count =
        flooding() ? kFloodClasses : static_cast<std::int32_t>(config.classes.size());
    if (info == nullptr || index < 0 || index >= count) return false;
    std::memset(info, 0, sizeof(Info));
    info->cardinality = 0x7FFFFFFF;
    copy_text(info->category, kAudioModuleClass);
    if (flooding()) {
        for (int b = 0; b < 4; ++b) info->cid[12 + b] = static_cast<char>(index >> (24 - 8 * b));
        fill_controls(info->name);
    } else {
        const auto& entry = config.classes[static_cast<std::size_t>(index)];
        std::memcpy(info->cid, entry.cid.data(), 16);
        copy_text(info->name, entry.name);
    }
    return true;
}

class Factory final : public IPluginFactory2 {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (uid_equals(iid, FUnknown::iid) || uid_equals(iid, IPluginFactory::iid) ||
            uid_equals(iid, IPluginFactory2::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    tresult getFactoryInfo(PFactoryInfo* info) override {
        std::memset(info, 0, sizeof(PFactoryInfo));
        copy_text(info->vendor, "Probe Double Maker");
        if (flooding()) fill_controls(info->vendor);
        return kResultOk;
    }
    std::int32_t countClasses() override {
        return flooding() ? kFloodClasses : static_cast<std::int32_t>(config.classes.size());
    }
    tresult getClassInfo(std::int32_t index, PClassInfo* info) override {
        return fill_common(index, info) ? kResultOk : kInvalidArgument;
    }
    tresult getClassInfo2(std::int32_t index, PClassInfo2* info) override {
        if (!fill_common(index, info)) return kInvalidArgument;
        if (flooding()) {
            fill_controls(info->sub_categories);
            fill_controls(info->vendor);
            fill_controls(info->version);
        } else {
            copy_text(info->sub_categories, "Fx");
            copy_text(info->version, "1.0");
        }
        return kResultOk;
    }
    tresult createInstance(FIDString, FIDString, void** obj) override {
        if (obj != nullptr) *obj = nullptr;
        return kNotImplemented;
    }
};

Factory factory;

// A helper process of the plug-in's own, as some start from their factory: it sleeps until
// killed, holding the reply pipe it inherited.
void fork_sleeper() {
    const pid_t pid = ::fork();
    if (pid == 0)
        for (;;) pause();
    if (pid < 0 || config.pid_file.empty()) return;
    std::ofstream(config.pid_file) << pid;
}

}  // namespace

TESSALY_VST3_EXPORT bool ModuleEntry(void*) {
    load_config();
    if (config.behaviour == "exit3") _exit(3);
    if (config.behaviour == "hang")
        for (;;) pause();
    if (config.behaviour == "print") {
        std::printf("probe double: plain output\n");
        std::fflush(stdout);
        std::cout << "{\"version\":1,\"result\":{\"Err\":\"from stdout\"}}" << std::endl;
        std::cerr << "probe double: an error line" << std::endl;
        const char raw[] = "raw bytes on fd 1\n";
        [[maybe_unused]] const auto ignored = ::write(1, raw, sizeof raw - 1);
    }
    return true;
}

TESSALY_VST3_EXPORT bool ModuleExit() { return true; }

TESSALY_VST3_EXPORT IPluginFactory* GetPluginFactory() {
    if (config.behaviour == "crash") {
        // No core file for a crash the tests cause on purpose.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        // The default action, even where a sanitizer would catch the signal and exit instead.
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    if (config.behaviour == "fork" || config.behaviour == "fork-hang") fork_sleeper();
    if (config.behaviour == "fork-hang")
        for (;;) pause();
    return &factory;
}
