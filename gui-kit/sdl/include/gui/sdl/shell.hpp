// The native application shell of the standalone program: one borderless SDL2 window with an
// OpenGL 3.3 context, moved and resized by our own chrome, that sleeps until input arrives or a
// repaint falls due. It drives an App through eight slots, keeps the toolkit's UI memory in
// the user's configuration folder (ui_memory_file.hpp), and shows immediate child viewports as second windows
// sharing the GL context.
//
//   gui::sdl::WindowOptions options;
//   options.title = "Tessaly";
//   options.app_id = "com.morveksoftware.tessaly";
//   auto ok = gui::sdl::run_native("Tessaly", options, [](gui::sdl::CreationContext& cc) {
//       return std::expected<std::unique_ptr<gui::sdl::App>, std::string>(std::make_unique<MyApp>(cc));
//   });
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/context.hpp"
#include "gui/geometry.hpp"
#include "gui/ui.hpp"
#include "support/error.hpp"

namespace gui::sdl {

// An image with straight (unmultiplied) alpha, rows top first: the window icon, the one image
// that is not premultiplied.
struct RgbaImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels;  // width × height × 4
    bool operator==(const RgbaImage&) const = default;
};

enum class RendererChoice : std::uint8_t { OpenGl };

struct WindowOptions {
    std::string title{};
    std::string app_id{};
    std::optional<RgbaImage> icon{};  // none: the window has no icon
    Vec2 inner_size{1080.0f, 694.0f};      // points
    Vec2 min_inner_size{800.0f, 574.0f};   // points
    RendererChoice renderer = RendererChoice::OpenGl;
};

// A PNG written after the frame was painted, before it was shown.
using ScreenshotSink = std::function<void(std::vector<std::uint8_t> png)>;

// What the app may ask of the shell during a frame.
class Frame {
public:
    // Ends the loop after this frame.
    void close() { close_ = true; }
    bool closing() const { return close_; }
    void request_screenshot(ScreenshotSink sink) { screenshot_ = std::move(sink); }
    // Called once the frame has been handed to the display (after the buffer swap).
    void on_presented(std::function<void()> callback) { presented_ = std::move(callback); }
    float pixels_per_point() const { return ppp_; }
    std::uint64_t frame_nr() const { return frame_nr_; }

private:
    friend class Shell;
    bool close_ = false;
    ScreenshotSink screenshot_;
    std::function<void()> presented_;
    float ppp_ = 1.0f;
    std::uint64_t frame_nr_ = 0;
};

// Texts the app keeps between runs, persisted with the UI memory.
class Storage {
public:
    explicit Storage(Memory& memory) : memory_(&memory) {}
    std::optional<std::string> get_string(std::string_view key) const;
    void set_string(std::string_view key, std::string value);

private:
    Memory* memory_;
};

// The application interface, in slot order.
class App {
public:
    virtual ~App() = default;
    virtual void logic(Context& ctx, Frame& frame) { (void)ctx, (void)frame; }          // 1
    virtual void ui(Ui& root, Frame& frame) = 0;                                          // 2
    virtual void save(Storage& storage) { (void)storage; }                                // 3
    virtual void on_exit() {}                                                             // 4
    virtual double auto_save_interval() const { return 30.0; }                            // 5, seconds
    virtual std::array<float, 4> clear_color(const Visuals& visuals) const;               // 6, premultiplied
    virtual bool persist_ui_memory() const { return true; }                               // 7
    virtual void raw_input_hook(Context& ctx, RawInput& input) { (void)ctx, (void)input; }  // 8

    // The theme's panel fill, as the clear colour of windows without an app's choice.
    static std::array<float, 4> default_clear_color(const Visuals& visuals);
};

struct CreationContext {
    Context& ctx;
    float pixels_per_point = 1.0f;
    // The main window's X11 id, for dialogs of other processes to open modal over it (zenity's
    // --attach); 0 when the window is not an X11 one.
    std::uint64_t x11_window = 0;
};

using AppCreator = std::function<std::expected<std::unique_ptr<App>, std::string>(CreationContext&)>;

enum class ShellErrorKind : std::uint8_t { VideoInit, Window, GlContext, Renderer, AppCreation };

struct ShellError {
    ShellErrorKind kind = ShellErrorKind::VideoInit;
    std::string message;
    bool operator==(const ShellError&) const = default;
};

// Whether SDL's video driver of that name shows windows on a screen (x11, wayland); the
// offscreen and dummy drivers do not, and the shell refuses them with its "video init failed".
bool is_window_system_driver(std::string_view driver);

// Runs the window until it is closed; the app is dropped before the window goes.
std::expected<void, ShellError> run_native(std::string_view app_name, const WindowOptions& options,
                                           AppCreator creator);

// Pixels per point: TESSALY_UI_SCALE when it is a number in 0.5..4, else Xft.dpi / 96 (in the
// same range), else 1.
float resolve_pixels_per_point(std::optional<std::string_view> ui_scale, std::optional<std::string_view> xft_dpi);

}  // namespace gui::sdl
