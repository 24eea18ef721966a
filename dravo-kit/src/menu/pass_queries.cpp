/*
 * Answers per-pass questions for menus: whether a pass is for sizing or will be discarded, whether
 * a key may be taken, and which id has focus. An override kept in context memory takes precedence
 * over the real input state, and consume_key_press follows it.
 */
#include "dravo/menu/pass_queries.hpp"

#include "gui/interaction.hpp"

namespace dravo {
namespace {

gui::Id override_id() { return gui::Id::from("dravo-menu-pass-override"); }
gui::Id focus_request_id() { return gui::Id::from("dravo-menu-focus-request"); }

struct FocusRequest {
    std::uint64_t pass = 0;
    gui::Id id;
};

}  // namespace

MenuPassQueries menu_pass_queries(const gui::Context& ctx) {
    if (const MenuPassQueries* fake = ctx.memory().find<MenuPassQueries>(override_id())) return *fake;
    const gui::InputState& in = ctx.input();
    return {in.is_sizing_pass(), in.will_discard(), in.max_passes(), 0};
}

void set_menu_pass_override(gui::Context& ctx, std::optional<MenuPassQueries> queries) {
    if (queries)
        ctx.memory().insert_temp(override_id(), *queries);
    else
        ctx.memory().remove<MenuPassQueries>(override_id());
}

bool consume_key_press(gui::Context& ctx, gui::Key key) {
    const MenuPassQueries q = menu_pass_queries(ctx);
    // A key taken in a sizing or discarded pass would be gone before the pass that counts could
    // act on it.
    if (q.sizing_pass || q.will_discard) return false;
    return ctx.interaction().consume_key(gui::Modifiers::none(), key);
}

void request_menu_focus(gui::Context& ctx, gui::Id id) {
    ctx.interaction().request_focus(id);
    ctx.memory().insert_temp(focus_request_id(), FocusRequest{ctx.input().pass_nr, id});
}

// A request made in the current pass wins over focused(); once pass_nr moves on, the stored
// request is stale and ignored.
std::optional<gui::Id> menu_focus(gui::Context& ctx) {
    const FocusRequest* r = ctx.memory().find<FocusRequest>(focus_request_id());
    if (r && r->pass == ctx.input().pass_nr) return r->id;
    return ctx.interaction().focused();
}

}  // namespace dravo
