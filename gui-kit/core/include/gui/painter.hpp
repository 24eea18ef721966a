// Painting into a region: rectangles with a radius per corner, strokes inside, centred on or
// outside an outline, circles, lines, paths, meshes, images and soft shadows, clipped to the
// painter's rect and faded by its opacity. Geometry that is not finite, lies beyond
// kMaxCoordinate or has a negative size draws nothing (and never reaches ImGui).
//
//   gui::Painter p = ui.painter();
//   p.shadow(panel, gui::CornerRadius::same(10), style.visuals.window_shadow);
//   p.rect(panel, {12, 12, 0, 0}, fill, {1.0f, border}, gui::StrokeKind::Inside);
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gui/color.hpp"
#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/shape.hpp"
#include "gui/style.hpp"
#include "gui/text.hpp"

struct ImDrawList;
struct ImDrawListSplitter;

namespace gui {

// A triangle mesh with per-vertex colour (premultiplied, as Color32::to_u32) and texture
// coordinates. Any number of vertices: the painter splits it into runs ImGui's 16-bit indices hold.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    TextureId texture = TextureId::font_atlas();  // the atlas has a white texel at its white uv
};

class Painter {
public:
    Painter(Context& ctx, ImDrawList* list, Rect clip);

    Context& ctx() const { return *ctx_; }
    Rect clip_rect() const { return clip_; }
    float opacity() const { return opacity_; }
    // The same painter clipped to the intersection with `rect`.
    Painter with_clip_rect(Rect rect) const;
    // The same painter with its opacity multiplied by `factor` (0..1).
    Painter with_opacity(float factor) const;
    // Colour as this painter would lay it down: all four channels scaled by the opacity.
    Color32 faded(Color32 c) const { return opacity_ >= 1.0f ? c : c.gamma_multiply(opacity_); }

    void rect(Rect rect, CornerRadius radius, Color32 fill, Stroke stroke,
              StrokeKind kind = StrokeKind::Inside) const;
    void rect_filled(Rect rect, CornerRadius radius, Color32 fill) const {
        this->rect(rect, radius, fill, Stroke{});
    }
    void rect_stroke(Rect rect, CornerRadius radius, Stroke stroke, StrokeKind kind = StrokeKind::Inside) const {
        this->rect(rect, radius, Color32::transparent(), stroke, kind);
    }
    void circle(Vec2 center, float radius, Color32 fill, Stroke stroke,
                StrokeKind kind = StrokeKind::Middle) const;
    void line_segment(Vec2 a, Vec2 b, Stroke stroke) const;
    // An open or closed path. A closed path's fill must be convex; a concave fill is refused.
    void path(std::span<const Vec2> points, bool closed, Color32 fill, Stroke stroke) const;
    void mesh(const Mesh& mesh) const;
    void image(TextureId texture, Rect rect, Rect uv, Color32 tint) const;
    // Laid-out text with its top-left corner at `pos`, glyph quads at their exact positions.
    void galley(Vec2 pos, const Galley& galley, Color32 color) const;
    // Lays out one row and paints it; returns the rect it took.
    Rect text(Vec2 pos, std::string_view text, const FontId& font, Color32 color) const;
    // A soft shadow: the shape moved by the offset and grown by the spread, at full colour up to
    // blur/2 inside its edge and fading linearly to nothing blur/2 outside it.
    void shadow(Rect rect, CornerRadius radius, Shadow shadow) const;

private:
    friend class PaintSlots;
    void report(const ShapeRecord& record) const;
    // Pushes the painter's clip onto the draw list unless it is already current.
    bool begin_clip() const;
    void end_clip(bool pushed) const;
    void draw_rect(const Rect& rect, const float radii[4], Color32 fill, Stroke stroke, StrokeKind kind) const;

    Context* ctx_;
    ImDrawList* list_;
    Rect clip_;
    float opacity_ = 1.0f;
};

// Paint order independent of call order: split the painter's draw list into slots, paint each in
// any order, and the slots are laid down in slot order when this ends (a frame's background can
// be painted after its contents, which decided its size). Slots nest like scopes.
class PaintSlots {
public:
    PaintSlots(const Painter& painter, int count);
    ~PaintSlots();
    PaintSlots(const PaintSlots&) = delete;
    PaintSlots& operator=(const PaintSlots&) = delete;

    void select(int slot);

private:
    Context* ctx_;
    ImDrawList* list_;
    std::unique_ptr<ImDrawListSplitter> splitter_;
    int count_;
};

}  // namespace gui
