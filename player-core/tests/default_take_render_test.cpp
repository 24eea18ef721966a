/*
 * Renders 30 seconds of each role's default take in blocks of 512 frames and checks that the sound
 * is finite, stays below full scale and is not close to silence. The samples are measured twice:
 * directly while rendering, and by the sox program, which reads them back from a temporary raw
 * file. The raw file has no header, so the sample format, rate and channel count in the sox
 * command must match what the test writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "player/stream/performance_render.hpp"
#include "player/testing/default_takes.hpp"
#include "stream_fixtures.hpp"
#include "support/testing/reference_tool.hpp"

namespace player::stream {
namespace {

using session::PartRole;

struct SoxStats {
    double peak_db = 0;
    double rms_db = 0;
};

// sox's own level statistics of an interleaved float stereo file.
std::optional<SoxStats> sox_stats(const std::filesystem::path& raw) {
    // sox prints its statistics on standard error, while popen captures only standard output,
    // hence the redirection.
    const std::string command = "sox -t f32 -r 48000 -c 2 '" + raw.string() + "' -n stats 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    if (pclose(pipe) != 0) return std::nullopt;
    std::smatch peak, rms;
    if (!std::regex_search(text, peak, std::regex(R"(Pk lev dB\s+(-?[0-9.]+|-inf))")) ||
        !std::regex_search(text, rms, std::regex(R"(RMS lev dB\s+(-?[0-9.]+|-inf))"))) {
        return std::nullopt;
    }
    // Digital silence is reported as -inf, which std::stod turns into negative infinity; the RMS
    // check in the test then fails as it should.
    return SoxStats{std::stod(peak[1]), std::stod(rms[1])};
}

TEST(DefaultTakes, EveryRoleSoundsCleanFor30Seconds) {
    TESSALY_REQUIRE_REFERENCE(std::filesystem::exists("/usr/bin/sox"), "sox");
    for (PartRole role : {PartRole::Keys, PartRole::Bass, PartRole::Drums, PartRole::Guitar}) {
        SCOPED_TRACE(std::string(session::part_role_name(role)));
        PartInstrument instrument = testing::instrument_for(role);
        const auto score = player::testing::default_take(role);
        // The cursor carries the playing position from block to block, so it is created once per
        // role, outside the block loop.
        RenderCursor render;
        InsertEventList events;
        constexpr std::size_t kFrames = 30 * 48000;
        std::vector<float> interleaved;
        interleaved.reserve(2 * kFrames);
        std::vector<float> left(512), right(512);
        bool finite = true;
        float peak = 0.0f;
        // 1,440,000 frames are 2812.5 blocks, so the loop runs 2813 times and renders 256 frames
        // more than 30 seconds.
        for (std::size_t done = 0; done < kFrames; done += 512) {
            clear_insert_events(events);
            render_performance_block(render, instrument, score, 1, {std::nullopt, std::nullopt, true}, left, right, &events);
            for (std::size_t i = 0; i < 512; ++i) {
                // Tracked apart from the peak because comparisons with NaN are false, so std::max
                // would pass over a NaN sample.
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
                interleaved.push_back(left[i]);
                interleaved.push_back(right[i]);
            }
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(peak, 0.98f);
        const auto path = std::filesystem::temp_directory_path() /
                          ("tessaly-default-take-" + std::string(session::part_role_name(role)) + ".f32");
        // The temporary stream is closed at the end of this statement, so the data is on file
        // before sox opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(interleaved.size() * 4));
        const auto stats = sox_stats(path);
        // Removed before the assertion, which would otherwise leave the file behind when it fails.
        std::filesystem::remove(path);
        ASSERT_TRUE(stats);
        // The same limit as above in decibels: 0.98 of full scale is about -0.18 dB.
        EXPECT_LT(stats->peak_db, 20 * std::log10(0.98));
        EXPECT_GT(stats->rms_db, -40.0);
        std::printf("%s: peak %.2f dBFS, RMS %.2f dBFS\n", std::string(session::part_role_name(role)).c_str(),
                    stats->peak_db, stats->rms_db);
    }
}

}  // namespace
}  // namespace player::stream
