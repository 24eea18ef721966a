// A region of the screen being laid out this pass: its bounds, a cursor that advances as space is
// allocated, its painter, whether it is enabled, its kind, its style and a set of named tags that
// nested regions inherit. Regions are plain values on the caller's stack; a child keeps a pointer
// to its parent, so it must end before the parent does (it always does when scoped).
//
//   gui::Ui panel = ui.child(rect);
//   panel.set_tag<Theme>("dravo-scoped-theme", theme_snapshot);
//   gui::Rect r = panel.allocate_space({120, 24});
//   if (auto theme = panel.find_tag<Theme>("dravo-scoped-theme")) ...
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/memory.hpp"
#include "gui/painter.hpp"
#include "gui/style.hpp"

namespace gui {

enum class Direction : std::uint8_t { TopDown, BottomUp, LeftToRight, RightToLeft };
enum class UiKind : std::uint8_t { Plain, Menu, MenuBar, Popup };

// Painting of a disabled region: every colour's four channels at this fraction.
inline constexpr float kDisabledOpacity = 0.5f;

class Ui {
public:
    Ui(Context& ctx, Id id, Rect max_rect, Painter painter);
    Ui(Ui&&) = default;
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // A nested region inside `max_rect`, with this one as its parent; it inherits direction,
    // enabled state, kind, clip and style override, and sees this region's tags.
    Ui child(Rect max_rect, std::string_view id_salt = {});
    // The same with its own painter (a layer's or a window's draw list), faded when disabled.
    Ui child_in(Rect max_rect, const Painter& painter, std::string_view id_salt = {});

    Context& ctx() const { return *ctx_; }
    Id id() const { return id_; }
    const Ui* parent() const { return parent_; }
    // An id unique to this region and call order, for widgets without an explicit one.
    Id next_auto_id() { return id_.with(auto_id_counter_++); }

    Rect max_rect() const { return max_rect_; }
    Vec2 cursor() const { return cursor_; }
    // The space left after the cursor, in the layout direction.
    Rect available_rect() const;
    // The union of everything allocated in this region so far (empty at the region's corner).
    Rect used_rect() const { return has_used_ ? used_ : Rect{max_rect_.min, max_rect_.min}; }
    Direction direction() const { return direction_; }
    void set_direction(Direction d);
    Vec2 spacing() const;
    void set_spacing(Vec2 spacing) { spacing_override_ = spacing; has_spacing_override_ = true; }

    bool is_enabled() const { return enabled_; }
    // Disabling is one-way within a region: a child of a disabled region is disabled too.
    void set_enabled(bool enabled);

    UiKind kind() const { return kind_; }
    void set_kind(UiKind kind) { kind_ = kind; }

    Rect clip_rect() const { return painter_.clip_rect(); }
    void set_clip_rect(Rect clip);
    // The region's painter (at the disabled opacity when disabled).
    const Painter& painter() const { return painter_; }

    // The region's style: its override, else the nearest ancestor's, else the context's.
    const std::shared_ptr<const Style>& style() const;
    void set_style(std::shared_ptr<const Style> style) { style_ = std::move(style); }

    template <typename T>
    void set_tag(std::string_view name, std::shared_ptr<const T> value) {
        put_tag(name, std::static_pointer_cast<const void>(std::move(value)), type_tag<T>());
    }
    // A tag without a value, or with a value of another type, is passed over.
    template <typename T>
    std::shared_ptr<const T> find_tag(std::string_view name) const {
        return std::static_pointer_cast<const T>(find_tag_erased(name, type_tag<T>()));
    }

    // Takes `size` at the cursor and advances it by the size and the spacing; the returned rect
    // also extends the window's scroll extent. Negative or non-finite sizes take nothing.
    Rect allocate_space(Vec2 size);
    void add_space(float amount);
    // A line across the region in the non-interactive border stroke, with spacing around it.
    void separator();
    void image(TextureId texture, Vec2 size, Rect uv = {{0, 0}, {1, 1}}, Color32 tint = Color32::white());

private:
    struct Tag {
        std::string name;
        std::shared_ptr<const void> value;
        TypeTag type = nullptr;
    };
    void put_tag(std::string_view name, std::shared_ptr<const void> value, TypeTag type);
    std::shared_ptr<const void> find_tag_erased(std::string_view name, TypeTag type) const;
    void register_item(Rect rect) const;

    Context* ctx_;
    const Ui* parent_ = nullptr;
    Id id_;
    Rect max_rect_;
    Vec2 cursor_;
    Direction direction_ = Direction::TopDown;
    Vec2 spacing_override_;
    bool has_spacing_override_ = false;
    bool enabled_ = true;
    UiKind kind_ = UiKind::Plain;
    Painter painter_;
    std::shared_ptr<const Style> style_;
    std::vector<Tag> tags_;
    std::uint64_t auto_id_counter_ = 0;
    Rect used_;
    bool has_used_ = false;
};

}  // namespace gui
