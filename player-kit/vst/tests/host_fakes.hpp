// Small fakes of the host objects a process or state call is handed: parameter queues with
// chosen points and answers, event lists with room reserved up front, streams with chosen piece
// sizes and results, and a stereo block whose buffers and layout a test can bend.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "vst3_abi/event_list.hpp"
#include "vst3_abi/ibstream.hpp"
#include "vst3_abi/parameter_changes.hpp"
#include "vst3_abi/process_data.hpp"

namespace player_kit::vst::testing_support {

template <typename Interface>
class Uncounted : public Interface {
public:
    vst3_abi::tresult queryInterface(const vst3_abi::TUID, void** obj) override {
        *obj = nullptr;
        return vst3_abi::kNoInterface;
    }
    std::uint32_t addRef() override { return 1; }
    std::uint32_t release() override { return 1; }
};

struct Point {
    std::int32_t offset = 0;
    double value = 0.0;
    vst3_abi::tresult result = vst3_abi::kResultOk;
};

class FakeQueue final : public Uncounted<vst3_abi::IParamValueQueue> {
public:
    FakeQueue(vst3_abi::ParamID id, std::vector<Point> points) : id_(id), points_(std::move(points)) {}
    vst3_abi::ParamID getParameterId() override { return id_; }
    std::int32_t getPointCount() override { return count_.value_or(static_cast<std::int32_t>(points_.size())); }
    vst3_abi::tresult getPoint(std::int32_t index, std::int32_t* offset, vst3_abi::ParamValue* value) override {
        ++reads;
        if (index < 0 || static_cast<std::size_t>(index) >= points_.size()) return vst3_abi::kInvalidArgument;
        *offset = points_[static_cast<std::size_t>(index)].offset;
        *value = points_[static_cast<std::size_t>(index)].value;
        return points_[static_cast<std::size_t>(index)].result;
    }
    vst3_abi::tresult addPoint(std::int32_t, vst3_abi::ParamValue, std::int32_t*) override {
        return vst3_abi::kResultFalse;
    }
    void claim_count(std::int32_t count) { count_ = count; }
    int reads = 0;

private:
    vst3_abi::ParamID id_;
    std::vector<Point> points_;
    std::optional<std::int32_t> count_;
};

class FakeChanges final : public Uncounted<vst3_abi::IParameterChanges> {
public:
    std::vector<vst3_abi::IParamValueQueue*> queues;
    std::int32_t getParameterCount() override { return static_cast<std::int32_t>(queues.size()); }
    vst3_abi::IParamValueQueue* getParameterData(std::int32_t index) override {
        return index >= 0 && static_cast<std::size_t>(index) < queues.size() ? queues[static_cast<std::size_t>(index)]
                                                                              : nullptr;
    }
    vst3_abi::IParamValueQueue* addParameterData(const vst3_abi::ParamID*, std::int32_t*) override { return nullptr; }
};

class FakeEvents final : public Uncounted<vst3_abi::IEventList> {
public:
    explicit FakeEvents(std::size_t room = 4096) { events.reserve(room); }
    std::int32_t getEventCount() override { return static_cast<std::int32_t>(events.size()); }
    vst3_abi::tresult getEvent(std::int32_t index, vst3_abi::Event* event) override {
        *event = events.at(static_cast<std::size_t>(index));
        return vst3_abi::kResultOk;
    }
    // Never grows past its room, so a process call that adds events does not allocate here.
    vst3_abi::tresult addEvent(vst3_abi::Event* event) override {
        if (events.size() == events.capacity()) return vst3_abi::kResultFalse;
        events.push_back(*event);
        return vst3_abi::kResultOk;
    }
    std::vector<vst3_abi::Event> events;
};

// A stream over a byte vector: reads and writes go in pieces of at most `piece` bytes and answer
// `result` (with `zero_count` they report no bytes at all).
class FakeStream final : public Uncounted<vst3_abi::IBStream> {
public:
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    std::size_t piece = SIZE_MAX;
    vst3_abi::tresult result = vst3_abi::kResultOk;
    bool zero_count = false;
    std::size_t largest_request = 0;

    vst3_abi::tresult read(void* buffer, std::int32_t n, std::int32_t* got) override {
        largest_request = std::max(largest_request, static_cast<std::size_t>(n));
        const std::size_t take = zero_count ? 0 : std::min({static_cast<std::size_t>(n), piece, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, take);
        at += take;
        *got = static_cast<std::int32_t>(take);
        return result;
    }
    vst3_abi::tresult write(void* buffer, std::int32_t n, std::int32_t* written) override {
        const std::size_t put = zero_count ? 0 : std::min(static_cast<std::size_t>(n), piece);
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + put);
        *written = static_cast<std::int32_t>(put);
        return result;
    }
    vst3_abi::tresult seek(std::int64_t, std::int32_t, std::int64_t*) override { return vst3_abi::kNotImplemented; }
    vst3_abi::tresult tell(std::int64_t* pos) override {
        *pos = static_cast<std::int64_t>(at);
        return vst3_abi::kResultOk;
    }
};

// One stereo output block over its own buffers, laid out as a host lays it out.
struct Block {
    std::vector<float> left, right;
    float* channels[2];
    vst3_abi::AudioBusBuffers bus{};
    vst3_abi::ProcessContext context{};
    vst3_abi::ProcessData data{};

    explicit Block(std::int32_t frames, float fill = 0.5f)
        : left(static_cast<std::size_t>(std::max(frames, 1)), fill),
          right(static_cast<std::size_t>(std::max(frames, 1)), fill) {
        channels[0] = left.data();
        channels[1] = right.data();
        bus.num_channels = 2;
        bus.channel_buffers32 = channels;
        data.process_mode = vst3_abi::kRealtime;
        data.symbolic_sample_size = vst3_abi::kSample32;
        data.num_samples = frames;
        data.num_outputs = 1;
        data.outputs = &bus;
    }
    Block(const Block&) = delete;

    // The transport: playing from `ppq` at `bpm`.
    void play(double ppq, double bpm, bool playing = true) {
        context.state = vst3_abi::kProjectTimeMusicValid | vst3_abi::kTempoValid | (playing ? vst3_abi::kPlaying : 0u);
        context.sample_rate = 48000;
        context.project_time_music = ppq;
        context.tempo = bpm;
        data.process_context = &context;
    }
};

}  // namespace player_kit::vst::testing_support
