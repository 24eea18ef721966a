// What the immediate-mode GUI toolkit hands the renderer each frame: clipped primitives (meshes
// or paint callbacks), a textures delta and the pixels-per-point factor. Pixels arrive as four
// bytes R, G, B, A, premultiplied, read here as little-endian words 0xAABBGGRR.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace raster {

enum class TextureKind : std::uint8_t { Managed = 0, User = 1 };

struct TextureId {
    TextureKind kind = TextureKind::Managed;
    std::uint64_t value = 0;
    bool operator==(const TextureId&) const = default;
};

struct TextureIdHash {
    std::size_t operator()(const TextureId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value * 2 + static_cast<std::uint64_t>(id.kind));
    }
};

enum class TextureFilter : std::uint8_t { Nearest = 0, Linear = 1 };
enum class TextureWrapMode : std::uint8_t { ClampToEdge = 0, Repeat = 1, MirroredRepeat = 2 };

// The toolkit's four option bytes, kept as received; only the magnification filter and the wrap
// mode affect sampling.
struct TextureOptions {
    TextureFilter magnification = TextureFilter::Linear;
    TextureFilter minification = TextureFilter::Linear;
    TextureWrapMode wrap_mode = TextureWrapMode::ClampToEdge;
    std::uint8_t mipmap_mode = 0;
    bool operator==(const TextureOptions&) const = default;
};

struct ColorImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, row-major
    bool operator==(const ColorImage&) const = default;
};

struct ImageDelta {
    ColorImage image;
    TextureOptions options;
    std::optional<std::array<std::size_t, 2>> pos;  // present: a patch of an existing texture
    bool operator==(const ImageDelta&) const = default;
};

struct ImageSet {
    TextureId id;
    ImageDelta delta;
    bool operator==(const ImageSet&) const = default;
};

struct TexturesDelta {
    std::vector<ImageSet> set;
    std::vector<TextureId> free;
    bool operator==(const TexturesDelta&) const = default;
};

struct Vertex {
    float x = 0.0f, y = 0.0f;  // points
    float u = 0.0f, v = 0.0f;  // normalised texture coordinate
    std::uint32_t colour = 0;  // R, G, B, A premultiplied
    bool operator==(const Vertex&) const = default;
};

struct Mesh {
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
    TextureId texture;
    bool operator==(const Mesh&) const = default;
};

// A primitive the renderer does not draw.
struct PaintCallback {
    bool operator==(const PaintCallback&) const = default;
};

struct ClipRect {
    float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;  // points
    bool operator==(const ClipRect&) const = default;
};

struct ClippedPrimitive {
    ClipRect clip;
    std::variant<Mesh, PaintCallback> primitive;
    bool operator==(const ClippedPrimitive&) const = default;
};

}  // namespace raster
