// Fuzzes the plug-in's state restore as a host drives it: the first input byte picks how many
// bytes each stream read hands over (and whether the stream answers kResultFalse), the rest is
// the stream. The chunk reader must never hand over more than 32,768 bytes; an accepted payload
// must parse as a document that re-serialises to bytes parsing to the same document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_checks.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/session/document.hpp"
#include "player_kit/vst/state_chunk.hpp"

namespace {

using fuzz_checks::require;

class PieceStream final : public vst3_abi::IBStream {
public:
    PieceStream(const std::uint8_t* data, std::size_t size, std::uint8_t control)
        : data_(data), size_(size), piece_(1 + (control & 0x3F) * 97), short_false_((control & 0x40) != 0) {}
    vst3_abi::tresult queryInterface(const vst3_abi::TUID, void** obj) override {
        *obj = nullptr;
        return vst3_abi::kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
    vst3_abi::tresult read(void* buffer, std::int32_t n, std::int32_t* got) override {
        require(n > 0 && static_cast<std::size_t>(n) <= player_kit::vst::kMaxStatePayload);
        const std::size_t take = std::min({static_cast<std::size_t>(n), piece_, size_ - at_});
        std::memcpy(buffer, data_ + at_, take);
        at_ += take;
        *got = static_cast<std::int32_t>(take);
        return short_false_ && take < static_cast<std::size_t>(n) ? vst3_abi::kResultFalse : vst3_abi::kResultOk;
    }
    vst3_abi::tresult write(void*, std::int32_t, std::int32_t*) override { return vst3_abi::kResultFalse; }
    vst3_abi::tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return vst3_abi::kNotImplemented; }
    vst3_abi::tresult tell(std::int64_t*) override { return vst3_abi::kNotImplemented; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    bool short_false_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    PieceStream stream(data + 1, size - 1, data[0]);
    const auto payload = player_kit::vst::read_state_chunk(&stream);
    if (!payload) return 0;
    require(payload->size() <= player_kit::vst::kMaxStatePayload && payload->size() + 4 <= size - 1);
    const auto& preset = player::chart::kChartPreset;
    auto document = player::session::parse_document(*payload, preset);
    if (!document) {
        fuzz_checks::require_error_text(document.error().message);
        return 0;
    }
    auto written = player::session::serialize_document(*document, preset);
    require(written.has_value());
    auto again = player::session::parse_document(*written, preset);
    require(again.has_value() && *again == *document);
    return 0;
}
