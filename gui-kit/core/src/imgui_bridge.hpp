// Conversions between the toolkit's value types and ImGui's. Private to gui-kit.
#pragma once

#include <cstdint>

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/color.hpp"
#include "gui/geometry.hpp"
#include "gui/shape.hpp"

namespace gui::bridge {

inline ImVec2 im(Vec2 v) { return {v.x, v.y}; }
inline Vec2 vec(ImVec2 v) { return {v.x, v.y}; }
inline ImRect im(const Rect& r) { return {im(r.min), im(r.max)}; }
inline Rect rect(const ImVec4& clip) { return {{clip.x, clip.y}, {clip.z, clip.w}}; }
inline ImU32 im(Color32 c) { return c.to_u32(); }
// ImGui's style colours are floats; we hand it premultiplied channels so that what ImGui draws
// arrives premultiplied like everything else.
inline ImVec4 im_float(Color32 c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
// ImGui's texture id is a pointer: the kind goes in the low bit. Ids past 2^62 do not fit and are
// never made (the manager counts from 1).
inline ImTextureID im(TextureId t) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(t.value << 1 | static_cast<std::uint64_t>(t.kind)));
}
inline TextureId texture(ImTextureID t) {
    auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(t));
    return TextureId{static_cast<TextureKind>(bits & 1u), bits >> 1};
}

}  // namespace gui::bridge
