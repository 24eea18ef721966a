/*
 * Runs a toolkit application in a borderless SDL window: it opens the window and GL context, then
 * loops over events and frames until something asks to quit. run_native calls open and then run,
 * in that order because run uses the window, context and wake event open made. Events collect in
 * pending_ until run_frame hands them to the toolkit, paints the result and sets deadline_, the
 * time of the next frame if no event comes first. Between frames the loop sleeps. Where no window
 * manager takes a move or resize, the loop follows the pointer itself.
 */
#include "gui/sdl/shell.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include <SDL.h>
#include <fmt/format.h>

#include "child_windows.hpp"
#include "gui/gl/renderer.hpp"
#include "gui/interaction.hpp"
#include "gui/viewport.hpp"
#include "gui/sdl/input.hpp"
#include "gui/sdl/ui_memory_file.hpp"
#include "x11_window.hpp"

namespace gui::sdl {
namespace {

constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 4.0f;

// Gives text divided by divisor, or nothing if it is missing, is not one finite number, or falls
// outside the scale limits. With divisor 96, "144" and a newline gives 1.5, while "480" gives 5
// and is refused rather than clamped, so the caller can try its next source.
std::optional<float> parse_scale(std::optional<std::string_view> text, float divisor) {
    if (!text || text->empty()) return std::nullopt;
    std::string s(*text);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n')) ++end;
    if (!end || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    float scale = float(v) / divisor;
    if (scale < kMinScale || scale > kMaxScale) return std::nullopt;
    return scale;
}

std::optional<std::string_view> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string_view>(v) : std::nullopt;
}

// A move or resize we run ourselves, from the global pointer, where no window manager will.
struct ManualDrag {
    bool active = false;
    ViewportCommand command;
    // Pointer and window geometry as they were when the drag began, in global pixels; later
    // positions are worked out from these, so skipped steps do not add up to an error.
    int start_mouse_x = 0, start_mouse_y = 0;
    int start_x = 0, start_y = 0, start_w = 0, start_h = 0;
};

std::string_view current_video_driver() {
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? std::string_view(name) : std::string_view();
}

}  // namespace

bool is_window_system_driver(std::string_view driver) { return driver == "x11" || driver == "wayland"; }

std::optional<std::string> Storage::get_string(std::string_view key) const {
    return memory_->get_persisted<std::string>(Id::from("gui-app-storage", key));
}

void Storage::set_string(std::string_view key, std::string value) {
    memory_->insert_persisted(Id::from("gui-app-storage", key), std::move(value));
}

std::array<float, 4> App::clear_color(const Visuals& visuals) const { return default_clear_color(visuals); }

// Channels go from 0..255 to 0..1, so 51 becomes 0.2. Child windows take this colour directly and
// skip the app's clear_color.
std::array<float, 4> App::default_clear_color(const Visuals& visuals) {
    Color32 c = visuals.panel_fill;
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

// A usable ui_scale wins over the DPI, and a refused one counts as missing: "9" with a DPI of
// "144" gives 1.5. With neither, the scale is 1.
float resolve_pixels_per_point(std::optional<std::string_view> ui_scale, std::optional<std::string_view> xft_dpi) {
    if (auto s = parse_scale(ui_scale, 1.0f)) return *s;
    if (auto s = parse_scale(xft_dpi, 96.0f)) return *s;
    return 1.0f;
}

class Shell {
public:
    Shell(const WindowOptions& options) : options_(options) {}
    ~Shell();
    std::expected<void, ShellError> open(std::string_view app_name);
    std::expected<void, ShellError> run(AppCreator& creator);

private:
    using Clock = std::chrono::steady_clock;
    // Seconds since the Shell was made, on a clock that does not jump with the system time.
    // deadline_, last_save_ and the toolkit's input time share this base.
    double now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    void handle(const SDL_Event& e);
    void run_frame();
    void apply_platform(const PlatformOutput& platform);
    void run_command(const ViewportCommand& command);
    void update_manual_drag();
    GlobalPointer global_pointer() const;
    void set_cursor(CursorIcon icon);
    void paint(SDL_Window* window, const FrameOutput& out, bool main);
    void save_memory();

    WindowOptions options_;
    Clock::time_point start_ = Clock::now();
    float ppp_ = 1.0f;
    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    std::unique_ptr<gl::Renderer> renderer_;
    void (*gl_clear_color_)(float, float, float, float) = nullptr;
    void (*gl_clear_)(unsigned) = nullptr;
    void (*gl_viewport_)(int, int, int, int) = nullptr;
    Uint32 wake_event_ = 0;
    std::unique_ptr<Context> ctx_;
    std::unique_ptr<App> app_;
    std::unique_ptr<ChildWindows> children_;
    std::unique_ptr<UiMemoryFile> memory_file_;
    RawInput pending_;
    bool need_frame_ = true;
    bool quit_ = false;
    bool shown_ = false;
    bool close_requested_ = false;
    bool inject_release_ = false;
    // Time, on the now() scale, when a frame is due without an event; infinity means sleep until
    // one arrives.
    double deadline_ = 0.0;
    double last_save_ = 0.0;
    std::uint64_t frames_ = 0;
    ManualDrag drag_;
    bool text_input_ = false;
    CursorIcon cursor_ = CursorIcon::Default;
    std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
};

// The order matters: the app and child windows go while the toolkit context still exists, the
// renderer goes before the GL context, and the GL context before its window. After a failed open
// some handles are still null, hence the checks.
Shell::~Shell() {
    app_.reset();
    children_.reset();
    renderer_.reset();
    for (auto& [id, c] : cursors_) SDL_FreeCursor(c);
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

std::expected<void, ShellError> Shell::open(std::string_view app_name) {
    // SDL 2.26 has no hint for the window class: it reads the variable when it starts.
    if (!options_.app_id.empty()) setenv("SDL_VIDEO_X11_WMCLASS", options_.app_id.c_str(), 1);
    SDL_SetHint(SDL_HINT_APP_NAME, std::string(app_name).c_str());
    // Lets the click that focuses the window also reach the widget under it; SDL drops it by
    // default.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return std::unexpected(ShellError{ShellErrorKind::VideoInit, fmt::format("video init failed: {}", SDL_GetError())});
    // Without a display SDL falls back to its offscreen or dummy driver, and a window there is
    // one nobody sees: the program would run on with no way to reach it.
    if (const std::string_view driver = current_video_driver(); !is_window_system_driver(driver))
        return std::unexpected(ShellError{ShellErrorKind::VideoInit,
                                          fmt::format("video init failed: no display (SDL video driver \"{}\")", driver)});
    ppp_ = resolve_pixels_per_point(env("TESSALY_UI_SCALE"), read_xft_dpi());
    // SDL reads these when it creates the window and context, so they have to be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    int w = int(std::lround(options_.inner_size.x * ppp_)), h = int(std::lround(options_.inner_size.y * ppp_));
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!window_)
        return std::unexpected(ShellError{ShellErrorKind::Window, fmt::format("window creation failed: {}", SDL_GetError())});
    SDL_SetWindowMinimumSize(window_, int(std::lround(options_.min_inner_size.x * ppp_)),
                             int(std::lround(options_.min_inner_size.y * ppp_)));
    // The pixels must be tightly packed RGBA, 4 bytes each, so a 64 by 64 icon needs 16384 bytes.
    // An icon whose byte count does not match is skipped; with too few, SDL would read past the
    // end.
    if (const auto& icon = options_.icon;
        icon && icon->width > 0 && icon->height > 0 && icon->pixels.size() == icon->width * icon->height * 4) {
        // The surface borrows the icon's pixels, and SDL_SetWindowIcon takes its own copy, so the
        // surface can be freed at once.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(icon->pixels.data()), int(icon->width), int(icon->height), 32,
            int(icon->width * 4), SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(window_, surface);
            SDL_FreeSurface(surface);
        }
    }
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_)
        return std::unexpected(ShellError{ShellErrorKind::GlContext, fmt::format("OpenGL 3.3 context failed: {}", SDL_GetError())});
    SDL_GL_MakeCurrent(window_, gl_);
    SDL_GL_SetSwapInterval(0);  // we draw only when something changed; never wait on the display
    auto renderer = gl::Renderer::create(SDL_GL_GetProcAddress);
    if (!renderer) return std::unexpected(ShellError{ShellErrorKind::Renderer, renderer.error().message});
    renderer_ = std::move(*renderer);
    gl_clear_color_ = reinterpret_cast<void (*)(float, float, float, float)>(SDL_GL_GetProcAddress("glClearColor"));
    gl_clear_ = reinterpret_cast<void (*)(unsigned)>(SDL_GL_GetProcAddress("glClear"));
    gl_viewport_ = reinterpret_cast<void (*)(int, int, int, int)>(SDL_GL_GetProcAddress("glViewport"));
    SDL_StopTextInput();  // only while a field wants keys
    wake_event_ = SDL_RegisterEvents(1);
    return {};
}

std::expected<void, ShellError> Shell::run(AppCreator& creator) {
    ctx_ = std::make_unique<Context>();
    memory_file_ = std::make_unique<UiMemoryFile>(default_ui_memory_path());
    memory_file_->load(*ctx_);
    Uint32 wake = wake_event_;
    // The waker captures the event type by value and touches no Shell state. SDL_PushEvent may be
    // called from another thread, and the pushed event ends a wait in the main loop.
    ctx_->set_repaint_waker([wake] {
        SDL_Event e{};
        e.type = wake;
        SDL_PushEvent(&e);
    });
    ctx_->interaction().set_clipboard_source([] {
        char* text = SDL_GetClipboardText();
        std::string s = text ? text : "";
        SDL_free(text);
        return s;
    });
    children_ = std::make_unique<ChildWindows>(window_, gl_, ppp_);
    ctx_->set_viewport_host(children_.get());
    CreationContext cc{*ctx_, ppp_, x11_window_id(window_)};
    auto app = creator(cc);
    if (!app) return std::unexpected(ShellError{ShellErrorKind::AppCreation, app.error()});
    app_ = std::move(*app);
    last_save_ = now();

    while (!quit_) {
        SDL_Event e;
        // Without a drag, this sleeps until an event when the deadline is infinite, until the
        // deadline when it lies ahead, and not at all when it has passed. Rounding up matters:
        // 12.3 ms waits 13, where 12 would wake early and go round again with nothing to do.
        if (!need_frame_) {
            double wait = deadline_ - now();
            int got = 0;
            if (drag_.active)
                got = SDL_WaitEventTimeout(&e, 4);  // follow the pointer while we move the window
            else if (!std::isfinite(wait))
                got = SDL_WaitEvent(&e);
            else if (wait > 0.0)
                got = SDL_WaitEventTimeout(&e, int(std::ceil(wait * 1000.0)));
            if (got) handle(e);
        }
        while (SDL_PollEvent(&e)) handle(e);
        if (drag_.active) update_manual_drag();
        if (ctx_->take_pending_repaint()) need_frame_ = true;
        if (deadline_ <= now()) need_frame_ = true;
        if (need_frame_ && !quit_) run_frame();
        // Saves are at least one second apart, even if the app asks for less. The check runs only
        // when the loop wakes, so an idle program saves at its next event or deadline.
        if (app_ && app_->persist_ui_memory() && now() - last_save_ >= std::max(1.0, app_->auto_save_interval())) {
            save_memory();
            last_save_ = now();
        }
    }
    if (app_) {
        // The app stores its values in the context's memory, so its save has to run before
        // save_memory writes the context out.
        Storage storage(ctx_->memory());
        app_->save(storage);
        app_->on_exit();
        if (app_->persist_ui_memory()) save_memory();
    }
    app_.reset();
    return {};
}

void Shell::save_memory() {
    auto ok = memory_file_->save_if_changed(*ctx_);
    if (!ok) fmt::print(stderr, "UI memory not saved: {}\n", ok.error());
}

void Shell::handle(const SDL_Event& e) {
    if (e.type == wake_event_) {
        need_frame_ = true;
        return;
    }
    if (e.type == SDL_QUIT) {
        close_requested_ = true;
        need_frame_ = true;
        return;
    }
    Uint32 id = window_id_of(e);
    // Child windows come before the close check below, so closing one does not close the program.
    if (children_->owns(id)) {
        children_->handle(id, e);
        need_frame_ = true;
        return;
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) close_requested_ = true;
    // The release ends our drag but is still translated below, as the toolkit has to see the
    // button go up.
    if (e.type == SDL_MOUSEBUTTONUP && drag_.active && e.button.button == SDL_BUTTON_LEFT) {
        drag_.active = false;
        SDL_CaptureMouse(SDL_FALSE);
    }
    if (auto ev = translate_event(e, ppp_)) pending_.events.push_back(std::move(*ev));
    need_frame_ = true;
}

GlobalPointer Shell::global_pointer() const {
    if (auto p = query_global_pointer(window_)) return *p;
    GlobalPointer p;
    p.primary_down = (SDL_GetGlobalMouseState(&p.x, &p.y) & SDL_BUTTON_LMASK) != 0;
    return p;
}

void Shell::update_manual_drag() {
    GlobalPointer pointer = global_pointer();
    int gx = pointer.x, gy = pointer.y;
    // The button state is polled as well, so a drag ends even if the release event went elsewhere.
    if (!pointer.primary_down) {
        drag_.active = false;
        SDL_CaptureMouse(SDL_FALSE);
        return;
    }
    int dx = gx - drag_.start_mouse_x, dy = gy - drag_.start_mouse_y;
    if (drag_.command.kind == ViewportCommand::Kind::BeginMove) {
        SDL_SetWindowPosition(window_, drag_.start_x + dx, drag_.start_y + dy);
        return;
    }
    int min_w = int(std::lround(options_.min_inner_size.x * ppp_)), min_h = int(std::lround(options_.min_inner_size.y * ppp_));
    int x = drag_.start_x, y = drag_.start_y, w = drag_.start_w, h = drag_.start_h;
    ResizeEdge edge = drag_.command.edge;
    bool west = edge == ResizeEdge::West || edge == ResizeEdge::NorthWest || edge == ResizeEdge::SouthWest;
    bool east = edge == ResizeEdge::East || edge == ResizeEdge::NorthEast || edge == ResizeEdge::SouthEast;
    bool north = edge == ResizeEdge::North || edge == ResizeEdge::NorthWest || edge == ResizeEdge::NorthEast;
    bool south = edge == ResizeEdge::South || edge == ResizeEdge::SouthWest || edge == ResizeEdge::SouthEast;
    // The minimum holds: a west or north edge stops where the window would get too small.
    if (east) w = std::max(min_w, drag_.start_w + dx);
    if (south) h = std::max(min_h, drag_.start_h + dy);
    // Dragging right shrinks a west resize, and x is worked back from the clamped width so the
    // right edge stays put. From x 100 and width 400 with a minimum of 300, dx 150 gives width 300
    // and x 200: the right edge is still at 500.
    if (west) {
        w = std::max(min_w, drag_.start_w - dx);
        x = drag_.start_x + drag_.start_w - w;
    }
    if (north) {
        h = std::max(min_h, drag_.start_h - dy);
        y = drag_.start_y + drag_.start_h - h;
    }
    SDL_SetWindowPosition(window_, x, y);
    SDL_SetWindowSize(window_, w, h);
    need_frame_ = true;
}

void Shell::run_command(const ViewportCommand& command) {
    using K = ViewportCommand::Kind;
    switch (command.kind) {
        case K::Minimize: SDL_MinimizeWindow(window_); break;
        case K::Maximize: SDL_MaximizeWindow(window_); break;
        case K::Restore: SDL_RestoreWindow(window_); break;
        case K::Focus: SDL_RaiseWindow(window_); break;
        // quit_ ends the loop without another frame; the current one still finishes, since
        // run_frame reaches this midway.
        case K::Close: close_requested_ = quit_ = true; break;
        case K::BeginMove:
        case K::BeginResize: {
            GlobalPointer pointer = global_pointer();
            int gx = pointer.x, gy = pointer.y;
            if (window_manager_moves_windows(window_) && begin_window_manager_drag(window_, gx, gy, ewmh_direction(command))) {
                // The window manager takes the release: the toolkit gets one of ours instead.
                inject_release_ = true;
                need_frame_ = true;
                break;
            }
            drag_ = ManualDrag{true, command, gx, gy};
            SDL_GetWindowPosition(window_, &drag_.start_x, &drag_.start_y);
            SDL_GetWindowSize(window_, &drag_.start_w, &drag_.start_h);
            // Capture keeps mouse events coming while the pointer is outside the window; both
            // places that end a manual drag release it.
            SDL_CaptureMouse(SDL_TRUE);
            break;
        }
    }
}

void Shell::set_cursor(CursorIcon icon) {
    if (icon == cursor_) return;
    cursor_ = icon;
    auto system = system_cursor_of(icon);
    SDL_ShowCursor(system ? SDL_ENABLE : SDL_DISABLE);
    if (!system) return;
    // Cursors are made on first use and kept until the destructor frees them. A failed creation
    // leaves null, so the next change to this icon tries again.
    SDL_Cursor*& c = cursors_[*system];
    if (!c) c = SDL_CreateSystemCursor(*system);
    if (c) SDL_SetCursor(c);
}

void Shell::apply_platform(const PlatformOutput& platform) {
    set_cursor(platform.cursor);
    if (platform.copied_text) SDL_SetClipboardText(platform.copied_text->c_str());
    // A rectangle means a text field wants keys. Text input is started or stopped only when that
    // changes, while the rectangle is passed on with each such frame so the input method's window
    // can follow the caret.
    if (platform.ime_rect) {
        if (!text_input_) SDL_StartTextInput();
        text_input_ = true;
        const Rect& r = *platform.ime_rect;
        SDL_Rect rect{int(r.min.x * ppp_), int(r.min.y * ppp_), int(r.width() * ppp_), int(r.height() * ppp_)};
        SDL_SetTextInputRect(&rect);
    } else if (text_input_) {
        SDL_StopTextInput();
        text_input_ = false;
    }
    for (const ViewportCommand& c : platform.viewport_commands) run_command(c);
}

// One GL context serves the main and child windows, so it is bound to the target window first. The
// size comes from the drawable, in real pixels, which need not equal the window size. There is no
// swap here, which lets run_frame read the pixels back before presenting.
void Shell::paint(SDL_Window* window, const FrameOutput& out, bool main) {
    SDL_GL_MakeCurrent(window, gl_);
    int fb_w = 0, fb_h = 0;
    SDL_GL_GetDrawableSize(window, &fb_w, &fb_h);
    gl_viewport_(0, 0, fb_w, fb_h);
    auto c = main && app_ ? app_->clear_color(ctx_->style()->visuals) : App::default_clear_color(ctx_->style()->visuals);
    gl_clear_color_(c[0], c[1], c[2], c[3]);
    gl_clear_(0x00004000);  // GL_COLOR_BUFFER_BIT
    renderer_->paint(out, fb_w, fb_h, false);
}

void Shell::run_frame() {
    // Cleared first, so a request made during the frame, such as the one for the injected release,
    // survives to the next round.
    need_frame_ = false;
    RawInput raw = std::move(pending_);
    pending_ = {};
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowPosition(window_, &x, &y);
    Uint32 flags = SDL_GetWindowFlags(window_);
    raw.time = now();
    raw.screen_rect = {{0.0f, 0.0f}, {float(w) / ppp_, float(h) / ppp_}};
    raw.modifiers = modifiers_of(Uint16(SDL_GetModState()));
    raw.viewport.pixels_per_point = ppp_;
    raw.viewport.inner_rect = Rect::from_min_size({float(x) / ppp_, float(y) / ppp_}, raw.screen_rect.size());
    // A window still hidden cannot have focus, so the first frame is told it has it.
    raw.viewport.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0 || !shown_;
    raw.viewport.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    raw.viewport.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0)
        raw.viewport.monitor_size = Vec2{float(mode.w) / ppp_, float(mode.h) / ppp_};
    raw.viewport.close_requested = close_requested_;
    // Queued last, at the pointer's present place in the window; without it the toolkit would
    // think the button is still held.
    if (inject_release_) {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        raw.events.push_back(PointerButtonEvent{{float(mx) / ppp_, float(my) / ppp_}, PointerButton::Primary, false,
                                                raw.modifiers});
        inject_release_ = false;
    }
    app_->raw_input_hook(*ctx_, raw);

    Frame frame;
    frame.ppp_ = ppp_;
    frame.frame_nr_ = frames_++;
    FrameOutput out;
    // Children are run through run_immediate during the pass, so begin_frame has to come before it
    // and end_frame after it.
    children_->begin_frame();
    {
        ContextScope scope(*ctx_);
        Ui& root = ctx_->begin_pass(raw);
        app_->logic(*ctx_, frame);
        app_->ui(root, frame);
        out = ctx_->end_pass();
    }
    apply_platform(out.platform);
    paint(window_, out, true);
    // Read back before the swap, since the back buffer's contents are undefined afterwards.
    if (frame.screenshot_) {
        int fb_w = 0, fb_h = 0;
        SDL_GL_GetDrawableSize(window_, &fb_w, &fb_h);
        frame.screenshot_(renderer_->read_pixels_png(fb_w, fb_h));
    }
    SDL_GL_SwapWindow(window_);
    if (frame.presented_) frame.presented_();
    if (!shown_) {
        SDL_ShowWindow(window_);
        shown_ = true;
    }
    // Child windows after the main one, each with its own frame of this pass.
    double child_after = children_->end_frame([this](SDL_Window* w, const FrameOutput& o) { paint(w, o, false); });
    // Painting children binds the context to their windows; this binds it back to the main one.
    SDL_GL_MakeCurrent(window_, gl_);
    // The earlier of the two wishes wins: 0.5 s from the main window and 0.2 s from a child puts
    // the deadline 0.2 s ahead.
    double after = std::min(out.repaint_after, child_after);
    deadline_ = std::isfinite(after) ? now() + after : std::numeric_limits<double>::infinity();
    // A window close nobody vetoed ends the loop; so does the app.
    if (frame.closing() || close_requested_) quit_ = true;
}

std::expected<void, ShellError> run_native(std::string_view app_name, const WindowOptions& options, AppCreator creator) {
    Shell shell(options);
    if (auto ok = shell.open(app_name); !ok) return ok;
    return shell.run(creator);
}

}  // namespace gui::sdl
