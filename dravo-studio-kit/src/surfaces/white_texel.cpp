/*
 * Returns a white one-texel texture, keeping its handle in the context's memory after the first
 * upload; a failed upload stores nothing, so the font atlas stands in and the next call tries
 * again.
 */
#include "white_texel.hpp"

namespace dravo_studio::detail {

gui::TextureId white_texel(gui::Context& ctx) {
    const gui::Id id = gui::Id::from("studio-hardware", "white");
    if (const auto* cached = ctx.memory().find<gui::TextureHandle>(id); cached && *cached) return cached->id();
    gui::ColorImage image{1, 1, {gui::Color32::white().to_u32()}};
    auto handle = ctx.textures().load("studio white", std::move(image), {});
    if (!handle) return gui::TextureId::font_atlas();
    ctx.memory().insert_temp(id, *handle);
    return handle->id();
}

}  // namespace dravo_studio::detail
