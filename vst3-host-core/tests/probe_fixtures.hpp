// Bundles for the probe tests: copies of ProbeDouble with their own probe-double.json, made in
// a scratch folder, and the paths of the built doubles and the probe helper.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.hpp"

namespace probe_fixtures {

namespace fs = std::filesystem;

inline const fs::path kTestDoubleBundle = TESSALY_TEST_DOUBLE_BUNDLE;
inline const fs::path kTestDoubleModule =
    kTestDoubleBundle / "Contents" / "x86_64-linux" / "TestDouble.so";
inline const fs::path kProbeDoubleModule =
    fs::path(TESSALY_PROBE_DOUBLE_BUNDLE) / "Contents" / "x86_64-linux" / "ProbeDouble.so";
inline const fs::path kProbeHelper = TESSALY_PROBE_HELPER;

// The class text of a ProbeDouble class.
inline std::string probe_class(const std::string& uid, const std::string& name) {
    return "{\"uid\":\"" + uid + "\",\"name\":\"" + name + "\"}";
}

// <folder>/<name>.vst3 holding a copy of ProbeDouble named <name>.so and `config` as its
// probe-double.json (none when empty). Returns the bundle folder.
inline fs::path make_probe_bundle(const fs::path& folder, const std::string& name,
                                  const std::string& config) {
    const fs::path bundle = folder / (name + ".vst3");
    fs::create_directories(bundle / "Contents" / "x86_64-linux");
    fs::copy_file(kProbeDoubleModule, bundle / "Contents" / "x86_64-linux" / (name + ".so"),
                  fs::copy_options::overwrite_existing);
    if (!config.empty()) {
        fs::create_directories(bundle / "Contents" / "Resources");
        std::ofstream(bundle / "Contents" / "Resources" / "probe-double.json") << config;
    }
    return bundle;
}

inline fs::path module_of(const fs::path& bundle) {
    return bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
}

}  // namespace probe_fixtures
