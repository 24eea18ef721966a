/*
 * Shows a single-line text field with optional icon, prefix, suffix, reveal button for secrets and
 * a status message below. show_text_field settles the metrics, the width and the ids, then runs
 * field_body in a child region and reserves in the parent what that region used. field_body works
 * out the insets, runs the editor, and only then paints the frame behind it, because the frame
 * depends on whether the editor has focus. Whether a secret is revealed lives in the context's
 * temporary memory, under an id derived from the field's.
 */
#include "dravo/components/text_field.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dravo/i18n/kit_catalogue.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/icons/icons.hpp"
#include "dravo/theme/color_mix.hpp"
#include "gui/accessibility.hpp"
#include "gui/font_set.hpp"
#include "gui/interaction.hpp"
#include "gui/memory.hpp"
#include "gui/painter.hpp"
#include "gui/single_line_edit.hpp"

namespace dravo {

namespace {

using gui::Color32;

constexpr float kAffixFont = 12.0f;
constexpr float kMessageFont = 11.0f;
constexpr float kMinTextWidth = 24.0f;
constexpr float kUnboundedWidth = 240.0f;
constexpr float kRevealSpace = 26.0f;
constexpr float kValidSpace = 20.0f;
constexpr float kIconInset = 26.0f;
constexpr float kToggleSide = 22.0f;

gui::Rect centred_box(gui::Vec2 c, float side) {
    const float d = side * 0.5f;
    return {{c.x - d, c.y - d}, {c.x + d, c.y + d}};
}

// Built by field_body after the editor has run, since focused comes from the editor's response.
struct FieldFrame {
    gui::Rect rect;
    float radius = 0.0f;
    bool enabled = true;
    bool focused = false;
    FieldStatusKind status = FieldStatusKind::None;
};

// Fills the reserved background slot; returns the focus amount.
float paint_field_frame(gui::Ui& ui, const gui::Painter& p, const Theme& t, const FieldFrame& f, gui::Id focus_id) {
    // A disabled field never aims for the focused look, even if it still holds focus.
    const float target = f.focused && f.enabled ? 1.0f : 0.0f;
    float h = kit_transition(ui.ctx(), focus_id, 0.14f, target, t);
    // The floor makes focus show strongly from the first frame, with a border of at least 1 + 0.5
    // * 0.72 = 1.36. It does not apply once focus is lost, so the way out follows the transition
    // alone.
    if (f.focused && f.enabled) h = std::max(h, 0.72f);
    const Color32 fill = !f.enabled ? t.surface : t.dark ? mix_color(t.background, t.surface, 0.32f) : t.surface_raised;
    const auto pointer = ui.ctx().input().pointer;
    const bool over = f.enabled && pointer && f.rect.contains(*pointer);
    const Color32 base = over ? mix_color(t.border, t.text_muted, 0.38f)
                         : control_style(ui.ctx()) == ControlStyle::Flat ? mix_color(fill, t.border, 0.6f)
                                                                         : t.border;
    gui::Stroke border{1.0f + 0.5f * h, mix_color(base, t.accent, h)};
    // A warning or error replaces the whole border, focus colour included. The outer ring below
    // takes its colour from this border, so it changes too.
    if (f.status == FieldStatusKind::Warning) border = {1.5f, t.warning};
    if (f.status == FieldStatusKind::Error) border = {1.5f, t.error};
    const gui::CornerRadius corners = gui::CornerRadius::same(f.radius);
    if (control_style(ui.ctx()) != ControlStyle::Flat && h > 0.01f && f.enabled)
        p.rect_stroke(f.rect, corners, {2.0f, border.color.gamma_multiply(0.16f * h)}, gui::StrokeKind::Outside);
    // The fill goes on before the inner border, which lies inside the same rectangle and would
    // otherwise be covered.
    p.rect_filled(f.rect, corners, fill);
    p.rect_stroke(f.rect, corners, border, gui::StrokeKind::Inside);
    return h;
}

void show_field_message(gui::Ui& ui, const Theme& t, const FieldStatus& status, float width) {
    // Returning before any space is allocated keeps a field without a message at its plain height.
    if (status.kind != FieldStatusKind::Warning && status.kind != FieldStatusKind::Error) return;
    if (!status.message || status.message->empty()) return;
    const bool warning = status.kind == FieldStatusKind::Warning;
    const Color32 c = warning ? t.warning : t.error;
    auto galley = ui.ctx().fonts().layout(*status.message, {kMessageFont, std::string(gui::kProportional)});
    const float row_h = std::max(14.0f, galley->size.y);
    // The row takes the field's width, or icon 14 + gap 5 + text when that is wider.
    const gui::Rect row = ui.allocate_space({std::max(width, 14.0f + 5.0f + galley->size.x), row_h});
    const gui::Rect cell = gui::Rect::from_min_size({row.min.x, row.center().y - 7.0f}, {14.0f, 14.0f});
    paint_icon(warning ? IconId::Warning : IconId::AlertCircle, ui.painter(), cell.shrink(0.5f), c);
    ui.painter().galley({cell.max.x + 5.0f, row.center().y - galley->size.y * 0.5f}, *galley, c);
}

// Handles the button at the right end of a secret field. field_body has already run the editor
// with the old state when it calls this, so a click changes the masking on the next pass, while
// the icon changes at once.
void reveal_toggle(gui::Ui& ui, const Theme& t, gui::Rect r, gui::Id field_id, const std::string& show_text,
                   const std::string& hide_text) {
    gui::Context& ctx = ui.ctx();
    const bool was = field_revealed(ctx, field_id);
    const gui::Rect box = centred_box({r.max.x - 14.0f, r.center().y}, kToggleSide);
    const gui::Response toggle = gui::interact(ui, box, field_id.with("eye"), gui::Sense::click_only());
    const std::string& label = was ? hide_text : show_text;
    gui::describe(ui, toggle, [&] { return make_info(gui::Role::Button, label); });
    bool now = was;
    if (activated(toggle) && toggle.enabled) {
        consume_activation_keys(ctx, toggle);
        now = !was;
        // Stored as a uint8_t because field_revealed asks for that type; the two must stay in
        // step.
        ctx.memory().insert_temp(field_reveal_id(field_id), std::uint8_t(now ? 1 : 0));
    }
    // Only the painting depends on visibility; the interaction above has already been handled.
    if (box.intersects(ui.clip_rect())) {
        if (toggle.hovered || toggle.has_focus)
            ui.painter().rect_filled(box, gui::CornerRadius::same(4.0f), t.control);
        paint_icon(now ? IconId::EyeOff : IconId::Eye, ui.painter(), centred_box(box.center(), 14.5f),
                   toggle.hovered ? t.text : t.text_muted);
    }
    ctx.interaction().show_hover_text(toggle, label);
}

// Call order matters here: insets before the editor, editor before the frame, message last. The
// response returned is the editor's, not that of the whole field.
gui::Response field_body(gui::Ui& ui, const TextField& f, gui::Id field_id, float width, const FieldMetrics& m,
                         const Theme& t) {
    gui::Context& ctx = ui.ctx();
    ui.set_spacing({ui.spacing().x, 4.0f});
    const gui::Rect r = ui.allocate_space({width, m.height});
    // Two layers are reserved up front. Slot 1 takes the editor and other content now; slot 0
    // stays empty until the focus is known and still ends up behind.
    gui::PaintSlots slots(ui.painter(), 2);
    slots.select(1);

    const bool revealed = f.secret && field_revealed(ctx, field_id);
    const gui::FontId affix_font{kAffixFont, std::string(gui::kProportional)};
    // An absent and an empty affix both give null, so neither adds an inset or gets painted.
    const auto affix = [&](const std::optional<std::string>& s) -> std::shared_ptr<const gui::Galley> {
        return s && !s->empty() ? ctx.fonts().layout(*s, affix_font) : nullptr;
    };
    const auto prefix = affix(f.prefix);
    const auto suffix = affix(f.suffix);
    FieldInsets in;
    in.prefix = prefix ? prefix->size.x + 3.0f : 0.0f;
    in.suffix = suffix ? suffix->size.x + 8.0f : 0.0f;
    in.reveal = f.secret ? kRevealSpace : 0.0f;
    // A secret field never shows the valid mark, as the reveal button takes that end. At most one
    // of the two insets is non-zero.
    in.valid = !f.secret && f.status.kind == FieldStatusKind::Valid ? kValidSpace : 0.0f;
    in.padding = finite_or(f.padding.value_or(10.0f), 10.0f);
    // An icon's inset replaces the left padding and is not added to it.
    in.left = f.icon == kNoIcon ? in.padding : kIconInset;
    const gui::Rect text_rect = field_text_rect(r, in);

    const float font_size = finite_or(f.font_size.value_or(m.font), m.font);
    gui::SingleLineEditOptions options;
    options.hint = f.hint;
    options.password = f.secret && !revealed;
    options.margin = {0.0f, t.comfortable ? 4.0f : 2.0f};
    options.desired_width = text_rect.width();
    options.frame = false;
    options.font = f.monospace ? gui::FontId{font_size - 0.5f, std::string(gui::kMonospace)}
                               : gui::FontId{font_size, std::string(gui::kProportional)};
    options.hint_color = t.text_muted;
    std::string scratch;
    // With no bound string, edits go to a local that dies with this call, so typed text does not
    // last.
    std::string& buffer = f.text ? *f.text : scratch;
    const gui::Id edit_id = field_id.with("text");
    gui::Response edit;
    {
        gui::Ui editor = ui.child(text_rect, "field");
        // Intersecting with the parent's clip keeps long text inside the field without letting it
        // show where the parent is itself cut off.
        editor.set_clip_rect(ui.clip_rect().intersect(r));
        edit = gui::single_line_edit(editor, edit_id, buffer, options);
    }
    gui::describe(ui, edit, [&] {
        gui::WidgetInfo info = make_info(gui::Role::TextEdit, f.accessibility_label.value_or(f.hint));
        // The contents of a secret field are left out of the accessibility info even while they
        // are revealed on screen.
        if (!f.secret) info.text = buffer;
        if (!f.hint.empty()) info.hint = f.hint;
        if (f.status.kind == FieldStatusKind::Error) info.invalid = true;
        if ((f.status.kind == FieldStatusKind::Error || f.status.kind == FieldStatusKind::Warning) && f.status.message)
            info.description = *f.status.message;
        return info;
    });

    if (f.secret) {
        const Language lang = or_english(active_language(ctx));
        // Custom labels come as a pair; the catalogue is used only when the pair is absent.
        const std::string show = f.reveal_labels ? f.reveal_labels->first
                                                 : std::string(lookup_kit_text(lang, "password.show"));
        const std::string hide = f.reveal_labels ? f.reveal_labels->second
                                                 : std::string(lookup_kit_text(lang, "password.hide"));
        reveal_toggle(ui, t, r, field_id, show, hide);
    }

    if (r.intersects(ui.clip_rect())) {
        const gui::Painter& p = ui.painter();
        // Back to the reserved background for the frame, then on to slot 1 so icon and affixes
        // land above the fill.
        slots.select(0);
        const FieldFrame frame{r, m.radius, ui.is_enabled(), edit.has_focus, f.status.kind};
        const float h = paint_field_frame(ui, p, t, frame, edit_id.with("focus"));
        slots.select(1);
        const float cy = r.center().y;
        if (f.icon != kNoIcon)
            paint_icon(f.icon, p, centred_box({r.min.x + 14.0f, cy}, 14.5f), lerp_color32(t.text_muted, t.accent_strong, h));
        if (prefix) p.galley({r.min.x + in.left, cy - prefix->size.y * 0.5f}, *prefix, t.text_muted);
        if (suffix) {
            // For a right edge of 200 and a suffix 20 wide, both terms give 172. They differ when
            // a narrow field forces the text to its minimum width; the suffix then starts after
            // the text and does not overlap it.
            const float x = std::max(text_rect.max.x, r.max.x - in.reveal - in.valid - suffix->size.x - 8.0f);
            p.galley({x, cy - suffix->size.y * 0.5f}, *suffix, t.text_muted);
        }
        if (in.valid > 0.0f) paint_icon(IconId::Check, p, centred_box({r.max.x - 12.0f, cy}, 13.5f), t.success);
    }
    // Allocated inside the body, so its height is part of the used rectangle that show_text_field
    // reads.
    show_field_message(ui, t, f.status, width);
    return edit;
}

}  // namespace

// The comfortable flag counts only for the default size; an explicit size gives the same metrics
// either way.
FieldMetrics field_metrics(ControlSize size, bool comfortable) {
    switch (size) {
        case ControlSize::Small: return {24, 12, 5};
        case ControlSize::Medium: return {28, 13, 6};
        case ControlSize::Large:
        case ControlSize::ExtraLarge: return {34, 13.5f, 8};
        case ControlSize::Default: break;
    }
    return comfortable ? FieldMetrics{28, 13, 6} : FieldMetrics{24, 12, 6};
}

// Takes the available, preferred and minimum widths, in that order. 300, 200, 80 gives 200. With
// only 10 available the upper bound is 24 and the result is 24, so the available space outranks
// the minimum.
float field_width_for(float a, float w, float m) {
    float upper;
    if (std::isfinite(a))
        upper = std::max(a, kMinTextWidth);
    else if (std::isnan(w))
        upper = m;
    else if (std::isinf(w))
        upper = std::max(m, kUnboundedWidth);
    else
        upper = std::max(m, w);
    // Reached with a non-finite value when the minimum itself is not finite; the clamp below needs
    // a real bound.
    if (!std::isfinite(upper)) upper = kUnboundedWidth;
    // A preferred width of infinity or NaN means taking all that the upper bound allows.
    if (!std::isfinite(w)) w = upper;
    // std::clamp requires lower <= upper, so a minimum larger than the upper bound is cut down to
    // it.
    const float lower = std::min(upper, finite_or(m, 0.0f));
    return std::clamp(w, lower, upper);
}

float field_width(const gui::Ui& ui, float preferred, float minimum) {
    // One pass per frame: the sizing pass that would widen this to the region's maximum never runs.
    return field_width_for(ui.available_rect().width(), preferred, minimum);
}

// Leaves at least 24 units for text and never passes the field's right edge; in a field too narrow
// for its insets the text area spreads over them.
gui::Rect field_text_rect(gui::Rect r, const FieldInsets& in) {
    float left = std::min(r.min.x + in.left + in.prefix, r.max.x - kMinTextWidth);
    // Padding is an alternative to the right-hand insets, not an extra: with padding 10 and a
    // suffix inset of 28, a field ending at 200 has its text end at 172.
    float right = r.max.x - std::max(in.padding, in.suffix + in.valid + in.reveal);
    right = std::max(right, left + kMinTextWidth);
    right = std::min(right, r.max.x);
    return {{left, r.min.y}, {right, r.max.y}};
}

gui::Id field_reveal_id(gui::Id field_id) { return field_id.with("reveal-secret"); }

bool field_revealed(const gui::Context& ctx, gui::Id field_id) {
    // A field with no stored entry counts as hidden, so secrets start out masked.
    return ctx.memory().get_temp<std::uint8_t>(field_reveal_id(field_id)).value_or(0) == 1;
}

gui::Response show_text_field(gui::Ui& ui, const TextField& f) {
    const Theme theme = current_theme(ui);
    // Two fields with the same salt in the same ui get the same id and so share one reveal state.
    const gui::Id field_id = ui.id().with(f.id_salt);
    const FieldMetrics table = field_metrics(f.size, theme.comfortable);
    FieldMetrics m = table;
    m.height = std::max(finite_or(f.height.value_or(table.height), table.height), 0.0f);
    m.font = table.font;
    if (!rounding_on(ui)) m.radius = 0.0f;
    const float width = field_width(ui, f.width.value_or(kDefaultFieldWidth), kMinFieldWidth);
    const gui::Vec2 at = ui.cursor();
    gui::Response edit;
    gui::Rect used;
    {
        // The region is at least one field tall even when the cursor is near or past the bottom of
        // the parent.
        gui::Ui body = ui.child({at, {at.x + width, std::max(ui.max_rect().max.y, at.y + m.height)}});
        edit = field_body(body, f, field_id, width, m, theme);
        used = body.used_rect();
    }
    // Reserves the height really used, so a message under the field pushes later content down.
    ui.allocate_space({width, used.height()});
    return edit;
}

}  // namespace dravo
