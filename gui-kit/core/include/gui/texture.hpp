// Textures the toolkit hands its renderer: ids, images, sampling options, and the delta of one
// pass (images to upload and textures to free, each in the order they were asked for).
//
//   auto handle = ctx.textures().load("waveform", image, {});   // queues a full upload
//   if (handle) ui.image(handle->id(), {256, 64});
//   // ... the last copy of the handle going away queues the free
//
// Managed(0) is the font atlas; the manager numbers other managed textures from 1. User ids
// name textures the application registered with its renderer itself and pass through untouched.
// Images are premultiplied RGBA8, four bytes R, G, B, A (little-endian words 0xAABBGGRR).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace gui {

enum class TextureKind : std::uint8_t { Managed = 0, User = 1 };

struct TextureId {
    TextureKind kind = TextureKind::Managed;
    std::uint64_t value = 0;
    bool operator==(const TextureId&) const = default;

    static constexpr TextureId managed(std::uint64_t value) { return {TextureKind::Managed, value}; }
    static constexpr TextureId user(std::uint64_t value) { return {TextureKind::User, value}; }
    // The font atlas every context builds; it has a white texel at its white uv.
    static constexpr TextureId font_atlas() { return managed(0); }
};

struct TextureIdHash {
    std::size_t operator()(const TextureId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value * 2 + static_cast<std::uint64_t>(id.kind));
    }
};

enum class TextureFilter : std::uint8_t { Nearest = 0, Linear = 1 };
enum class TextureWrapMode : std::uint8_t { ClampToEdge = 0, Repeat = 1, MirroredRepeat = 2 };

struct TextureOptions {
    TextureFilter magnification = TextureFilter::Linear;
    TextureFilter minification = TextureFilter::Linear;
    TextureWrapMode wrap_mode = TextureWrapMode::ClampToEdge;
    std::uint8_t mipmap_mode = 0;  // always none: the toolkit makes no mipmaps
    bool operator==(const TextureOptions&) const = default;
};

struct ColorImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, row-major, premultiplied
    bool operator==(const ColorImage&) const = default;
};

struct ImageDelta {
    ColorImage image;
    TextureOptions options;
    std::optional<std::array<std::size_t, 2>> pos;  // present: a patch of an existing texture at (x, y)
    bool operator==(const ImageDelta&) const = default;
};

struct ImageSet {
    TextureId id;
    ImageDelta delta;
    bool operator==(const ImageSet&) const = default;
};

struct TexturesDelta {
    std::vector<ImageSet> set;    // in call order
    std::vector<TextureId> free;  // in call order
    bool empty() const { return set.empty() && free.empty(); }
    bool operator==(const TexturesDelta&) const = default;
};

// The largest side a texture may have: what every GL 3.3 driver we run on supports.
inline constexpr std::size_t kMaxTextureSide = 16384;

enum class TextureErrorKind : std::uint8_t { EmptyImage, TooLarge, PixelCount, OutOfBounds, UnknownTexture };

struct TextureError {
    TextureErrorKind kind = TextureErrorKind::EmptyImage;
    std::string message;
    bool operator==(const TextureError&) const = default;
};

// Checks an image before it is queued: non-zero sides up to kMaxTextureSide and exactly
// width x height pixels.
std::optional<TextureError> check_image(const ColorImage& image);

class TextureManager;

// A reference-counted managed texture. Copies share it; when the last copy goes away its free is
// queued (also after the manager's context is gone: then nothing remains to free).
class TextureHandle {
public:
    TextureHandle() = default;
    TextureId id() const;
    const std::string& name() const;
    // Pixel size of the current image.
    std::array<std::size_t, 2> size() const;
    explicit operator bool() const { return entry_ != nullptr; }

private:
    friend class TextureManager;
    struct Entry;
    explicit TextureHandle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
};

// The queue of one context's texture changes. Thread-safe: handles may be released and images
// set from any thread; the context takes the delta when a pass ends.
class TextureManager {
public:
    TextureManager();
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // Allocates a managed id and queues the full image.
    std::expected<TextureHandle, TextureError> load(std::string name, ColorImage image, TextureOptions options);
    // Replaces the whole image (any size) of a handle's texture.
    std::optional<TextureError> set(const TextureHandle& handle, ColorImage image, TextureOptions options);
    // Replaces a rectangle of the texture at pixel (x, y); it must lie inside the current image.
    std::optional<TextureError> set_partial(const TextureHandle& handle, std::array<std::size_t, 2> pos,
                                            ColorImage image, TextureOptions options);

    // The font atlas, sent by the context whenever it was (re)built.
    void set_font_atlas(ColorImage image);

    // Everything queued since the last call, in call order.
    TexturesDelta take_delta();
    // Managed textures currently alive (the atlas not counted).
    std::size_t live_count() const;

    struct Queue;

private:
    std::optional<TextureError> check_update(const TextureHandle& handle, const ColorImage& image) const;
    std::shared_ptr<Queue> queue_;
};

}  // namespace gui
