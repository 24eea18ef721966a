// What the painter was asked to draw, in its own terms: one record per painter call, handed to an
// observer when one is installed (the test harness's shape log). Records carry the geometry as
// given and the colours after opacity, and say whether the call reached the vertex buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/style.hpp"
#include "gui/texture.hpp"

namespace gui {

enum class ShapeKind : std::uint8_t { Rect, Circle, LineSegment, Path, Mesh, Image, Shadow, Text };

// Where a stroke lies relative to the outline: inside it, centred on it, or outside it.
enum class StrokeKind : std::uint8_t { Inside, Middle, Outside };

struct ShapeRecord {
    ShapeKind kind = ShapeKind::Rect;
    Rect rect;  // the shape's rect; the bounding box of points, of a circle or of a mesh
    CornerRadius radius;
    Color32 fill;
    Stroke stroke;
    StrokeKind stroke_kind = StrokeKind::Middle;
    float blur = 0.0f;         // shadows
    std::size_t points = 0;    // paths: point count; meshes: vertex count
    bool closed = false;       // paths
    TextureId texture;         // meshes and images
    Rect clip;
    bool drawn = true;         // false: refused (non-finite, out of range or concave geometry)

    bool operator==(const ShapeRecord&) const = default;
};

class ShapeObserver {
public:
    virtual ~ShapeObserver() = default;
    virtual void on_shape(const ShapeRecord& shape) = 0;
};

}  // namespace gui
