// The headless proof that a chord chart becomes sound on this machine: the application model as
// the window would build it, the opening chart prepared, four seconds rendered offline at
// 48 kHz, then "preview.f32le" and "report.json" written and the report printed. No window, no
// audio device.
//
//   if (auto ok = acceptance_smoke(identity, "/tmp/out", std::cout); !ok) std::cerr << ok.error() << '\n';
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "player_kit/app/app_model.hpp"
#include "player_kit/app/product_identity.hpp"

namespace player_kit {

// What the player says about itself to the outside.
struct EngineApiDescriptor {
    std::string product_id;
    std::string display_name;
    std::string version;
    std::string api_id;
};
EngineApiDescriptor engine_api_descriptor();

inline constexpr std::uint32_t kSmokeSampleRate = 48'000;
inline constexpr std::size_t kSmokeBlockFrames = 256;
inline constexpr std::size_t kSmokeBlocks = 750;
inline constexpr std::size_t kSmokeFrames = kSmokeBlockFrames * kSmokeBlocks;
inline constexpr std::size_t kSmokePreviewBytes = kSmokeFrames * 2 * sizeof(float);
inline constexpr std::chrono::seconds kSmokeWaitLimit{45};
inline constexpr float kSmokeSilence = 1e-5f;

std::string acceptance_schema_id(std::string_view product_id);

// Seams for tests: the clock, the pause between polls, the session worker's takes and a hook
// that sees (and may change) every block after the level ramp.
struct AcceptanceSeams {
    AppModelSeams model;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void()> pause;
    std::function<void(std::span<float> left, std::span<float> right)> after_block;
};

std::expected<void, std::string> acceptance_smoke(const ProductIdentity& identity,
                                                  const std::filesystem::path& directory, std::ostream& out,
                                                  AcceptanceSeams seams = {});

}  // namespace player_kit
