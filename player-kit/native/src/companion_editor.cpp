/*
 * Shows a plug-in's embedded editor in a toolkit window of its own and sends the user's input back
 * to it. show_companion_editor asks the host for the insert and opens the window;
 * show_embedded_editor_view fills it, passing on appearance and language, taking a new frame into
 * a texture, telling the plug-in its size, drawing and forwarding input, in that order.
 * EmbeddedEditorView carries what was last sent and received from pass to pass, so it belongs to
 * one open editor and is reset when that editor changes or goes.
 */
#include "player_kit/native/companion_editor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "dravo/components/editor_connection.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/context.hpp"
#include "gui/interaction.hpp"
#include "gui/viewport.hpp"
#include "support/output_file.hpp"
#include "support/unicode_text.hpp"

namespace player_kit {
namespace {

using audio_out::InsertEditorInput;
using Kind = audio_out::InsertEditorInput::Kind;

constexpr std::uint32_t kEditorMinWidth = 600, kEditorMaxWidth = 1700;
constexpr std::uint32_t kEditorMinHeight = 340, kEditorMaxHeight = 1060;
constexpr float kMonitorMarginX = 72.0f, kMonitorMarginY = 95.0f;
constexpr gui::Vec2 kFallbackRoom{1368.0f, 805.0f};
constexpr float kMinimumShare = 0.6f;
// Not an index: the connecting texts run from 0 to 9, and 10 asks for the context's active
// language.
constexpr std::uint8_t kFollowLanguage = 10;

// Converting a double outside the target's range is undefined in C++, so both ends are cut first.
// The negated test also sends NaN to 0, which v <= 0.0 would let through.
std::uint32_t to_u32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// A pixels-per-point a broken shell reports (NaN, zero, negative) reads as 1.
float usable_ppp(float p) { return std::isfinite(p) && p > 0.0f ? p : 1.0f; }

// Turns a request into a concrete language number: 10 resolves through the context, and a number
// from kLanguageCount up falls back to 0. Following the context and naming the same language
// therefore compare equal later.
std::uint8_t language_in_use(const gui::Context& ctx, std::uint8_t language) {
    if (language == kFollowLanguage) return std::uint8_t(dravo::or_english(dravo::active_language(ctx)));
    return language < dravo::kLanguageCount ? language : 0;
}

audio_out::InsertEditorModifiers editor_modifiers(gui::Modifiers m) {
    return {.shift = m.shift, .ctrl = m.ctrl, .alt = m.alt, .command = false};
}

// The frame surface's key code of a toolkit key; none for keys it does not carry.
std::optional<std::int32_t> surface_key(gui::Key key) {
    using gui::Key;
    // Keys up to PageDown travel under their own enum value, so inserting or moving one there
    // changes what the plug-in receives. The rest are mapped one by one.
    const auto k = static_cast<int>(key);
    if (k <= static_cast<int>(Key::PageDown)) return k;
    switch (key) {
        case Key::Minus: return 15;
        case Key::Plus:
        case Key::Equals: return 16;
        case Key::Period: return 17;
        case Key::Comma: return 18;
        case Key::A: return 29;
        case Key::C: return 30;
        case Key::V: return 31;
        case Key::X: return 32;
        case Key::Y: return 33;
        case Key::Z: return 34;
        default: break;
    }
    // Digits fill 19 to 28, between the comma's 18 and A's 29: Num5 gives 19 + 5 = 24. This needs
    // Num0 to Num9 to be consecutive in the enum.
    if (k >= static_cast<int>(Key::Num0) && k <= static_cast<int>(Key::Num9)) return 19 + k - static_cast<int>(Key::Num0);
    return std::nullopt;
}

gui::CursorIcon cursor_of(std::int32_t hint) {
    switch (hint) {
        case 1: return gui::CursorIcon::PointingHand;
        case 2: return gui::CursorIcon::Text;
        case 3: return gui::CursorIcon::ResizeVertical;
        case 4: return gui::CursorIcon::ResizeHorizontal;
        case 5: return gui::CursorIcon::Grab;
        case 6: return gui::CursorIcon::Grabbing;
        default: return gui::CursorIcon::Default;
    }
}

// What the window tests that drive the whole program from outside read back: with
// TESSALY_COMPANION_TRACE naming a folder, every pass of the window adds "pass <seconds>" to
// <folder>/passes, and the first frame taken after <folder>/frame went missing is written there
// as "<width> <height> <logical width> <logical height> <scale>\n" and its bytes as uploaded.
// Unset (as for every user), nothing is looked at after the first call.
class CompanionTrace {
public:
    // The variable is read on the first call and a later change has no effect. Unset and empty
    // both give null, which callers test for.
    static CompanionTrace* active() {
        static const std::unique_ptr<CompanionTrace> trace = [] {
            const char* folder = std::getenv("TESSALY_COMPANION_TRACE");
            return folder && *folder ? std::make_unique<CompanionTrace>(folder) : nullptr;
        }();
        return trace.get();
    }
    explicit CompanionTrace(std::filesystem::path folder) : folder_(std::move(folder)) {
        passes_ = std::fopen((folder_ / "passes").c_str(), "a");
    }
    ~CompanionTrace() {
        if (passes_) std::fclose(passes_);
    }
    CompanionTrace(const CompanionTrace&) = delete;
    CompanionTrace& operator=(const CompanionTrace&) = delete;

    void pass(double now) {
        if (!passes_) return;
        std::fprintf(passes_, "pass %.4f\n", now);
        std::fflush(passes_);
    }
    // A reader asks for another frame by removing the file. The first two numbers are the image's
    // own, the last three what the view last asked the plug-in for, so they can differ until a
    // resize has taken effect.
    void frame(const gui::ColorImage& image, const EmbeddedEditorView& view) {
        std::error_code error;
        const std::filesystem::path path = folder_ / "frame";
        if (std::filesystem::exists(path, error) || error) return;
        auto pending = support::write_via_temp_file(path, /*replace_allowed=*/false);
        if (!pending) return;
        char head[96];
        const int n = std::snprintf(head, sizeof head, "%zu %zu %u %u %.4f\n", image.width, image.height,
                                    view.last_width, view.last_height, double(view.last_scale));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
        if (!pending->write_all({reinterpret_cast<const std::uint8_t*>(head), std::size_t(n)}) ||
            !pending->write_all({bytes, image.pixels.size() * 4}))
            return;
        (void)support::commit_output(std::move(*pending));
    }

private:
    std::filesystem::path folder_;
    std::FILE* passes_ = nullptr;
};

// Converts a window position into the plug-in's frame pixels. With origin.x 10 and factor.x 2, a
// pointer at x = 110 becomes (110 - 10) * 2 = 200.
struct InputMap {
    gui::Vec2 origin;
    gui::Vec2 factor;  // frame pixels per point
    gui::Vec2 at(gui::Vec2 p) const { return {(p.x - origin.x) * factor.x, (p.y - origin.y) * factor.y}; }
};

void forward_input(EmbeddedEditorView& view, gui::Ui& ui, const gui::Response& r, const InputMap& map,
                   audio_out::InsertEmbeddedEditor& editor) {
    gui::InteractionHub& hub = ui.ctx().interaction();
    const bool over = r.hovered || r.dragged;
    // 1. Focus.
    if (r.clicked_primary() || r.pointer_down_on || r.dragged) hub.request_focus(r.id);
    // When no widget owns the focus, a pointer over the view, or a press it still holds, is enough
    // for the plug-in to get the keys in a focused window. A focus held by another widget wins.
    const std::optional<gui::Id> focus_owner = hub.focused();
    const bool focused =
        hub.has_focus(r.id) || (!focus_owner && hub.window_focused() && (over || view.held));
    if (focused != view.focused) {
        view.focused = focused;
        editor.set_focus(focused);
    }
    // 2. Cursor.
    if (r.hovered) hub.set_cursor(cursor_of(editor.pointer_hint()));
    // 3. Events.
    for (const gui::Event& event : hub.events()) {
        if (const auto* m = std::get_if<gui::PointerMoved>(&event)) {
            // A press that began in the view keeps its moves coming after the pointer has left the
            // rectangle, so a drag can run past the edge; the mapped position may then be negative
            // or beyond the frame.
            if (over || view.held) {
                const gui::Vec2 p = map.at(m->pos);
                editor.forward_input({.kind = Kind::PointerMoved, .x = p.x, .y = p.y});
            }
        } else if (const auto* b = std::get_if<gui::PointerButtonEvent>(&event)) {
            bool send = false;
            if (b->pressed) {
                send = r.hovered && r.rect.contains(b->pos);
                if (send) view.held = true;
            } else if (view.held) {
                // Only a press the view took has its release forwarded: a release alone would leave
                // the plug-in with a button it never saw go down.
                send = true;
                view.held = false;
            }
            if (send) {
                const gui::Vec2 p = map.at(b->pos);
                editor.forward_input({.kind = Kind::PointerButton, .x = p.x, .y = p.y,
                                      .code = static_cast<std::int32_t>(b->button), .pressed = b->pressed,
                                      .modifiers = editor_modifiers(b->modifiers)});
            }
        } else if (const auto* w = std::get_if<gui::WheelEvent>(&event)) {
            if (!r.hovered) continue;
            // Scroll amounts are brought to points first, then to frame pixels: three lines at a
            // factor of 2 give 3 * 48 * 2 = 288.
            const float unit = w->unit == gui::WheelUnit::Point ? 1.0f : w->unit == gui::WheelUnit::Line ? 48.0f : 240.0f;
            editor.forward_input({.kind = Kind::Wheel, .x = w->delta.x * unit * map.factor.x,
                                  .y = w->delta.y * unit * map.factor.y, .modifiers = editor_modifiers(w->modifiers)});
        } else if (const auto* k = std::get_if<gui::KeyEvent>(&event)) {
            if (!focused) continue;
            if (auto code = surface_key(k->key))
                editor.forward_input({.kind = Kind::Key, .code = *code, .pressed = k->pressed,
                                      .modifiers = editor_modifiers(k->modifiers)});
        } else if (const auto* t = std::get_if<gui::TextEvent>(&event)) {
            if (!focused) continue;
            // Text goes out one code point at a time. The position moves on by the decoded length
            // even when the bytes are invalid, so a broken sequence is dropped and the rest still
            // arrives.
            for (std::size_t at = 0; at < t->text.size();) {
                const support::Utf8Char c = support::decode_utf8_at(t->text, at);
                at += c.length;
                if (c.valid)
                    editor.forward_input({.kind = Kind::Text, .code = static_cast<std::int32_t>(c.code_point),
                                          .modifiers = editor_modifiers(hub.modifiers())});
            }
        }
    }
    // 4. Pointer leave, once.
    if (view.hovered_before && !over && !view.held) editor.forward_input({.kind = Kind::PointerLeft});
    view.hovered_before = over;
}

}  // namespace

std::string_view editor_connecting_text(std::uint8_t language) {
    static constexpr std::array<std::string_view, 10> kTexts = {
        "Connecting module…", "正在连接模块…",       "正在連線模組…",       "モジュールに接続中…",
        "모듈 연결 중…",      "Modul wird verbunden…", "Connexion du module…", "Conectando módulo…",
        "Conectando módulo…", "Подключение модуля…",
    };
    return language < kTexts.size() ? kTexts[language] : kTexts[0];
}

// Sends a hint only where it differs from what this view last sent, so it can run on every pass.
// The resolved language goes back to the caller, which picks the connecting text with it.
std::uint8_t sync_embedded_editor_hints(EmbeddedEditorView& view, const gui::Context& ctx, std::uint8_t language,
                                        audio_out::InsertEmbeddedEditor& editor) {
    const bool dark = dravo::context_theme(ctx).dark;
    if (view.last_dark != dark) {
        view.last_dark = dark;
        editor.forward_input({.kind = Kind::DarkAppearance, .pressed = dark});
    }
    const std::uint8_t lang = language_in_use(ctx, language);
    if (view.last_language != lang) {
        view.last_language = lang;
        editor.forward_input({.kind = Kind::LanguageChange, .code = lang});
    }
    return lang;
}

void refresh_embedded_frame_texture(EmbeddedEditorView& view, gui::Context& ctx, std::string_view id,
                                    audio_out::InsertEmbeddedEditor& editor) {
    std::optional<audio_out::InsertEditorFrame> frame = editor.poll_frame(view.frame_serial);
    if (!frame) return;
    const std::uint64_t w = frame->width, h = frame->height;
    // The sides are checked before they are multiplied, which keeps w * h * 4 and the allocation
    // below bounded. A rejected frame leaves the previous picture standing.
    if (w == 0 || h == 0 || w > kMaxEditorFrameSide || h > kMaxEditorFrameSide) return;
    // The copy below reads exactly w * h * 4 bytes, so a shorter buffer has to be turned away
    // here.
    if (frame->pixels.size() < w * h * 4) return;
    gui::ColorImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(w * h);
    // Bytes R, G, B, A are the texture's little-endian words as they stand.
    std::memcpy(image.pixels.data(), frame->pixels.data(), w * h * 4);
    // Has to come before the texture calls, since they move the image away.
    if (CompanionTrace* trace = CompanionTrace::active()) trace->frame(image, view);
    const gui::TextureOptions options{};
    // Later frames replace the picture behind the same handle, even at another size. If the load
    // fails, the view stays without a texture and the next frame tries again.
    if (!view.texture) {
        auto handle = ctx.textures().load("dravo-hosted-" + std::string(id), std::move(image), options);
        if (handle) view.texture = std::move(*handle);
    } else {
        ctx.textures().set(*view.texture, std::move(image), options);
    }
}

// u is how many logical units one point must hold for the requested size to fit both ways, never
// below 1. Requested 1080 x 670 in 540 x 400 points at 2 pixels per point: u = max(1, 2, 1.675) =
// 2, so the scale is 2 / 2 = 1 and the size 1080 x 800. The height grows past the request so that
// the picture fills the rectangle unstretched.
EditorViewScale embedded_view_scale(gui::Vec2 rect, std::pair<std::uint32_t, std::uint32_t> requested,
                                    float pixels_per_point) {
    const float p = usable_ppp(pixels_per_point);
    const double rw = requested.first, rh = requested.second;
    const double w = std::max(1.0f, rect.x), h = std::max(1.0f, rect.y);
    const double u = std::max({1.0, rw / w, rh / h});
    EditorViewScale out;
    out.scale = requested.first == 0 && requested.second == 0 ? std::clamp(p, 1.0f, 2.0f)
                                                               : std::clamp(float(p / u), 0.5f, 4.0f);
    out.width = to_u32(std::max(rw, std::round(w * u)));
    out.height = to_u32(std::max(rh, std::round(h * u)));
    return out;
}

gui::Response show_embedded_editor_view(EmbeddedEditorView& view, gui::Ui& ui,
                                        audio_out::InsertEmbeddedEditor& editor, const EditorViewParams& params,
                                        bool take_focus) {
    gui::Context& ctx = ui.ctx();
    const std::uint8_t lang = sync_embedded_editor_hints(view, ctx, params.language, editor);
    refresh_embedded_frame_texture(view, ctx, params.id, editor);

    const gui::Vec2 available = ui.available_rect().size();
    const gui::Vec2 size{std::max(params.minimum.x, available.x), std::max(params.minimum.y, available.y)};
    const gui::Rect rect = ui.allocate_space(size);
    const gui::Response r = gui::interact(ui, rect, ui.id().with(params.id), gui::Sense::click_and_drag());

    const EditorViewScale s = embedded_view_scale(rect.size(), params.requested, ctx.input().pixels_per_point);
    // Compared with what was last sent, not with the last pass, so small drifts of the scale add
    // up: after 1.0 was sent, 1.005 is held back and 1.012 goes out.
    if (s.width != view.last_width || s.height != view.last_height || std::abs(s.scale - view.last_scale) > 0.01f) {
        view.last_width = s.width;
        view.last_height = s.height;
        view.last_scale = s.scale;
        editor.resize(s.width, s.height, s.scale);
    }

    if (!view.texture) {
        const std::array<std::string, 1> texts{std::string(editor_connecting_text(lang))};
        dravo::editor_connection_indicator(ui, rect, params.corner_radius, dravo::current_theme(ui), params.icon,
                                           texts);
    } else {
        ui.painter().image(view.texture->id(), rect, {{0, 0}, {1, 1}}, gui::Color32::white());
    }
    if (take_focus) ctx.interaction().request_focus(r.id);

    // From points through logical units to frame pixels: 540 points showing 1080 units at scale 1
    // give 1080 / 540 * 1 = 2. The floor of 1 avoids dividing by zero in a collapsed rectangle.
    const gui::Vec2 points{std::max(1.0f, rect.width()), std::max(1.0f, rect.height())};
    const InputMap map{rect.min, {float(s.width) / points.x * s.scale, float(s.height) / points.y * s.scale}};
    forward_input(view, ui, r, map, editor);
    return r;
}

// Clamps the editor's size, then shrinks it as a whole to fit the monitor less its margins. An
// editor of 1700 x 1060 on a monitor of 1280 x 800 has room for 1208 x 705; the ratios are about
// 0.711 and 0.665, the smaller wins and the window opens at about 1131 x 705.
CompanionWindowSize companion_window_size(std::pair<std::uint32_t, std::uint32_t> editor,
                                          std::optional<gui::Vec2> monitor) {
    CompanionWindowSize out;
    out.editor = {std::clamp(editor.first, kEditorMinWidth, kEditorMaxWidth),
                  std::clamp(editor.second, kEditorMinHeight, kEditorMaxHeight)};
    const float w = float(out.editor.first), h = float(out.editor.second);
    // A monitor the shell reports as empty or broken is as good as none.
    const bool usable = monitor && std::isfinite(monitor->x) && std::isfinite(monitor->y) &&
                        monitor->x > kMonitorMarginX && monitor->y > kMonitorMarginY;
    const gui::Vec2 room = usable ? gui::Vec2{monitor->x - kMonitorMarginX, monitor->y - kMonitorMarginY} : kFallbackRoom;
    float s = std::min(room.x / w, room.y / h);
    if (std::isnan(s)) s = room.y / h;
    out.scale = std::clamp(s, 0.5f, 1.0f);
    out.inner = {w * out.scale, h * out.scale};
    // The minimum never asks for more than the room the window opens at.
    out.minimum = {std::min(kMinimumShare * w, out.inner.x), std::min(kMinimumShare * h, out.inner.y)};
    return out;
}

// Keeps the time from pass to pass near kCompanionRepaintSeconds by asking for less delay when
// painting takes time. If that period were 20 ms, the last delay 15 ms and the passes 23 ms apart,
// painting cost 8 ms and the next delay is 12 ms. A pass that came early gives a negative overhead
// and the full delay.
double companion_repaint_delay(CompanionPacing& pacing, double now) {
    double delay = kCompanionRepaintSeconds;
    if (pacing.last_pass) {
        // What the last period took beyond the delay asked for is what painting cost.
        const double overhead = now - *pacing.last_pass - pacing.last_delay;
        if (std::isfinite(overhead) && overhead > 0.0) delay = std::max(0.0, kCompanionRepaintSeconds - overhead);
    }
    pacing.last_pass = now;
    pacing.last_delay = delay;
    return delay;
}

void show_companion_editor(CompanionEditorWindow& window, gui::Ui& ui, CompanionEditorHost& host) {
    const CompanionInsert insert = host.companion_insert();
    audio_out::InsertEmbeddedEditor* editor = insert.editor;
    if (!insert.loaded || !editor || !editor->alive()) {
        if (window.bound) {
            window.bound = false;
            window.view = {};
        }
        return;
    }
    // The serial tells a newly opened editor from the last one even while the window is still
    // bound. Keeping the old view would show the old picture and hold back hints the new editor
    // has never had.
    if (!window.bound || window.bound_editor != insert.editor_serial) {
        window.bound = true;
        window.bound_editor = insert.editor_serial;
        window.view = {};
        window.first_frame = true;
        window.pacing = {};
    }
    gui::Context& ctx = ui.ctx();
    const std::string title = insert.name.empty() ? std::string("VST3") : insert.name;
    const CompanionWindowSize size = companion_window_size(editor->size(), gui::viewport_info(ctx).monitor_size);
    gui::ViewportBuilder builder;
    builder.id = gui::Id::from("companion-editor").with(ctx.viewport_id().value()).with(title);
    builder.title = title;
    builder.inner_size = size.inner;
    builder.min_inner_size = size.minimum;
    const std::uint8_t language = std::uint8_t(dravo::or_english(dravo::active_language(ctx)));

    bool close = false;
    const bool window_closed = gui::show_viewport_immediate(ui, builder, [&](gui::Ui& body) {
        gui::Context& child = body.ctx();
        if (gui::viewport_info(child).close_requested) {
            close = true;
            return;
        }
        // The exchange clears the flag as it is read: the window is brought forward once per
        // opened editor, not on every pass.
        if (std::exchange(window.first_frame, false))
            gui::send_viewport_command(child, {gui::ViewportCommand::Kind::Focus});
        EditorViewParams params;
        // The clamped size before shrinking: in a smaller window embedded_view_scale lowers the
        // scale instead, and the plug-in keeps its full layout.
        params.requested = size.editor;
        params.language = language;
        show_embedded_editor_view(window.view, body, *editor, params, false);
        if (CompanionTrace* trace = CompanionTrace::active()) trace->pass(ctx.input().time);
        // New frames are found by polling, so the window asks for its own next pass.
        child.request_repaint_after(companion_repaint_delay(window.pacing, ctx.input().time), "companion-editor");
    });
    // Closing waits until the body has returned, because the body draws through *editor, which the
    // host is about to close. The repaint lets the parent run again without the window.
    if (close || window_closed) {
        host.close_insert_editors();
        window.view = {};
        window.bound = false;
        ctx.request_repaint();
    }
}

}  // namespace player_kit
