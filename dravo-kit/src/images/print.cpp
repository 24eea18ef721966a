/*
 * Turns PNG bytes into prints and hands out textures and atlas cells for them. decode_print_png
 * decodes a source and builds a Print with an id of its own; print_texture then picks a halved
 * level that suits the drawing density, makes missing levels from the one above and caches the
 * uploaded texture in the context memory. atlas_cell_uv decodes its atlas on first use and maps a
 * cell index to texture coordinates. load_product_mark is a separate path with its own cache and
 * no halved levels.
 */
#include "dravo/images/print.hpp"

#include <cmath>
#include <limits>

#include "dravo/images/png_decode.hpp"
#include "gui/color.hpp"

namespace dravo {

namespace {

constexpr gui::TextureOptions kPrintSampling{gui::TextureFilter::Linear, gui::TextureFilter::Linear,
                                             gui::TextureWrapMode::ClampToEdge, 0};

gui::ColorImage image_from_decoded(const DecodedPng& png) {
    gui::ColorImage image{png.width, png.height, {}};
    image.pixels.resize(std::size_t{png.width} * png.height);
    const std::uint8_t* p = png.pixels.data();
    for (std::uint32_t& texel : image.pixels) {
        // PNG stores colour that is not multiplied by alpha, hence from_unmultiplied.
        // Three-channel texels have no fourth byte to read.
        const gui::Color32 c = png.channels == 4 ? gui::Color32::from_unmultiplied(p[0], p[1], p[2], p[3])
                                                 : gui::Color32::from_rgb(p[0], p[1], p[2]);
        texel = c.to_u32();
        p += png.channels;
    }
    return image;
}

}  // namespace

Print new_print(std::string name, std::uint64_t key, gui::ColorImage image) {
    // The id is built before name is moved into the result; the other order would hash an emptied
    // string.
    const gui::Id id = gui::Id::from("dravo.print", name).with(key);
    return {std::move(name), id, std::make_shared<const gui::ColorImage>(std::move(image)), {}};
}

// Averages blocks of 2 by 2 texels into one. An odd last row or column would be left out, but
// print_level_for stops before an odd side is halved.
gui::ColorImage halve_image(const gui::ColorImage& image) {
    gui::ColorImage out{image.width / 2, image.height / 2, {}};
    out.pixels.resize(out.width * out.height);
    for (std::size_t y = 0; y < out.height; ++y) {
        const std::uint32_t* top = image.pixels.data() + 2 * y * image.width;
        const std::uint32_t* bottom = top + image.width;
        std::uint32_t* row = out.pixels.data() + y * out.width;
        for (std::size_t x = 0; x < out.width; ++x) {
            const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
            std::uint32_t texel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Adding 2 before the division by 4 rounds to nearest: 1, 2, 2, 2 gives 9 >> 2 =
                // 2. Four times 255 plus 2 is 1022, which gives 255, so no channel spills into the
                // next.
                const std::uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) +
                                          ((d >> shift) & 0xFF) + 2;
                texel |= (sum >> 2) << shift;
            }
            row[x] = texel;
        }
    }
    return out;
}

std::size_t print_level_for(const gui::ColorImage& base, float texels_per_pixel) {
    std::size_t level = 0;
    std::size_t w = base.width, h = base.height;
    float x = texels_per_pixel;
    // A 96 by 40 image allows at most three halvings, as 12 by 5 has an odd height. A NaN or
    // infinite ratio, such as from a zero pixels_per_point, stays at level 0.
    while (level < kPrintLevels && std::isfinite(x) && x >= kPrintLevelThreshold && w >= 2 && h >= 2 && w % 2 == 0 &&
           h % 2 == 0) {
        ++level;
        w /= 2;
        h /= 2;
        x /= 2.0f;
    }
    return level;
}

gui::TextureId print_texture(Print& print, gui::Context& ctx, float density) {
    const float ppp = ctx.input().pixels_per_point;
    const std::size_t level = print_level_for(*print.base, density / ppp);
    const gui::ColorImage* image = print.base.get();
    for (std::size_t k = 0; k < level; ++k) {
        // levels[k] holds the base halved k + 1 times. It is made from the level before it, so the
        // loop has to run upwards from the base.
        if (!print.levels[k]) print.levels[k] = std::make_shared<const gui::ColorImage>(halve_image(*image));
        image = print.levels[k].get();
    }
    const gui::Id id = print.id.with(std::uint64_t{level});
    // The level is part of the id, so one print can have several textures cached side by side.
    if (const auto* cached = ctx.memory().find<gui::TextureHandle>(id); cached && *cached) return cached->id();
    auto handle = ctx.textures().load(print.name, *image, kPrintSampling);
    // The failure is not stored, so the next call tries the upload again.
    if (!handle) return gui::TextureId::font_atlas();  // a print is never empty; draws the white texel
    ctx.memory().insert_temp(id, *handle);
    return handle->id();
}

std::optional<Print> decode_print_png(const PrintSource& source) {
    const PngLimits limits{kMaxPngSide, kMaxPngTexels, kPngMemoryLimit};
    std::optional<std::uint32_t> rows;
    if (source.mode == PrintMode::Rows) rows = source.rows;
    auto png = decode_png(source.png, PngTransform::Expand, limits, rows);
    if (!png) return std::nullopt;
    // Two atlases over different bytes, or over different parts of the same bytes, never share a
    // key: the key hashes where the bytes are, how many there are and the image's size.
    const std::uint64_t key = gui::Id::from("dravo.print-source")
                                  .with(reinterpret_cast<std::uintptr_t>(source.png.data()))
                                  .with(std::uint64_t{source.png.size()})
                                  .with(std::uint64_t{png->width} << 32 | png->height)
                                  .value();
    return new_print(std::string(source.name), key, image_from_decoded(*png));
}

std::optional<AtlasCell> atlas_cell_uv(Atlas& atlas, gui::Context& ctx, std::size_t index, float inset,
                                       float density) {
    const std::uint64_t cells = std::uint64_t{atlas.columns} * atlas.rows;
    if (atlas.columns == 0 || atlas.rows == 0 || index >= cells) return std::nullopt;
    if (!std::isfinite(inset) || inset < 0.0f) return std::nullopt;
    if (!atlas.decode_tried) {
        // Set before decoding, so a source that fails is not decoded again on later calls.
        atlas.decode_tried = true;
        atlas.print = decode_print_png(atlas.source);
    }
    if (!atlas.print) return std::nullopt;
    const float w = static_cast<float>(atlas.print->base->width);
    const float h = static_cast<float>(atlas.print->base->height);
    const float g = w / static_cast<float>(atlas.columns);
    const float l = h / static_cast<float>(atlas.rows);
    // An inset this large would leave the cell empty or turned inside out.
    if (2.0f * inset >= std::min(g, l)) return std::nullopt;
    const float col = static_cast<float>(index % atlas.columns);
    const float row = static_cast<float>(index / atlas.columns);
    const gui::TextureId texture = print_texture(*atlas.print, ctx, density);
    // Cells run row by row, and the inset is in texels of the base image. With 4 columns and 2
    // rows over 400 by 200 and an inset of 10, index 5 is column 1, row 1, and spans (0.275, 0.55)
    // to (0.475, 0.95). The coordinates are fractions, so they fit the halved levels as well.
    return AtlasCell{texture,
                     {{(col * g + inset) / w, (row * l + inset) / h}, {(col * g + g - inset) / w, (row * l + l - inset) / h}}};
}

std::optional<gui::TextureHandle> load_product_mark(gui::Context& ctx, std::string_view product_name,
                                                    std::span<const std::uint8_t> png) {
    const gui::Id id = gui::Id::from("dravo.product-mark", product_name);
    // The cached value is itself optional, so a failed load is remembered too. The key is the
    // product name, and png is not looked at once an entry exists.
    if (const auto* cached = ctx.memory().find<std::optional<gui::TextureHandle>>(id)) return *cached;
    std::optional<gui::TextureHandle> result;
    const PngLimits limits{kMaxProductMarkSide, std::uint64_t{kMaxProductMarkSide} * kMaxProductMarkSide,
                           kPngMemoryLimit};
    // With PngTransform::None the file itself has to hold 8-bit RGBA; a palette image or one
    // without alpha gives no mark.
    if (auto decoded = decode_png(png, PngTransform::None, limits); decoded && decoded->channels == 4) {
        if (auto handle = ctx.textures().load(std::string(product_name), image_from_decoded(*decoded), kPrintSampling))
            result = *handle;
    }
    ctx.memory().insert_temp(id, result);
    return result;
}

void reset_texture_slot(TextureSlot& slot) { slot = TextureSlot{}; }

}  // namespace dravo
