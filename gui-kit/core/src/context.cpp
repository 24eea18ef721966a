/*
 * Runs an ImGui context as a series of passes. begin_pass turns raw input into an ImGui frame and
 * a root Ui, widgets fill it, and end_pass checks the stacks, renders and returns views of the
 * draw data. ImGui works on one current context, so a ContextScope has to hold the gate and select
 * this context around the pass. A child context borrows its parent's font atlas and passes style
 * changes up to it. Repaint and discard requests collect during a pass and leave with its output.
 */
#include "gui/context.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <imgui_freetype.h>

#include "gui/interaction.hpp"
#include "gui/ui.hpp"
#include "imgui_bridge.hpp"
#include "layer_windows.hpp"
#include "popup_pass.hpp"
#include "pass_state.hpp"
#include "project_style.hpp"
#include "support/internal_error.hpp"

namespace gui {
namespace {

// The context of the innermost scope on this thread, or null outside any scope.
thread_local Context* t_current = nullptr;

constexpr const char* kSettingsType = "DravoMemory";
constexpr const char* kSettingsEntry = "Data";
constexpr const char* kRootWindow = "##gui-root";
// A clock that stands still or runs back still advances ImGui by this much: ImGui requires a
// positive step, and a frame of 0.1 ms moves no animation visibly.
constexpr float kMinDeltaTime = 1.0e-4f;
constexpr float kFirstDeltaTime = 1.0f / 60.0f;
// These caps keep a widget that asks again and again from growing the lists without limit.
constexpr std::size_t kMaxDiscardReasons = 16;
constexpr std::size_t kMaxRepaintCauses = 32;

// collect_primitives reads ImGui's vertex array as Vertex without copying, so size and field
// offsets have to match exactly.
static_assert(sizeof(Vertex) == sizeof(ImDrawVert));
static_assert(offsetof(Vertex, pos) == offsetof(ImDrawVert, pos));
static_assert(offsetof(Vertex, uv) == offsetof(ImDrawVert, uv));
static_assert(offsetof(Vertex, color) == offsetof(ImDrawVert, col));
static_assert(sizeof(ImDrawIdx) == sizeof(std::uint16_t));

// Records how deep each ImGui stack is. begin_pass keeps one such record and check_stacks compares
// a second one with it.
StackDepths current_depths(ImGuiWindow* window) {
    ImGuiContext& g = *GImGui;
    return {g.CurrentWindowStack.Size, window->IDStack.Size, g.ColorStack.Size, g.StyleVarStack.Size,
            g.FontStack.Size, g.GroupStack.Size, window->DrawList->_ClipRectStack.Size,
            window->DrawList->_TextureIdStack.Size, g.ItemFlagsStack.Size};
}

// Callback for ImGui's recovery; user_data has to be a FrameOutput. Messages are cut at 511
// characters and lose trailing newlines and spaces, so each becomes one clean entry.
void recovery_log(void* user_data, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    auto* out = static_cast<FrameOutput*>(user_data);
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    out->stack_errors.push_back(std::move(line));
}

}  // namespace

// Recursive because a child's pass runs nested in its parent's, and the same thread then locks the
// gate again.
std::recursive_mutex& imgui_gate() {
    static std::recursive_mutex gate;
    return gate;
}

// Remembers what was current before, so that scopes can nest and the outer pass carries on with
// its own context.
ContextScope::ContextScope(Context& ctx)
    : lock_(imgui_gate()), previous_imgui_(ImGui::GetCurrentContext()), previous_(t_current) {
    ImGui::SetCurrentContext(ctx.imgui());
    t_current = &ctx;
}

// The body runs before the members are destroyed, so the old contexts are back in place before the
// lock is released.
ContextScope::~ContextScope() {
    ImGui::SetCurrentContext(previous_imgui_);
    t_current = previous_;
}

Context* ContextScope::current() { return t_current; }

// Alpha is the top byte: 0x00FFFFFF becomes 0, while 0x01FFFFFF stays as it is.
void clear_transparent_fringes(std::span<Vertex> vertices) {
    for (Vertex& v : vertices) {
        if ((v.color & 0xFF000000u) == 0) v.color = 0;
    }
}

Context::Context()
    : dark_style_(default_style(ThemePreference::Dark)),
      light_style_(default_style(ThemePreference::Light)),
      repaint_shared_(std::make_shared<RepaintHandle::Shared>()),
      interaction_(std::make_unique<InteractionHub>(*this)),
      pass_storage_(std::make_unique<PassState>()) {
    std::lock_guard lock(imgui_gate());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    fonts_ = std::make_unique<FontSet>();
    // The atlas is shared with other contexts: the ImGui context never owns it.
    imgui_ = ImGui::CreateContext(fonts_->atlas());
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the shell owns the settings file
    io.LogFilename = nullptr;
    // Lets ImGui split a mesh of more than 65536 vertices into commands with a vertex offset,
    // since the indices have only 16 bits. collect_primitives honours that offset.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    prepare_fonts(1.0f);
    install_settings_handler();
    ImGui::SetCurrentContext(previous);
}

// A child starts with its parent's styles and font atlas and installs no settings handler. It
// keeps a plain pointer to the parent, which therefore has to outlive it.
Context::Context(Context& parent, Id viewport)
    : parent_(&parent),
      viewport_id_(viewport),
      dark_style_(parent.dark_style_),
      light_style_(parent.light_style_),
      repaint_shared_(std::make_shared<RepaintHandle::Shared>()),
      interaction_(std::make_unique<InteractionHub>(*this)),
      pass_storage_(std::make_unique<PassState>()) {
    std::lock_guard lock(imgui_gate());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext(parent.fonts().atlas());
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::SetCurrentContext(previous);
}

Context::~Context() {
    std::lock_guard lock(imgui_gate());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui_);
    // An open frame is closed while its ImGui context is still current and alive.
    if (pass_) abandon_pass();
    ImGui::DestroyContext(imgui_);
    // If this context was the current one, restoring it would leave ImGui with a dangling pointer.
    ImGui::SetCurrentContext(previous == imgui_ ? nullptr : previous);
    fonts_.reset();  // the last user of a shared atlas frees it under the gate
}

// Needs this context to be current in ImGui. The root may rebuild the atlas here; a child only
// points its IO at the parent's fonts and scales them.
void Context::prepare_fonts(float ppp) {
    ImGuiIO& io = ImGui::GetIO();
    if (parent_) {
        // The parent prepares the fonts between its own passes.
        FontSet& fonts = parent_->fonts();
        io.Fonts = fonts.atlas();
        io.FontDefault = fonts.stock_font();
        io.FontGlobalScale = 1.0f / std::max(fonts.pixels_per_point(), 0.01f);
        return;
    }
    // Between passes only: a rebuild moves every glyph of the atlas.
    if (auto atlas = fonts_->prepare(ppp)) textures_.set_font_atlas(std::move(*atlas));
    // Set on every pass: the atlas changes with the pixels per point or the definitions, and
    // another context sharing it may have rebuilt it, which replaces its fonts.
    io.Fonts = fonts_->atlas();
    io.Fonts->SetTexID(bridge::im(TextureId::font_atlas()));
    // ImGui's own widgets: the stock font baked at ppp x 13 px, drawn in points.
    io.FontDefault = fonts_->stock_font();
    // At 2 pixels per point the stock font is baked at 26 px and scaled by 0.5, so it measures 13
    // points.
    io.FontGlobalScale = 1.0f / fonts_->pixels_per_point();
}

// Stores the context's memory as a section of ImGui's settings text. The handler holds a plain
// pointer to this context, and ImGui finds it by the hash of the type name.
void Context::install_settings_handler() {
    ImGuiSettingsHandler handler;
    handler.TypeName = kSettingsType;
    handler.TypeHash = ImHashStr(kSettingsType);
    handler.UserData = this;
    // The returned pointer reaches ReadLineFn as its entry. Null makes ImGui skip the lines of an
    // entry with another name.
    handler.ReadOpenFn = [](ImGuiContext*, ImGuiSettingsHandler* h, const char* name) -> void* {
        return std::strcmp(name, kSettingsEntry) == 0 ? h->UserData : nullptr;
    };
    handler.ReadLineFn = [](ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
        // A line this version cannot read is dropped; the rest of the section still loads.
        static_cast<Context*>(entry)->memory().read_persisted_line(line);
    };
    handler.WriteAllFn = [](ImGuiContext*, ImGuiSettingsHandler* h, ImGuiTextBuffer* buf) {
        std::string lines = static_cast<Context*>(h->UserData)->memory().write_persisted();
        if (lines.empty()) return;
        buf->appendf("[%s][%s]\n", kSettingsType, kSettingsEntry);
        buf->append(lines.data(), lines.data() + lines.size());
        buf->append("\n");
    };
    imgui_->SettingsHandlers.push_back(handler);
}

std::string Context::save_settings() {
    ContextScope scope(*this);
    std::size_t size = 0;
    // The text belongs to ImGui, so it is copied into a string before the scope ends.
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    return std::string(text, size);
}

void Context::load_settings(std::string_view text) {
    ContextScope scope(*this);
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

// A child forwards the change to its parent, so a style is replaced in one place. Null is refused.
void Context::set_style_of(ThemePreference theme, std::shared_ptr<const Style> style) {
    if (parent_) return parent_->set_style_of(theme, std::move(style));
    support::require_invariant(style != nullptr, "a context style is never null");
    (theme == ThemePreference::Dark ? dark_style_ : light_style_) = std::move(style);
}

void Context::project_style_if_changed() {
    // Compares pointers, not contents: a new style object or a theme switch triggers the
    // projection, and an unchanged one costs nothing.
    if (projected_style_ == style()) return;
    project_to_imgui(*style(), ImGui::GetStyle());
    projected_style_ = style();
}

// The shortest delay wins: 0.5 followed by 0.1 leaves 0.1, and a later 2.0 changes nothing. Once
// the cause list is full the cause is dropped, but its delay still counts.
void Context::request_repaint_after(double seconds, std::string_view cause) {
    if (!(seconds >= 0.0)) seconds = 0.0;  // NaN and negative delays mean now
    repaint_after_ = std::min(repaint_after_, seconds);
    if (repaint_causes_.size() < kMaxRepaintCauses) repaint_causes_.push_back({seconds, std::string(cause)});
}

void Context::set_repaint_waker(std::function<void()> waker) {
    std::lock_guard lock(repaint_shared_->waker_lock);
    repaint_shared_->waker = std::move(waker);
}

// Reads and clears the flag in one step, so a request arriving from another thread in between is
// not lost.
bool Context::take_pending_repaint() { return repaint_shared_->pending.exchange(false, std::memory_order_acq_rel); }

// Asks for a repaint even when the reason list is already full.
void Context::request_discard(std::string_view reason) {
    if (discard_reasons_.size() < kMaxDiscardReasons) discard_reasons_.emplace_back(reason);
    request_repaint();
}

// Settles time, screen size and input first, then style and fonts, then starts the ImGui frame and
// opens the root window. The returned Ui lives in the pass storage and is gone after end_pass.
Ui& Context::begin_pass(const RawInput& raw) {
    support::require_invariant(ContextScope::current() == this, "a pass runs inside a scope of its own context");
    // Still set when an earlier pass never reached end_pass; ImGui could not start a new frame on
    // top of it.
    if (pass_) abandon_pass();

    ImGuiIO& io = ImGui::GetIO();
    double time = std::isfinite(raw.time) ? raw.time : input_.time;
    // A clock going from 5.0 back to 4.9 gives -0.1, which is raised to the minimum step. The new
    // time is stored all the same, so the next step counts from 4.9.
    float dt = has_previous_time_ ? static_cast<float>(time - input_.time) : kFirstDeltaTime;
    if (!(dt >= kMinDeltaTime) || !std::isfinite(dt)) dt = kMinDeltaTime;
    has_previous_time_ = true;
    float ppp = std::isfinite(raw.viewport.pixels_per_point) && raw.viewport.pixels_per_point > 0.0f
                    ? raw.viewport.pixels_per_point
                    : 1.0f;
    auto extent = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, kMaxCoordinate) : 0.0f; };
    Vec2 screen{extent(raw.screen_rect.width()), extent(raw.screen_rect.height())};

    io.DeltaTime = dt;
    io.DisplaySize = bridge::im(screen);
    io.DisplayFramebufferScale = {ppp, ppp};
    // Infinity means that nobody has asked for a repaint. The reset precedes the input handling,
    // so requests raised there count, while those made between passes are dropped here.
    repaint_after_ = std::numeric_limits<double>::infinity();
    repaint_causes_.clear();
    discard_reasons_.clear();
    interaction_->begin_pass(raw, time, io);
    input_ = InputState{time, dt, frame_nr_, screen, ppp, interaction_->pointer().latest,
                        interaction_->window_focused(), interaction_->modifiers(), raw.viewport};
    // Style and fonts have to be in place before NewFrame, which reads them and locks the atlas
    // for the frame.
    project_style_if_changed();
    prepare_fonts(ppp);
    ImGui::NewFrame();
    interaction_->after_new_frame(io);

    // The root window covers the whole screen without padding or border, so its coordinates equal
    // screen coordinates. It does not come to the front on focus, which keeps other windows above
    // it.
    ImGui::SetNextWindowPos({0.0f, 0.0f});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(kRootWindow, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoNav);
    // Begin has already read these values; popping them at once keeps them from reaching windows
    // that widgets open.
    ImGui::PopStyleVar(2);

    pass_ = pass_storage_.get();
    pass_->root_window = ImGui::GetCurrentWindow();
    pass_->layer_windows = {};
    pass_->layer_windows[0] = pass_->root_window;
    pass_->free_rect = {{0.0f, 0.0f}, screen};
    pass_->popup_areas.clear();
    // Taken with the root window open and the style variables popped, which is the state end_pass
    // expects to find again.
    pass_->depths = current_depths(pass_->root_window);
    pass_->open_slots = 0;
    Rect screen_rect{{0.0f, 0.0f}, screen};
    pass_->root.emplace(*this, Id::from("root"), screen_rect, Painter(*this, pass_->root_window->DrawList, screen_rect));
    return *pass_->root;
}

// Only reports; the repair is left to end_pass. One style colour pushed and not popped, from a
// depth of 0, reads "style colour stack has 1 entries at the end of the pass, expected 0".
void Context::check_stacks(FrameOutput& out) {
    ImGuiWindow* window = pass_->root_window;
    StackDepths now = current_depths(window);
    const StackDepths& want = pass_->depths;
    auto check = [&out](int have, int expected, const char* stack) {
        if (have != expected)
            out.stack_errors.push_back(fmt::format("{} stack has {} entries at the end of the pass, expected {}",
                                                   stack, have, expected));
    };
    check(now.windows, want.windows, "window");
    check(now.ids, want.ids, "id");
    check(now.colors, want.colors, "style colour");
    check(now.style_vars, want.style_vars, "style variable");
    check(now.fonts, want.fonts, "font");
    check(now.groups, want.groups, "group");
    check(now.clip_rects, want.clip_rects, "clip rect");
    check(now.textures, want.textures, "texture");
    check(now.item_flags, want.item_flags, "item flag");
    if (pass_->open_slots != 0) check(pass_->open_slots, 0, "paint slot");
}

void Context::abandon_pass() {
    // A pass left open (an exception unwound through the frame): close everything ImGui has open
    // and end its frame, so that the next pass starts clean.
    FrameOutput discarded;
    // The root Ui goes first, before ImGui closes the window it paints into.
    pass_->root.reset();
    ImGui::ErrorCheckEndFrameRecover(recovery_log, &discarded);
    // Ends the frame without rendering, so nothing of the abandoned pass is drawn.
    ImGui::EndFrame();
    pass_ = nullptr;
}

// Popups and interaction are settled while the root Ui still exists. Then the stacks are checked,
// the frame is rendered and the gathered results move to the output.
FrameOutput Context::end_pass() {
    support::require_invariant(pass_ != nullptr && ContextScope::current() == this,
                               "end_pass follows begin_pass inside a scope of the same context");
    FrameOutput out;
    close_popups_on_clicks(*this);
    interaction_->end_pass(out);
    pass_->root.reset();
    check_stacks(out);
    if (out.stack_errors.empty()) {
        ImGui::End();
    } else {
        // ImGui's recovery looks after windows, IDs and style stacks, so the draw list's own
        // stacks are unwound here, down to their depth at the start of the pass.
        ImDrawList* list = pass_->root_window->DrawList;
        while (list->_ClipRectStack.Size > pass_->depths.clip_rects) list->PopClipRect();
        while (list->_TextureIdStack.Size > pass_->depths.textures) list->PopTextureID();
        // This closes the root window as well, so this branch does not call End.
        ImGui::ErrorCheckEndFrameRecover(recovery_log, &out);
    }
    // Has to precede Render, which gathers the draw lists in window order.
    impose_layer_order(*pass_);
    ImGui::Render();
    collect_primitives(out);
    out.pixels_per_point = input_.pixels_per_point;
    out.screen_size = input_.screen_size;
    out.repaint_after = repaint_after_;
    // Only the root hands out texture changes; a child draws with the atlas its parent uploads.
    if (!parent_) out.textures_delta = textures_.take_delta();
    out.repaint_causes = std::move(repaint_causes_);
    // A moved-from vector has no specified contents, so it is cleared before it is used again.
    repaint_causes_.clear();
    out.discard_reasons = std::move(discard_reasons_);
    discard_reasons_.clear();
    ++frame_nr_;
    pass_ = nullptr;
    return out;
}

// Fills the output with views into ImGui's buffers instead of copies, so they have to be used
// before this context starts its next frame. The same geometry is offered in two forms: whole
// lists with commands, and separate primitives.
void Context::collect_primitives(FrameOutput& out) {
    ImDrawData* data = ImGui::GetDrawData();
    if (!data) return;
    out.display_pos = bridge::vec(data->DisplayPos);
    for (int l = 0; l < data->CmdListsCount; ++l) {
        ImDrawList* list = data->CmdLists[l];
        auto* vertices = reinterpret_cast<Vertex*>(list->VtxBuffer.Data);
        // ImGui's anti-alias fringe fades to (r, g, b, 0), which adds light under premultiplied
        // blending; zero alpha must mean zero colour.
        clear_transparent_fringes({vertices, static_cast<std::size_t>(list->VtxBuffer.Size)});
        DrawListView& view = out.draw_lists.emplace_back();
        view.vertices = {vertices, static_cast<std::size_t>(list->VtxBuffer.Size)};
        view.indices = {list->IdxBuffer.Data, static_cast<std::size_t>(list->IdxBuffer.Size)};
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Callback commands carry no triangles, and a command without indices draws nothing.
            if (cmd.UserCallback != nullptr || cmd.ElemCount == 0) continue;
            view.commands.push_back(DrawCommand{bridge::rect(cmd.ClipRect), bridge::texture(cmd.TextureId),
                                                cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount});
            // The vertex span starts at the command's offset, so indices apply to it directly:
            // with an offset of 70000, index 5 means vertex 70005 of the list. The commands above
            // keep the offsets for use with the whole list.
            out.primitives.push_back(ClippedPrimitive{
                bridge::rect(cmd.ClipRect), bridge::texture(cmd.TextureId),
                {vertices + cmd.VtxOffset, static_cast<std::size_t>(list->VtxBuffer.Size) - cmd.VtxOffset},
                {list->IdxBuffer.Data + cmd.IdxOffset, cmd.ElemCount}});
        }
    }
}

}  // namespace gui
