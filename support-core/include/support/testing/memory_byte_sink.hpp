// A seekable byte sink in memory, for tests of writers that patch earlier bytes (the float WAV
// writer); it can be told to fail every write.
//
//   support::testing::MemoryByteSink sink;
//   auto wav = support::create_float_wav(sink, 48000);
//   sink.fail = true;                      // later writes answer "disk full"
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "support/float_wav.hpp"

namespace support::testing {

struct MemoryByteSink final : ByteSink {
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    bool fail = false;
    std::expected<void, std::string> write(std::span<const std::uint8_t> data) override {
        if (fail) return std::unexpected(std::string("disk full"));
        if (bytes.size() < at + data.size()) bytes.resize(at + data.size());
        std::memcpy(bytes.data() + at, data.data(), data.size());
        at += data.size();
        return {};
    }
    std::expected<void, std::string> seek(std::uint64_t offset) override {
        at = offset;
        return {};
    }
    std::expected<void, std::string> flush() override { return {}; }
};

}  // namespace support::testing
