// One GUI context: the ImGui context behind it, the typed memory, the dark and light styles and
// the frame loop. Everything that touches ImGui runs inside a ContextScope, because ImGui keeps its
// current context in one process-wide global that every editor thread of every plug-in instance in
// the process shares.
//
//   gui::Context ctx;
//   {
//       gui::ContextScope scope(ctx);
//       gui::Ui& ui = ctx.begin_pass(input);
//       draw(ui);
//       gui::FrameOutput out = ctx.end_pass();
//   }
//
// A frame is one pass: the sizing-pass and will-discard queries always answer false and the pass
// number is the frame count. A widget that would need another pass asks for a discard, which is
// logged and answered by repainting at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/accessibility.hpp"
#include "gui/color.hpp"
#include "gui/font.hpp"
#include "gui/font_set.hpp"
#include "gui/geometry.hpp"
#include "gui/id.hpp"
#include "gui/input.hpp"
#include "gui/memory.hpp"
#include "gui/platform_output.hpp"
#include "gui/repaint.hpp"
#include "gui/shape.hpp"
#include "gui/style.hpp"
#include "gui/texture.hpp"

struct ImGuiContext;

namespace gui {

class InteractionHub;
class Ui;
class ViewportHost;
struct PassState;

// One ImGui vertex, laid out exactly as ImGui writes it.
struct Vertex {
    Vec2 pos;
    Vec2 uv;
    std::uint32_t color = 0;  // premultiplied RGBA8, red in the low byte (Color32::to_u32)
};

// A run of triangles under one clip rect and texture. The spans point into the context's draw
// lists and stay valid until the next begin_pass.
struct ClippedPrimitive {
    Rect clip;
    TextureId texture;
    std::span<const Vertex> vertices;        // indices count from the first of these
    std::span<const std::uint16_t> indices;
};

// One ImGui draw command as a renderer replays it: its indices count from vertex `vtx_offset`.
struct DrawCommand {
    Rect clip;  // points, relative to the display origin
    TextureId texture;
    std::uint32_t vtx_offset = 0;
    std::uint32_t idx_offset = 0;
    std::uint32_t elem_count = 0;
};

// One ImGui draw list: its whole vertex and index buffers (for one upload each) and its commands.
struct DrawListView {
    std::span<const Vertex> vertices;
    std::span<const std::uint16_t> indices;
    std::vector<DrawCommand> commands;
};

struct FrameOutput {
    float pixels_per_point = 1.0f;
    Vec2 screen_size;
    std::vector<ClippedPrimitive> primitives;
    // The same geometry per draw list, and the textures to upload before and free after painting
    // it. The views stay valid until the next begin_pass.
    std::vector<DrawListView> draw_lists;
    Vec2 display_pos;
    TexturesDelta textures_delta;
    double repaint_after = 0.0;  // seconds; 0 now, infinity when nothing asked for a repaint
    std::vector<RepaintCause> repaint_causes;  // every booking of the pass
    PlatformOutput platform;
    AccessibilityOutput accessibility;
    std::vector<std::string> discard_reasons;
    // Scopes left open when the pass ended (each names the stack); the pass was repaired.
    std::vector<std::string> stack_errors;
};

class Context {
public:
    Context();
    // An immediate child viewport's context: its own ImGui context over the parent's font atlas,
    // sharing the parent's memory, styles, fonts and textures. The parent outlives it.
    Context(Context& parent, Id viewport);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The ImGui context; only the toolkit's own sources use it.
    ImGuiContext* imgui() const { return imgui_; }

    // Frame loop (inside a ContextScope of this context).
    Ui& begin_pass(const RawInput& input);
    FrameOutput end_pass();
    bool in_pass() const { return pass_ != nullptr; }
    const InputState& input() const { return input_; }
    std::uint64_t frame_nr() const { return frame_nr_; }

    void request_repaint() { request_repaint_after(0.0); }
    void request_repaint_after(double seconds, std::string_view cause = "unnamed");
    void repaint_now(std::string_view cause) { request_repaint_after(0.0, cause); }
    void repaint_after(double seconds, std::string_view cause) { request_repaint_after(seconds, cause); }
    // For other threads: sets a pending flag and calls the waker; never touches ImGui.
    RepaintHandle repaint_handle() const { return RepaintHandle(repaint_shared_); }
    // The window loop's wake-up, called from whichever thread requests a repaint.
    void set_repaint_waker(std::function<void()> waker);
    // Takes the flag a RepaintHandle set (the loop then runs a pass).
    bool take_pending_repaint();

    // Input, interaction, focus, hover texts, cursors and accessibility.
    InteractionHub& interaction() { return *interaction_; }
    // A widget found this pass's layout unusable: the reason is logged and the next frame is
    // painted at once (running a second pass on the same input would corrupt ImGui's clicks).
    void request_discard(std::string_view reason);

    Memory& memory() { return parent_ ? parent_->memory() : memory_; }
    const Memory& memory() const { return parent_ ? parent_->memory() : memory_; }

    // The viewport this context draws: the root viewport's id is Id{}, a child's its own.
    Id viewport_id() const { return viewport_id_; }
    Context* parent() const { return parent_; }
    // The shell's maker of child viewport windows; null (the harness) shows them in-app.
    void set_viewport_host(ViewportHost* host) { viewport_host_ = host; }
    ViewportHost* viewport_host() const { return parent_ ? parent_->viewport_host() : viewport_host_; }

    // Fonts and text layout; a new set of definitions is built before the next pass.
    FontSet& fonts() { return parent_ ? parent_->fonts() : *fonts_; }
    void set_fonts(FontDefinitions definitions) { fonts().set_definitions(std::move(definitions)); }
    // Textures; the delta goes out with each pass's output (a child's with its parent's).
    TextureManager& textures() { return parent_ ? parent_->textures() : textures_; }
    // Settings text of the UI memory's persisted entries ("[DravoMemory][Data]" section), and
    // loading it back; the shell reads and writes the file.
    std::string save_settings();
    void load_settings(std::string_view text);

    ThemePreference theme() const { return parent_ ? parent_->theme() : theme_; }
    void set_theme(ThemePreference theme) { theme_ = theme; }
    // The style of the current theme, and of either theme.
    const std::shared_ptr<const Style>& style() const { return style_of(theme()); }
    const std::shared_ptr<const Style>& style_of(ThemePreference theme) const {
        if (parent_) return parent_->style_of(theme);
        return theme == ThemePreference::Dark ? dark_style_ : light_style_;
    }
    void set_style(std::shared_ptr<const Style> style) { set_style_of(theme_, std::move(style)); }
    void set_style_of(ThemePreference theme, std::shared_ptr<const Style> style);

    // Receives one record per painter call while set (tests); null to stop.
    void set_shape_observer(ShapeObserver* observer) { observer_ = observer; }
    ShapeObserver* shape_observer() const { return observer_; }

    // Painter scratch and bookkeeping, shared by every painter of the context.
    PassState& pass_state() { return *pass_; }

private:
    void install_settings_handler();
    void abandon_pass();
    void project_style_if_changed();
    void check_stacks(FrameOutput& out);
    void collect_primitives(FrameOutput& out);
    void prepare_fonts(float pixels_per_point);

    ImGuiContext* imgui_ = nullptr;
    Context* parent_ = nullptr;
    Id viewport_id_;
    ViewportHost* viewport_host_ = nullptr;
    Memory memory_;
    std::unique_ptr<FontSet> fonts_;
    TextureManager textures_;
    std::shared_ptr<const Style> dark_style_;
    std::shared_ptr<const Style> light_style_;
    std::shared_ptr<const Style> projected_style_;  // held, so a new style never reuses its address
    ThemePreference theme_ = ThemePreference::Dark;
    ShapeObserver* observer_ = nullptr;
    InputState input_;
    std::uint64_t frame_nr_ = 0;
    bool has_previous_time_ = false;
    double repaint_after_ = 0.0;
    std::vector<RepaintCause> repaint_causes_;
    std::shared_ptr<RepaintHandle::Shared> repaint_shared_;
    std::unique_ptr<InteractionHub> interaction_;
    std::vector<std::string> discard_reasons_;
    std::unique_ptr<PassState> pass_storage_;
    PassState* pass_ = nullptr;
    std::vector<ClippedPrimitive> primitives_;
};

// ImGui's anti-alias fringes fade colour to (r, g, b, 0); under premultiplied blending that adds
// light. Gives every vertex of alpha 0 a zero colour. end_pass runs it over the whole frame.
void clear_transparent_fringes(std::span<Vertex> vertices);

// The one lock around ImGui in this process (recursive: a scope may open inside another).
std::recursive_mutex& imgui_gate();

// Holds the ImGui gate and makes `ctx` ImGui's current context; restores the previous one and
// releases the gate when it ends. Nothing waits or blocks inside a scope.
class ContextScope {
public:
    explicit ContextScope(Context& ctx);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

    // The context whose scope this thread is inside, or null.
    static Context* current();

private:
    std::unique_lock<std::recursive_mutex> lock_;
    ImGuiContext* previous_imgui_;
    Context* previous_;
};

}  // namespace gui
