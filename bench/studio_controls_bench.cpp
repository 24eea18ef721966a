// Costs of the studio kit. Goals: all 7 materials and 16 caps generated within 50 ms together
// (each reported); a 1080 × 200 hardware panel within 20 µs, a knob with its scale within 10 µs
// and a needle meter within 25 µs (per call, textures cached); a studio page of 6 faders,
// 12 knobs, 12 LEDs, a meter and 4 digits within 0.3 ms per frame.
#include <functional>

#include <benchmark/benchmark.h>

#include "dravo_studio/controls/controls.hpp"
#include "dravo_studio/surfaces/surfaces.hpp"
#include "gui/context.hpp"
#include "gui/ui.hpp"

namespace {

using dravo_studio::SurfaceMaterial;
using gui::Color32;

constexpr Color32 kLegend = dravo_studio::kFinishLegend;
constexpr Color32 kIndicator = dravo_studio::kFinishIndicator;
const Color32 kAccent = Color32::from_rgb(92, 200, 255);

void BM_SurfaceTexture(benchmark::State& state) {
    const auto m = SurfaceMaterial(state.range(0));
    // Generates the texture anew on every iteration, so no cached copy hides the cost.
    for (auto _ : state) benchmark::DoNotOptimize(dravo_studio::generate_surface_texture(m).pixels.data());
}
// The bounds here and for the caps are written out, so a new material or cap style needs them
// raised by hand; BM_AllTextures follows the count constants.
BENCHMARK(BM_SurfaceTexture)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

void BM_CapTexture(benchmark::State& state) {
    const auto s = dravo_studio::CapStyle(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(dravo_studio::generate_cap_texture(s).pixels.data());
}
BENCHMARK(BM_CapTexture)->DenseRange(0, 15)->Unit(benchmark::kMicrosecond);

// Gives the joint figure for the 50 ms goal, one full set of materials and caps per iteration.
void BM_AllTextures(benchmark::State& state) {
    for (auto _ : state) {
        for (int m = 0; m < dravo_studio::kSurfaceMaterialCount; ++m)
            benchmark::DoNotOptimize(dravo_studio::generate_surface_texture(SurfaceMaterial(m)).pixels.data());
        for (int s = 0; s < dravo_studio::kCapStyleCount; ++s)
            benchmark::DoNotOptimize(dravo_studio::generate_cap_texture(std::uint8_t(s)).pixels.data());
    }
}
BENCHMARK(BM_AllTextures)->Unit(benchmark::kMillisecond);

// Frames of `calls` draws each; "per_call" is the time of one draw, frame overhead included.
void run_frames(benchmark::State& state, int calls, const std::function<void(const gui::Painter&, int)>& draw) {
    // One context serves all frames, so whatever it keeps carries over. No untimed frame runs
    // first, which means one-off costs of the first frame are averaged into the result.
    gui::Context ctx;
    gui::RawInput input;
    input.screen_rect = gui::Rect{{0, 0}, {1280, 800}};
    std::size_t vertices = 0;
    for (auto _ : state) {
        gui::ContextScope scope(ctx);
        gui::Ui& ui = ctx.begin_pass(input);
        for (int i = 0; i < calls; ++i) draw(ui.painter(), i);
        gui::FrameOutput out = ctx.end_pass();
        // Reset per frame, so the counter describes the last frame and not a running total. The
        // summing is inside the timed loop and counts as frame overhead.
        vertices = 0;
        for (const auto& list : out.draw_lists) vertices += list.vertices.size();
        benchmark::DoNotOptimize(out.primitives.data());
        input.time += 1.0 / 60.0;
    }
    state.counters["vertices_per_call"] = double(vertices) / calls;
    // The rate multiplies calls by iterations and divides by time, and the inversion turns that
    // into time per draw: 20 calls in a 400 µs frame give 20 µs. It needs calls above zero.
    state.counters["per_call"] =
        benchmark::Counter(double(calls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_HardwarePanel1080x200(benchmark::State& state) {
    run_frames(state, 20, [](const gui::Painter& p, int i) {
        // Four panels stacked 200 high fill the 800 high screen exactly; 20 calls cover each place
        // five times.
        const float y = float(i % 4) * 200.0f;
        dravo_studio::paint_hardware_panel({Color32::from_rgb(27, 28, 29), SurfaceMaterial::Brushed}, p,
                                           {{0, y}, {1080, y + 200}});
    });
}
BENCHMARK(BM_HardwarePanel1080x200)->Unit(benchmark::kMicrosecond);

void BM_KnobWithScale(benchmark::State& state) {
    run_frames(state, 100, [](const gui::Painter& p, int i) {
        // A grid of 20 columns and 5 rows, inside the 1280 × 800 screen. Call 37 lands in column
        // 17, row 1, at (1060, 100) with value 0.37.
        const gui::Vec2 at{40.0f + float(i % 20) * 60.0f, 40.0f + float(i / 20) * 60.0f};
        dravo_studio::paint_knob_scale(p, {at, {at.x + 40, at.y + 40}}, 40, 0.01f * float(i), std::uint8_t(i % 16),
                                       kLegend, kAccent, true);
    });
}
BENCHMARK(BM_KnobWithScale)->Unit(benchmark::kMicrosecond);

void BM_NeedleMeter(benchmark::State& state) {
    run_frames(state, 20, [](const gui::Painter& p, int i) {
        // Five columns by four rows keep all 20 meters on screen without overlap, at levels from 0
        // to 0.95.
        const gui::Vec2 at{float(i % 5) * 200.0f, float(i / 5) * 100.0f};
        dravo_studio::paint_level_meter(p, {at, {at.x + 180, at.y + 60}}, 0.05f * float(i), true);
    });
}
BENCHMARK(BM_NeedleMeter)->Unit(benchmark::kMicrosecond);

// Takes the call index only to fit the callback that run_frames expects; the page is the same each
// time.
void draw_studio_page(const gui::Painter& p, int) {
    for (int i = 0; i < 6; ++i) {
        const float x = 20.0f + float(i) * 50.0f;
        // Values step from 0 to 0.75, and the last two faders get the flag set, so both states are
        // drawn.
        dravo_studio::paint_fader(p, {{x, 20}, {x + 40, 240}}, 180, 0.15f * float(i), i >= 4, kLegend, kIndicator,
                                  kAccent);
    }
    for (int i = 0; i < 12; ++i) {
        // Two rows of six, at y 30 and 90, end above the LED row at 170.
        const gui::Vec2 at{340.0f + float(i % 6) * 56.0f, 30.0f + float(i / 6) * 60.0f};
        dravo_studio::paint_knob_scale(p, {at, {at.x + 40, at.y + 40}}, 40, 0.08f * float(i), std::uint8_t(i % 16),
                                       kLegend, kAccent, true);
    }
    for (int i = 0; i < 12; ++i)
        dravo_studio::paint_led(p, {340.0f + float(i) * 24.0f, 170.0f}, 4, kIndicator, i % 3 != 0);
    dravo_studio::paint_level_meter(p, {{700, 20}, {880, 80}}, 0.4f, true);
    // Picks one character per digit from the literal, which must hold at least four: 1, 2, the
    // point and 5.
    for (int i = 0; i < 4; ++i)
        dravo_studio::paint_seven_segment_glyph(p, {720.0f + float(i) * 26.0f, 140.0f}, 10, U"12.5"[i], kIndicator);
}

// With one call per frame, per_call is the time of the whole page, to hold against the 0.3 ms
// goal.
void BM_StudioPage(benchmark::State& state) { run_frames(state, 1, draw_studio_page); }
BENCHMARK(BM_StudioPage)->Unit(benchmark::kMicrosecond);

}  // namespace
