// Shared pieces of the file-action tests: a scratch folder, a delaying or failing insert, reading
// files back and running Debian's Python on them.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/hosting/insert_processor.hpp"

namespace player_kit::file_testing {

namespace fs = std::filesystem;

struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "tessaly-file-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    // Temporaries of the output writer left in the folder.
    std::vector<fs::path> temporaries() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(path))
            if (entry.path().filename().string().starts_with(".output-")) found.push_back(entry.path());
        return found;
    }
};

inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fails the calling test when the file does not get every byte (a full disk, say), so a fixture
// cut short is not mistaken for a fault of the code under test.
inline void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    EXPECT_TRUE(out) << "writing the fixture " << path << " failed";
}

// Delays both channels by a fixed number of frames, as a plug-in with latency does; can be told to
// fail or to turn a sample into NaN at a given block.
struct DelayInsert final : player::hosting::InsertProcessor {
    std::uint32_t delay;
    std::deque<std::pair<float, float>> line;
    std::size_t blocks = 0;
    std::shared_ptr<std::size_t> blocks_seen;  // outlives the instance, which the render drops
    std::optional<std::size_t> fail_at, nan_at;
    std::function<void()> on_first_block;
    explicit DelayInsert(std::uint32_t frames) : delay(frames), line(frames, {0.0f, 0.0f}) {}
    std::uint32_t latency_samples() override { return delay; }
    std::optional<std::string_view> process(const player::stream::InsertEventList&,
                                            const player::PlaybackTransport&, std::span<float> left,
                                            std::span<float> right) override {
        if (blocks == 0 && on_first_block) on_first_block();
        if (fail_at && blocks == *fail_at) return player::hosting::kInsertProcessingFailed;
        for (std::size_t i = 0; i < left.size(); ++i) {
            line.emplace_back(left[i], right[i]);
            std::tie(left[i], right[i]) = line.front();
            line.pop_front();
        }
        if (nan_at && blocks == *nan_at) left[0] = NAN;
        ++blocks;
        if (blocks_seen) *blocks_seen = blocks;
        return std::nullopt;
    }
};

struct Run {
    int status = -1;
    std::string out;
};

// Runs a command line built by the test itself from fixed text and its own scratch paths.
inline Run run_command(const std::string& command) {
    Run run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    run.status = ::pclose(pipe);
    return run;
}

inline std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace player_kit::file_testing
