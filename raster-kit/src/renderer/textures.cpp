/*
 * Keeps a renderer's texture table in step with requests to set and free textures. A set without a
 * position replaces the whole entry, while one with a position overwrites a rectangle of an entry
 * that must already exist. Sets are applied in order, and one that fails its checks is counted in
 * skipped and passed over. Each applied set stamps its id with a fresh number from one shared
 * counter. The consistency test at the end is what the textured triangle fills ask before they
 * sample an entry.
 */
#include "raster/renderer/textures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "raster/color/pixel.hpp"
#include "raster/renderer/renderer.hpp"
#include "support/internal_error.hpp"

namespace raster {
namespace {

// Width and height addressable by the entry's i32 max_x / max_y, and a pixel count that matches.
bool image_is_whole(const ColorImage& image) {
    // A side of exactly 2^31 is allowed because the entry stores side - 1, which is then the
    // largest int32.
    constexpr std::size_t kMaxSide = std::size_t{1} << 31;
    std::size_t count = 0;
    return image.width > 0 && image.height > 0 && image.width <= kMaxSide && image.height <= kMaxSide &&
           !__builtin_mul_overflow(image.width, image.height, &count) && count == image.pixels.size();
}

// The additions are checked because a huge x could wrap round to a small right edge and pass. In
// an entry 8 wide, a patch 2 wide fits at x = 6 (right = 8) and one 3 wide does not.
bool patch_fits(const TextureEntry& entry, std::size_t x, std::size_t y, const ColorImage& image) {
    std::size_t right = 0, bottom = 0;
    return !__builtin_add_overflow(x, image.width, &right) && right <= entry.width &&
           !__builtin_add_overflow(y, image.height, &bottom) && bottom <= entry.height;
}

bool grey_texels(std::span<const std::uint32_t> texels) {
    // Multiplying the low byte by 0x01010101 copies it into all four: 0x7F gives 0x7F7F7F7F. Alpha
    // counts too, so the opaque 0xFF808080 is not grey.
    return std::ranges::all_of(texels, [](std::uint32_t t) { return (t & 0xFFu) * 0x01010101u == t; });
}

// Needs an image that passed image_is_whole: the first texel is read and 1 is taken from each side
// without a test.
TextureEntry build_texture_entry(const ImageDelta& delta, bool bgra) {
    const ColorImage& image = delta.image;
    TextureEntry entry;
    entry.texels = image.pixels;
    if (bgra) std::ranges::transform(entry.texels, entry.texels.begin(), [](std::uint32_t p) { return swap_red_blue(p); });
    entry.width = image.width;
    entry.height = image.height;
    entry.width_f = static_cast<float>(image.width);
    entry.height_f = static_cast<float>(image.height);
    entry.options = delta.options;
    entry.first_texel = entry.texels[0];
    entry.max_x = static_cast<std::int32_t>(image.width - 1);
    entry.max_y = static_cast<std::int32_t>(image.height - 1);
    entry.grey = grey_texels(entry.texels);
    return entry;
}

// Relies on the caller having run image_is_whole and patch_fits, as the writes are not
// bounds-checked. A patch can clear the grey flag but never set it, since the texels outside it
// are not looked at again.
void patch_texture_entry(TextureEntry& entry, std::size_t x, std::size_t y, const ImageDelta& delta,
                         bool bgra) {
    const ColorImage& image = delta.image;
    for (std::size_t row = 0; row < image.height; ++row) {
        const std::uint32_t* src = image.pixels.data() + row * image.width;
        std::uint32_t* dst = entry.texels.data() + (y + row) * entry.width + x;
        for (std::size_t col = 0; col < image.width; ++col) dst[col] = bgra ? swap_red_blue(src[col]) : src[col];
    }
    entry.options = delta.options;
    // The patch may have covered the top left texel, so the copy is taken again.
    entry.first_texel = entry.texels[0];
    // Red and blue swapped stay equal to green and alpha, so the patch's own bytes decide.
    entry.grey = entry.grey && grey_texels(image.pixels);
}

}  // namespace

void apply_texture_sets(RasterRenderer& renderer, std::span<const ImageSet> sets) {
    const bool bgra = renderer.bgra_order != 0;
    for (const ImageSet& set : sets) {
        const ImageDelta& delta = set.delta;
        if (!image_is_whole(delta.image)) {
            ++renderer.skipped;
            continue;
        }
        TextureEntry* patched = nullptr;
        if (delta.pos) {
            const auto found = renderer.textures.find(set.id);
            if (found == renderer.textures.end()) {
                ++renderer.skipped;  // a patch of a texture we never had: nothing to change
                continue;
            }
            if (!patch_fits(found->second, (*delta.pos)[0], (*delta.pos)[1], delta.image)) {
                ++renderer.skipped;
                continue;
            }
            patched = &found->second;
        }
        // Checked before anything changes, so an exhausted counter leaves the tables as they were.
        if (renderer.generation_counter == std::numeric_limits<std::uint64_t>::max())
            throw support::InternalError("texture generations exhausted");
        if (patched)
            patch_texture_entry(*patched, (*delta.pos)[0], (*delta.pos)[1], delta, bgra);
        else
            renderer.textures.insert_or_assign(set.id, build_texture_entry(delta, bgra));
        // The counter is shared by all ids and freeing does not turn it back, so an id freed and
        // set again gets a new, higher number.
        renderer.texture_generations[set.id] = ++renderer.generation_counter;
    }
}

void free_textures(RasterRenderer& renderer, std::span<const TextureId> ids) {
    for (const TextureId& id : ids) {
        // An id that is not in the tables is simply passed over.
        renderer.textures.erase(id);
        renderer.texture_generations.erase(id);
    }
}

bool texture_is_consistent(const TextureEntry& entry) {
    std::size_t count = 0;
    // The order of the tests matters: sides above zero keep width - 1 from wrapping, and max_x and
    // max_y are known not to be negative before they are cast to an unsigned type.
    return entry.width > 0 && entry.height > 0 && !__builtin_mul_overflow(entry.width, entry.height, &count) &&
           count == entry.texels.size() && entry.max_x >= 0 && entry.max_y >= 0 &&
           static_cast<std::size_t>(entry.max_x) == entry.width - 1 &&
           static_cast<std::size_t>(entry.max_y) == entry.height - 1;
}

}  // namespace raster
