// Tests that compare against an outside reference tool (mido, FluidSynth, FFTW, sox, the General
// MIDI bank). scripts/install-deps installs them all; a developer's machine without one skips
// the test, but under CI (CI=true) a missing tool fails it, so a broken install never hides as a
// silent skip.
//
//   TESSALY_REQUIRE_REFERENCE(std::filesystem::exists(kGmSoundFont), kGmSoundFont);
#pragma once

#include <cstdlib>
#include <string_view>

namespace support::testing {

inline bool on_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace support::testing

// Returns from the calling test: a failure under CI, a skip elsewhere. Needs <gtest/gtest.h>.
#define TESSALY_REQUIRE_REFERENCE(available, what)                                         \
    do {                                                                                   \
        if (!(available)) {                                                                \
            if (::support::testing::on_ci()) FAIL() << (what) << " is required under CI"; \
            GTEST_SKIP() << (what) << " is not installed";                                 \
        }                                                                                  \
    } while (0)
