// The embedded editor's hot paths over the test double's frame-surface view (which presents and
// reads nothing itself here). Goals: present_surface_frame at 1920 x 1080 at most 3 ms; the
// poll_embedded_frame copy of that frame at most 3 ms; queueing one input at most 1 us.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "vst3_host/editor/embedded_editor.hpp"
#include "vst3_host/test_double/recorder.hpp"
#include "vst3_host/test_double/view_switches.hpp"
#include "vst3_double_insert.hpp"

namespace {

using namespace vst3_host;
namespace recorder = vst3_host::test_double;

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

HostedInsert double_insert() {
    recorder::reset_view();
    recorder::set_view_switches({.presents = false, .reads_input = false});
    return new_double_insert({.controller = recorder::ControllerKind::SingleObject});
}

EmbeddedEditorBox open_editor(const HostedInsert& insert) {
    auto editor = open_embedded_editor(insert, 1.0f, [] {});
    if (!editor) throw std::runtime_error(editor.error().message);
    return std::move(*editor);
}

const std::vector<std::uint32_t>& full_hd_frame() {
    static const std::vector<std::uint32_t> pixels(std::size_t{kWidth} * kHeight, 0xFF336699);
    return pixels;
}

void BM_PresentSurfaceFrame1080p(benchmark::State& state) {
    auto insert = double_insert();
    auto editor = open_editor(insert);
    auto* context = &embedded_editor_shared(*editor);
    const auto& pixels = full_hd_frame();
    for (auto _ : state) present_surface_frame(context, pixels.data(), kWidth, kHeight);
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_PresentSurfaceFrame1080p)->Unit(benchmark::kMillisecond);

void BM_PollEmbeddedFrameCopy1080p(benchmark::State& state) {
    auto insert = double_insert();
    auto editor = open_editor(insert);
    auto* context = &embedded_editor_shared(*editor);
    const auto& pixels = full_hd_frame();
    std::uint64_t last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        present_surface_frame(context, pixels.data(), kWidth, kHeight);
        state.ResumeTiming();
        auto frame = poll_embedded_frame(*editor, last);
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_PollEmbeddedFrameCopy1080p)->Unit(benchmark::kMillisecond);

void BM_QueueOneInput(benchmark::State& state) {
    auto insert = double_insert();
    auto editor = open_editor(insert);
    int i = 0;
    for (auto _ : state) {
        // Alternating kinds, so no move is coalesced away; the queue runs full and drops.
        forward_editor_input(*editor, (++i & 1) ? EditorInputEvent{PointerMoved{1, 2}}
                                                : EditorInputEvent{Key{vst3_abi::SurfaceKey::A, true}});
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueOneInput);

}  // namespace
