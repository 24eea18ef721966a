// The kit gallery: a standalone program that shows the toolkit's widgets, popups and window
// chrome in the real shell, for eyes, screenshots and the window tests. Kit issues add pages.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "gui/sdl/shell.hpp"
#include "kit_gallery/options.hpp"
#include "kit_gallery/script.hpp"

namespace kit_gallery {

// One line per frame and per event of note, with the steady clock in microseconds, so a test
// can count frames and measure latencies: "frame <us> primary=<0|1> maximized=<0|1>".
class FrameLog {
public:
    explicit FrameLog(const std::optional<std::string>& path);
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;
    void line(std::string_view kind, std::string_view detail = {});
    bool on() const { return file_ != nullptr; }

private:
    std::mutex lock_;
    std::FILE* file_ = nullptr;
};

struct GalleryState;

class GalleryApp : public gui::sdl::App {
public:
    GalleryApp(GalleryOptions options, gui::sdl::CreationContext& cc, std::optional<Script> script);
    ~GalleryApp() override;

    void logic(gui::Context& ctx, gui::sdl::Frame& frame) override;
    void ui(gui::Ui& root, gui::sdl::Frame& frame) override;
    void raw_input_hook(gui::Context& ctx, gui::RawInput& input) override;

private:
    void log_menus_view(gui::Context& ctx);

    GalleryOptions options_;
    std::optional<Script> script_;
    int frames_after_script_ = 0;
    FrameLog log_;
    std::unique_ptr<GalleryState> state_;
    std::jthread worker_;
};

// The program: parses the arguments, runs the window; returns the exit code.
int gallery_main(std::span<const std::string_view> args);

}  // namespace kit_gallery
