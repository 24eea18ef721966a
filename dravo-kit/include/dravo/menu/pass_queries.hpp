// What the menus ask the toolkit about the pass: a sizing pass, a pass it will discard, how many
// passes a frame may run and how many were re-run in a row. The toolkit runs one pass per frame,
// so its answers are fixed; tests put in a fake to walk the menus' multi-pass paths.
//
//   if (dravo::menu_pass_queries(ctx).will_discard) return;
//   dravo::set_menu_pass_override(ctx, dravo::MenuPassQueries{.will_discard = true});  // tests
#pragma once

#include <optional>

#include "gui/context.hpp"
#include "gui/id.hpp"
#include "gui/input.hpp"

namespace dravo {

struct MenuPassQueries {
    bool sizing_pass = false;
    bool will_discard = false;
    int max_passes = 1;
    int passes_rerun = 0;  // passes of the current frame re-run in a row so far
    bool operator==(const MenuPassQueries&) const = default;
};

// The toolkit's answers for the current pass, or the override when one is set.
MenuPassQueries menu_pass_queries(const gui::Context& ctx);
// Replaces the toolkit's answers until cleared with none (tests only).
void set_menu_pass_override(gui::Context& ctx, std::optional<MenuPassQueries> queries);

// Removes every unconsumed press of `key` (repeats included) held without Ctrl, and tells
// whether there was one. Nothing is consumed in a sizing pass or a pass that will be discarded.
bool consume_key_press(gui::Context& ctx, gui::Key key);
inline bool consume_menu_key(gui::Context& ctx, gui::Key key) { return consume_key_press(ctx, key); }

// Keyboard focus as the menus see it: a focus the menus requested in this pass counts at once
// (the toolkit moves focus at the end of the pass), else the toolkit's focused widget.
void request_menu_focus(gui::Context& ctx, gui::Id id);
std::optional<gui::Id> menu_focus(gui::Context& ctx);

}  // namespace dravo
