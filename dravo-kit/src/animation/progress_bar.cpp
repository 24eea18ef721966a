/*
 * Draws a progress row: an optional caption line, then the bar, filled to a fraction or swept by a
 * moving band while busy. show_progress_bar resolves theme and id and lays the row out in a child
 * region; show_progress_row places caption and bar and reports them to accessibility;
 * paint_progress_bar paints the track and a gradient over it. The fill and the sweep live in
 * context memory under the bar's id, so that id has to stay the same from frame to frame.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string>

#include "dravo/animation/animation.hpp"
#include "dravo/animation/progress.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/accessibility.hpp"
#include "gui/font_set.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/painter.hpp"

namespace dravo {

namespace {

struct GradientStop {
    float position = 0.0f;  // across the rect, 0..1
    gui::Color32 colour;
};

constexpr float kTrackTowardBorder = 0.72f;
constexpr float kFillBaseTowardTrack = 0.24f;
constexpr float kHighlightMix = 0.3f;
constexpr float kBrightEdge = 10.0f;  // points of fill that brighten toward the edge

// A horizontal gradient over the rect's full height from the first stop to the last, as one mesh
// on the atlas's white texel.
void paint_gradient(const gui::Painter& painter, gui::Rect rect, std::span<const GradientStop> stops, gui::Vec2 uv) {
    gui::Mesh mesh;
    mesh.vertices.reserve(stops.size() * 2);
    mesh.indices.reserve(stops.size() * 6);
    for (const GradientStop& s : stops) {
        const float x = rect.min.x + std::clamp(s.position, 0.0f, 1.0f) * rect.width();
        const std::uint32_t c = s.colour.to_u32();
        mesh.vertices.push_back({{x, rect.min.y}, uv, c});
        mesh.vertices.push_back({{x, rect.max.y}, uv, c});
    }
    // Each stop added a top and a bottom vertex, so stop i owns 2i and 2i + 1. Two triangles join
    // it to the next stop: for i = 1 they are 2, 3, 5 and 2, 5, 4. Fewer than two stops give no
    // triangles.
    for (std::uint32_t i = 0; i + 1 < stops.size(); ++i) {
        const std::uint32_t a = 2 * i;
        for (std::uint32_t k : {a, a + 1, a + 3, a, a + 3, a + 2}) mesh.indices.push_back(k);
    }
    painter.mesh(mesh);
}

// Positive infinity counts as full; NaN and negative infinity count as empty.
float fraction_or_zero(float f) { return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : (f > 0.0f ? 1.0f : 0.0f); }

}  // namespace

// The cosine slows the band at both ends and brings it back within one phase. Phase 0 gives half
// width 0.1 and centre 0.1; phase 0.25 gives 0.19 and 0.5; phase 0.5 gives 0.1 and 0.9. The centre
// is inset by the half width, so the band stays within 0..1. When not running it rests in the
// middle at its widest.
BusyBand busy_band(float phase, bool running) {
    BusyBand band;
    band.sweep = running ? 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * phase) : 0.5f;
    band.half_width = 0.1f + 0.09f * (1.0f - std::fabs(2.0f * band.sweep - 1.0f));
    band.centre = band.half_width + band.sweep * (1.0f - 2.0f * band.half_width);
    return band;
}

void paint_progress_bar(const ProgressBar& bar, gui::Ui& ui, gui::Rect rect, gui::Id bar_id, const Theme& theme,
                        gui::Color32 fill) {
    if (!(rect.min.x < rect.max.x && rect.min.y < rect.max.y) || !rect.is_sane()) return;
    gui::Context& ctx = ui.ctx();
    const gui::Painter painter = ui.painter().with_clip_rect(rect);
    const gui::Color32 track = mix_color(theme.surface, theme.border, kTrackTowardBorder);
    painter.rect_filled(rect, {}, track);

    // A busy bar records 0 as its target, so when it turns determinate the fill grows from the
    // left edge.
    const float target = bar.busy ? 0.0f : fraction_or_zero(bar.fraction);
    gui::Memory& memory = ctx.memory();
    // The last requested target is kept apart from the transition, whose current value may still
    // lag behind it; the backward step is judged between requests. On the first paint the target
    // is its own predecessor, so nothing eases in.
    const gui::Id last_key = bar_id.with("last-target");
    const float* stored = memory.find<float>(last_key);
    const float previous = stored ? *stored : target;
    memory.insert_temp(last_key, target);
    // The fill only ever eases forward: a step back, completion, a busy or disabled bar jump.
    const bool jump = target < previous || target >= 1.0f || bar.busy || !ui.is_enabled() || theme.reduced_motion;
    const AnimatedValue moved =
        animate_value(kProgressFillSeconds, Easing::EaseOutCubic, ctx, bar_id.with("fill"), target, jump, false);

    const gui::Color32 highlight = mix_color(fill, theme.dark ? gui::Color32::white() : theme.text, kHighlightMix);
    const gui::Vec2 uv = ctx.fonts().white_uv();
    if (!bar.busy) {
        const float shown = std::clamp(moved.value, 0.0f, target);
        if (shown <= 0.0f) return;
        // The middle stop sits 10 points before the edge, but no earlier than 65% of the fill,
        // which keeps the stops in order on short fills. At width 200, a fill of 0.5 puts it at
        // 0.45; a fill of 0.1 puts it at 0.065 instead of 0.05.
        const std::array<GradientStop, 3> stops{{
            {0.0f, mix_color(fill, track, kFillBaseTowardTrack)},
            {std::max(shown - kBrightEdge / rect.width(), 0.65f * shown), fill},
            {shown, highlight},
        }};
        paint_gradient(painter, rect, stops, uv);
        return;
    }
    const bool running = ui.is_enabled() && !theme.reduced_motion;
    // Called even when the band stands still, because that call drops the stored start and lets a
    // later sweep begin at phase 0.
    const float phase = cycle_phase(kProgressSweepSeconds, ctx, bar_id.with("busy"), theme.reduced_motion, running);
    const BusyBand band = busy_band(phase, running);
    const float n = band.centre;
    const float w = band.half_width;
    const std::array<GradientStop, 5> stops{{
        {n - w, track},
        {n - 0.4f * w, fill},
        {n, highlight},
        {n + 0.4f * w, fill},
        {n + w, track},
    }};
    paint_gradient(painter, rect, stops, uv);
}

gui::Response show_progress_row(gui::Ui& ui, const ProgressBar& bar, gui::Color32 label_colour,
                                gui::Color32 value_colour, gui::Id bar_id, const Theme& theme, gui::Color32 fill) {
    ui.set_spacing({ui.spacing().x, kProgressRowSpacing});
    gui::Context& ctx = ui.ctx();
    const std::optional<std::string> value = progress_value_text(bar, or_english(active_language(ctx)));
    const float width = std::max(ui.available_rect().width(), 0.0f);
    if (value || bar.label) {
        // The caption's space is taken before the clip test, so a row has the same height on and
        // off screen.
        const gui::Rect line = ui.allocate_space({width, kProgressCaptionHeight});
        if (ui.clip_rect().intersects(line)) {
            gui::FontSet& fonts = ctx.fonts();
            const float centre = (line.min.y + line.max.y) * 0.5f;
            float room = line.width();
            if (value) {
                const auto galley = fonts.layout(*value, {kProgressValueSize, std::string(gui::kProportional)});
                ui.painter().galley({line.max.x - galley->size.x, centre - galley->size.y * 0.5f}, *galley,
                                    value_colour);
                // The value is laid out first and in full; the label gets what remains after the
                // gap, and is left out entirely below the minimum width.
                room -= galley->size.x + kProgressValueGap;
            }
            if (bar.label && room >= kProgressMinLabelWidth) {
                const auto galley = fonts.layout(*bar.label, {kProgressLabelSize, std::string(gui::kProportional)},
                                                 gui::TextWrap::Elide, room);
                ui.painter().galley({line.min.x, centre - galley->size.y * 0.5f}, *galley, label_colour);
            }
        }
    }
    const float height = std::isfinite(bar.bar_height) ? std::max(bar.bar_height, 0.0f) : 0.0f;
    const gui::Rect rect = ui.allocate_space({width, height});
    const gui::Response response = gui::interact(ui, rect, bar_id, gui::Sense::hover());
    gui::describe(ui, response, [&] {
        gui::WidgetInfo info;
        info.role = gui::Role::Other;
        info.label = progress_accessibility_label(bar).value_or(std::string());
        if (const auto percent = progress_accessibility_value(bar)) info.value = *percent;
        return info;
    });
    // A bar out of view skips painting, and with it the animation calls that would request
    // repaints. Interaction and description have already happened.
    if (ui.clip_rect().intersects(rect)) paint_progress_bar(bar, ui, rect, bar_id, theme, fill);
    return response;
}

gui::Response show_progress_bar(gui::Ui& ui, const ProgressBar& bar) {
    const Theme theme = current_theme(ui);
    // Two bars with the same key in one region would share this id and therefore their fill state.
    const gui::Id bar_id = ui.id().with(bar.key);
    const gui::Rect avail = ui.available_rect();
    gui::Ui row = ui.child(avail, "progress-row");
    const gui::Response response =
        show_progress_row(row, bar, theme.text, theme.text_muted, bar_id, theme, progress_tone_color(theme, bar.tone));
    // The child region did the layout, so the parent has to be advanced by the height the row
    // really used.
    ui.allocate_space({std::max(avail.width(), 0.0f), row.used_rect().height()});
    return response;
}

}  // namespace dravo
