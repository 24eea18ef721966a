/*
 * Records texture uploads and frees for a renderer to collect. load, set and set_partial check an
 * image and append it to a shared queue, and the queue gets a free when the last copy of a handle
 * goes away. take_delta hands over everything queued so far and leaves the queue empty. Manager
 * and entries own the queue jointly, and its mutex guards all of its state, so no code may drop
 * the last handle to a texture while holding that mutex.
 */
#include "gui/texture.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>

namespace gui {

// Shared by the manager and every entry, so that a handle released after its context is gone
// still has somewhere to put its free.
struct TextureManager::Queue {
    mutable std::mutex mutex;
    TexturesDelta delta;
    std::uint64_t next_id = 1;  // 0 is the font atlas
    // Counts entries created by load and not yet destroyed; the font atlas has no entry and is not
    // counted.
    std::size_t live = 0;
};

// State shared by all copies of one handle. Only load writes id and name, before it returns the
// handle, so they are read without the lock; width and height change in set and need it.
struct TextureHandle::Entry {
    std::shared_ptr<TextureManager::Queue> queue;
    TextureId id;
    std::string name;
    std::size_t width = 0;   // guarded by queue->mutex
    std::size_t height = 0;

    // Runs when the last handle copy is dropped. The lock ends with this body, before the queue
    // member is released; that matters because releasing it may destroy the mutex itself if the
    // manager is already gone.
    ~Entry() {
        std::lock_guard lock(queue->mutex);
        queue->delta.free.push_back(id);
        --queue->live;
    }
};

TextureId TextureHandle::id() const { return entry_ ? entry_->id : TextureId{}; }

const std::string& TextureHandle::name() const {
    static const std::string none;
    return entry_ ? entry_->name : none;
}

std::array<std::size_t, 2> TextureHandle::size() const {
    if (!entry_) return {0, 0};
    // Both sides are read under one lock, so a concurrent set cannot give the old width with the
    // new height.
    std::lock_guard lock(entry_->queue->mutex);
    return {entry_->width, entry_->height};
}

// Returns nullopt for an acceptable image, otherwise the first failed check. The side limits come
// before the pixel count, so 16385 x 1 with no pixels is reported as TooLarge, not PixelCount.
std::optional<TextureError> check_image(const ColorImage& image) {
    if (image.width == 0 || image.height == 0)
        return TextureError{TextureErrorKind::EmptyImage,
                            fmt::format("image size {} x {}: width and height must be at least 1", image.width,
                                        image.height)};
    if (image.width > kMaxTextureSide || image.height > kMaxTextureSide)
        return TextureError{TextureErrorKind::TooLarge,
                            fmt::format("image size {} x {}: width and height must be at most {}", image.width,
                                        image.height, kMaxTextureSide)};
    std::size_t expected = image.width * image.height;  // both sides are bounded: no overflow
    if (image.pixels.size() != expected)
        return TextureError{TextureErrorKind::PixelCount,
                            fmt::format("image of {} x {} has {} pixels, expected {}", image.width, image.height,
                                        image.pixels.size(), expected)};
    return std::nullopt;
}

TextureManager::TextureManager() : queue_(std::make_shared<Queue>()) {}
TextureManager::~TextureManager() = default;

std::expected<TextureHandle, TextureError> TextureManager::load(std::string name, ColorImage image,
                                                                TextureOptions options) {
    if (auto error = check_image(image)) {
        error->message = fmt::format("texture \"{}\": {}", name, error->message);
        return std::unexpected(std::move(*error));
    }
    // Declared before the lock on purpose: locals are destroyed in reverse order, so if a later
    // step throws, the mutex is released before ~Entry locks it again.
    auto entry = std::make_shared<TextureHandle::Entry>();
    entry->queue = queue_;
    entry->name = std::move(name);
    std::lock_guard lock(queue_->mutex);
    // Ids count up from 1 and are not handed out again, so a queued free cannot hit a newer
    // texture.
    entry->id = TextureId::managed(queue_->next_id++);
    entry->width = image.width;
    entry->height = image.height;
    ++queue_->live;
    queue_->delta.set.push_back(ImageSet{entry->id, ImageDelta{std::move(image), options, std::nullopt}});
    return TextureHandle(std::move(entry));
}

std::optional<TextureError> TextureManager::check_update(const TextureHandle& handle, const ColorImage& image) const {
    // Compares queue pointers because ids cannot tell managers apart: each one starts numbering at
    // 1.
    if (!handle || handle.entry_->queue != queue_)
        return TextureError{TextureErrorKind::UnknownTexture, "texture handle: not a texture of this context"};
    if (auto error = check_image(image)) {
        error->message = fmt::format("texture \"{}\": {}", handle.name(), error->message);
        return error;
    }
    return std::nullopt;
}

std::optional<TextureError> TextureManager::set(const TextureHandle& handle, ColorImage image,
                                                TextureOptions options) {
    if (auto error = check_update(handle, image)) return error;
    std::lock_guard lock(queue_->mutex);
    // The size must be copied before the image is moved into the queue below. It may differ from
    // the old one, and later patches are checked against it.
    handle.entry_->width = image.width;
    handle.entry_->height = image.height;
    queue_->delta.set.push_back(ImageSet{handle.id(), ImageDelta{std::move(image), options, std::nullopt}});
    return std::nullopt;
}

std::optional<TextureError> TextureManager::set_partial(const TextureHandle& handle, std::array<std::size_t, 2> pos,
                                                        ColorImage image, TextureOptions options) {
    if (auto error = check_update(handle, image)) return error;
    // Held from the size check to the push, so that no set can shrink the texture between the two.
    std::lock_guard lock(queue_->mutex);
    std::size_t w = handle.entry_->width, h = handle.entry_->height;
    // Subtracting after the position check avoids a wrapping x + width. With w = 4, x = 3 and
    // width 2, the test is 2 > 4 - 3 and the patch is refused.
    if (pos[0] > w || pos[1] > h || image.width > w - pos[0] || image.height > h - pos[1])
        return TextureError{TextureErrorKind::OutOfBounds,
                            fmt::format("texture \"{}\": patch of {} x {} at ({}, {}) reaches outside the {} x {} "
                                        "image; x + width must be at most {} and y + height at most {}",
                                        handle.name(), image.width, image.height, pos[0], pos[1], w, h, w, h)};
    queue_->delta.set.push_back(ImageSet{handle.id(), ImageDelta{std::move(image), options, pos}});
    return std::nullopt;
}

void TextureManager::set_font_atlas(ColorImage image) {
    std::lock_guard lock(queue_->mutex);
    // The atlas is always sampled linearly and clamped: glyphs are placed at sub-pixel positions.
    queue_->delta.set.push_back(ImageSet{TextureId::font_atlas(), ImageDelta{std::move(image), {}, std::nullopt}});
}

TexturesDelta TextureManager::take_delta() {
    std::lock_guard lock(queue_->mutex);
    // Each change is delivered once. A texture loaded and released between two calls appears in
    // both set and free, so applying set first leaves nothing behind.
    return std::exchange(queue_->delta, TexturesDelta{});
}

std::size_t TextureManager::live_count() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->live;
}

}  // namespace gui
