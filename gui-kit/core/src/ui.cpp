/*
 * Places items one after another inside a rectangle by moving a cursor in one of four directions.
 * allocate_space is the central step: it cuts the item's rect, advances the cursor, reports the
 * rect to ImGui and grows the used area; separator and image draw into what it returns. Child Uis
 * copy layout, style and enabled state, but keep a plain pointer to their parent for tag lookups,
 * so the parent must stay alive and in place as long as a child searches.
 */
#include "gui/ui.hpp"

#include <algorithm>

#include "imgui_bridge.hpp"

namespace gui {

Ui::Ui(Context& ctx, Id id, Rect max_rect, Painter painter)
    : ctx_(&ctx), id_(id), max_rect_(max_rect), cursor_(max_rect.min), painter_(painter) {}

// A salt gives an id derived from this Ui's own id, so using the same salt twice yields the same
// id. No space is allocated in the parent for the child's rect.
Ui Ui::child(Rect max_rect, std::string_view id_salt) {
    Id id = id_salt.empty() ? next_auto_id() : id_.with(id_salt);
    // An unusable rect becomes an empty one at the parent's cursor, so the child still has a valid
    // position.
    Rect r = max_rect.is_sane() ? max_rect : Rect{cursor_, cursor_};
    Ui c(*ctx_, id, r, painter_);
    c.parent_ = this;
    c.direction_ = direction_;
    c.spacing_override_ = spacing_override_;
    c.has_spacing_override_ = has_spacing_override_;
    c.enabled_ = enabled_;
    c.kind_ = kind_;
    c.style_ = style_;
    // The constructor starts the cursor at max_rect.min, which does not suit BottomUp or
    // RightToLeft; this moves it to the right corner.
    c.set_direction(direction_);
    return c;
}

Ui Ui::child_in(Rect max_rect, const Painter& painter, std::string_view id_salt) {
    Ui c = child(max_rect, id_salt);
    // child() copied a painter that set_enabled had already dimmed. The one passed in replaces it,
    // so a disabled parent has to dim it here.
    c.painter_ = enabled_ ? painter : painter.with_opacity(kDisabledOpacity);
    return c;
}

Rect Ui::available_rect() const {
    switch (direction_) {
        case Direction::TopDown: return {{max_rect_.min.x, cursor_.y}, max_rect_.max};
        case Direction::BottomUp: return {max_rect_.min, {max_rect_.max.x, cursor_.y}};
        case Direction::LeftToRight: return {{cursor_.x, max_rect_.min.y}, max_rect_.max};
        case Direction::RightToLeft: return {max_rect_.min, {cursor_.x, max_rect_.max.y}};
    }
    return max_rect_;
}

// Puts the cursor back at the starting corner without regard to items already placed, so call it
// before the first allocation.
void Ui::set_direction(Direction d) {
    direction_ = d;
    switch (d) {
        case Direction::TopDown: cursor_ = max_rect_.min; break;
        case Direction::BottomUp: cursor_ = {max_rect_.min.x, max_rect_.max.y}; break;
        case Direction::LeftToRight: cursor_ = max_rect_.min; break;
        case Direction::RightToLeft: cursor_ = {max_rect_.max.x, max_rect_.min.y}; break;
    }
}

Vec2 Ui::spacing() const { return has_spacing_override_ ? spacing_override_ : style()->spacing.item_spacing; }

void Ui::set_enabled(bool enabled) {
    // Disabling is one-way, and the early return keeps a second call from multiplying the opacity
    // again.
    if (enabled || !enabled_) return;
    enabled_ = false;
    painter_ = painter_.with_opacity(kDisabledOpacity);
}

void Ui::set_clip_rect(Rect clip) {
    painter_ = painter_.with_clip_rect(clip);
}

const std::shared_ptr<const Style>& Ui::style() const { return style_ ? style_ : ctx_->style(); }

// A Ui holds one tag per name: putting the same name with another type replaces the old value and
// its type.
void Ui::put_tag(std::string_view name, std::shared_ptr<const void> value, TypeTag type) {
    for (Tag& t : tags_) {
        if (t.name == name) {
            t.value = std::move(value);
            t.type = type;
            return;
        }
    }
    tags_.push_back(Tag{std::string(name), std::move(value), type});
}

std::shared_ptr<const void> Ui::find_tag_erased(std::string_view name, TypeTag type) const {
    for (const Ui* ui = this; ui; ui = ui->parent_) {
        for (const Tag& t : ui->tags_) {
            // A wrong type or a null value does not end the search, so an outer tag of the same
            // name can still be found.
            if (t.name == name && t.type == type && t.value) return t.value;
        }
    }
    return nullptr;
}

Rect Ui::allocate_space(Vec2 size) {
    // A bad size moves nothing and registers nothing; the caller gets an empty rect at the cursor.
    if (!size.is_sane() || size.x < 0.0f || size.y < 0.0f) return {cursor_, cursor_};
    Vec2 gap = spacing();
    Rect r;
    // With a gap of 4, TopDown at y = 10 and height 20 gives 10 to 30 and a cursor at 34; BottomUp
    // at y = 100 gives 80 to 100 and a cursor at 76.
    switch (direction_) {
        case Direction::TopDown:
            r = Rect::from_min_size(cursor_, size);
            cursor_.y = r.max.y + gap.y;
            break;
        case Direction::BottomUp:
            r = {{cursor_.x, cursor_.y - size.y}, {cursor_.x + size.x, cursor_.y}};
            cursor_.y = r.min.y - gap.y;
            break;
        case Direction::LeftToRight:
            r = Rect::from_min_size(cursor_, size);
            cursor_.x = r.max.x + gap.x;
            break;
        case Direction::RightToLeft:
            r = {{cursor_.x - size.x, cursor_.y}, {cursor_.x, cursor_.y + size.y}};
            cursor_.x = r.min.x - gap.x;
            break;
    }
    register_item(r);
    used_ = has_used_ ? Rect{{std::min(used_.min.x, r.min.x), std::min(used_.min.y, r.min.y)},
                             {std::max(used_.max.x, r.max.x), std::max(used_.max.y, r.max.y)}}
                      : r;
    has_used_ = true;
    return r;
}

// Moves only the cursor: the space counts neither towards used_ nor towards ImGui's content size.
void Ui::add_space(float amount) {
    if (!is_sane(amount)) return;
    switch (direction_) {
        case Direction::TopDown: cursor_.y += amount; break;
        case Direction::BottomUp: cursor_.y -= amount; break;
        case Direction::LeftToRight: cursor_.x += amount; break;
        case Direction::RightToLeft: cursor_.x -= amount; break;
    }
}

void Ui::register_item(Rect rect) const {
    // ImGui's own item bookkeeping gives the window its content size and so its scroll extent.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (!window) return;
    // ItemSize measures from the window's cursor, so that must sit at the rect's corner first. Id
    // 0 adds an item without an identity of its own.
    window->DC.CursorPos = bridge::im(rect.min);
    ImGui::ItemSize(bridge::im(rect));
    ImGui::ItemAdd(bridge::im(rect), 0);
}

void Ui::separator() {
    const Stroke& stroke = style()->visuals.widgets.noninteractive.bg_stroke;
    bool vertical = direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft;
    Vec2 gap = spacing();
    // Read before allocate_space moves the cursor. The slot is one gap thick with the line in its
    // middle, and the usual gap follows it.
    Rect avail = available_rect();
    Rect r = vertical ? allocate_space({gap.x, avail.height()}) : allocate_space({avail.width(), gap.y});
    Vec2 c = r.center();
    if (vertical)
        painter_.line_segment({c.x, r.min.y}, {c.x, r.max.y}, stroke);
    else
        painter_.line_segment({r.min.x, c.y}, {r.max.x, c.y}, stroke);
}

void Ui::image(TextureId texture, Vec2 size, Rect uv, Color32 tint) {
    Rect r = allocate_space(size);
    painter_.image(texture, r, uv, tint);
}

}  // namespace gui
