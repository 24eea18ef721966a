/*
 * Runs the gallery window from command line to exit code. gallery_main parses the options and the
 * optional script, then hands both to a GalleryApp inside the native shell. Scripted events enter
 * through raw_input_hook, and ui draws the window chrome first and the chosen page in the space
 * left. What must outlast a frame sits in GalleryState, which the drawing functions change
 * directly. Events of note go to the FrameLog, shared by the interface thread and the optional
 * worker thread.
 */
#include "kit_gallery/gallery.hpp"

#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "dravo/fonts/fonts.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/shell/window_edges.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/containers.hpp"
#include "player_kit/text/app_catalogue.hpp"
#include "gui/popup.hpp"
#include "gui/single_line_edit.hpp"
#include "gui/viewport.hpp"
#include "support/output_file.hpp"
#include "kit_gallery/pages.hpp"
#include "widgets.hpp"

namespace kit_gallery {
namespace {

using gui::Id;

constexpr const char* kTitle = "Tessaly";
constexpr const char* kAppId = "com.morveksoftware.tessaly";
constexpr float kDragBand = 44.0f;

// The steady clock's epoch is unspecified, so only differences between two stamps mean anything;
// wall clock changes do not disturb them.
std::int64_t steady_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The gallery's icon: a ring in the accent colour with straight alpha, drawn here so the gallery
// needs no image file.
gui::sdl::RgbaImage gallery_icon() {
    constexpr std::size_t kSize = 32;
    gui::sdl::RgbaImage icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
    for (std::size_t y = 0; y < kSize; ++y)
        for (std::size_t x = 0; x < kSize; ++x) {
            // Distances run from pixel centres to (16, 16), which keeps the ring symmetric. In row
            // 15, x = 1 gives about 14.5 and is opaque, x = 0 gives about 15.5 and is clear, so
            // the ring covers x = 1 to 6 and 25 to 30 there.
            float dx = float(x) + 0.5f - 16.0f, dy = float(y) + 0.5f - 16.0f;
            float d = std::sqrt(dx * dx + dy * dy);
            std::uint8_t* p = &icon.pixels[(y * kSize + x) * 4];
            p[0] = 0xFD, p[1] = 0xA9, p[2] = 0x4A;
            p[3] = d >= 9.0f && d <= 15.0f ? 255 : 0;
        }
    return icon;
}

}  // namespace

// What the pages remember between frames. hovered_control and menus_view hold the last values
// seen, so that only changes are logged. child_clicks is not reset when the child window closes:
// reopened after three clicks, it still says "Clicked 3 times".
struct GalleryState {
    bool check = true;
    std::string search;
    std::string secret = "hunter2";
    std::string last_action = "nothing yet";
    bool child_open = false;
    int child_clicks = 0;
    gui::Response band;
    std::string hovered_control;
    MenusPageView menus_view;
};

// Truncates an existing file. With no path, or when the file cannot be opened, file_ stays null
// and line() does nothing.
FrameLog::FrameLog(const std::optional<std::string>& path) {
    if (path) file_ = std::fopen(path->c_str(), "w");
}

FrameLog::~FrameLog() {
    if (file_) std::fclose(file_);
}

// Writes kind, time and detail, as in "native-drag 1500000 2"; an empty detail also drops its
// space. The lock keeps the worker's "request" line from mixing with the interface thread's. The
// flush after each line lets a reader follow the log while the window runs.
void FrameLog::line(std::string_view kind, std::string_view detail) {
    if (!file_) return;
    std::lock_guard lock(lock_);
    fmt::print(file_, "{} {}{}{}\n", kind, steady_us(), detail.empty() ? "" : " ", detail);
    std::fflush(file_);
}

namespace {

void draw_chrome(gui::Ui& ui, GalleryState& st, FrameLog& log) {
    gui::Context& ctx = ui.ctx();
    const gui::Style& style = *ui.style();
    gui::Rect band = gui::show_panel(ui, {.id = Id::from("gallery-titlebar"), .side = gui::PanelSide::Top, .size = kDragBand,
                                          .inner_margin = {14, 12, 9, 9}, .fill = style.visuals.panel_fill},
                                     [&](gui::Ui& bar) {
                                         bar.set_direction(gui::Direction::LeftToRight);
                                         label(bar, kTitle, gui::TextStyle::Heading);
                                     });
    const gui::ViewportInfo& vp = gui::viewport_info(ctx);
    st.band = gui::interact(ui, band, Id::from("gallery-drag-band"), gui::Sense::click_and_drag());
    const gui::PointerState& p = ctx.interaction().pointer();
    gui::Rect screen{{0, 0}, ctx.input().screen_size};
    bool resizable = !vp.maximized && !vp.fullscreen;
    // Looks up where the press began, not where the pointer is now, so a drag that started on an
    // edge resizes and does not also move the window. A maximised or fullscreen window has no
    // active edges, so there any drag of the band counts as a move.
    std::optional<dravo::EdgeHit> press_edge =
        p.press_origin && resizable ? dravo::window_edge_at(screen, *p.press_origin) : std::nullopt;
    if (st.band.double_clicked_by(gui::PointerButton::Primary)) {
        gui::send_viewport_command(ctx, {vp.maximized ? gui::ViewportCommand::Kind::Restore : gui::ViewportCommand::Kind::Maximize});
        log.line("maximize", vp.maximized ? "restore" : "maximize");
    } else if (st.band.drag_started && !press_edge) {
        gui::send_viewport_command(ctx, *gui::native_drag_command(2));
        log.line("native-drag", "2");
    }
    // The edges: the cursor while hovering, a native resize on a press.
    if (resizable && p.latest) {
        if (auto hit = dravo::window_edge_at(screen, *p.latest)) {
            ctx.interaction().set_cursor(hit->cursor);
            if (p.button_pressed(gui::PointerButton::Primary)) {
                gui::send_viewport_command(ctx, *gui::native_drag_command(hit->hit_test));
                log.line("native-drag", fmt::format("{}", hit->hit_test));
            }
        }
    }
}

// The action line is drawn after the controls that set it, so a click shows in the same frame.
void draw_widgets(gui::Ui& ui, GalleryState& st) {
    label(ui, "Widgets", gui::TextStyle::Heading);
    ui.add_space(6);
    gui::Ui row = ui.child(ui.allocate_space({ui.available_rect().width(), 34}));
    row.set_direction(gui::Direction::LeftToRight);
    if (button(row, Id::from("primary"), "Primary").clicked_primary()) st.last_action = "primary clicked";
    if (button(row, Id::from("secondary"), "Secondary").clicked_primary()) st.last_action = "secondary clicked";
    if (checkbox(row, Id::from("check"), "Checked", st.check).changed) st.last_action = "check toggled";
    ui.add_space(6);
    gui::SingleLineEditOptions search;
    search.hint = "Search…";
    search.char_limit = 24;
    search.desired_width = 280;
    gui::Response s = gui::single_line_edit(ui, Id::from("search"), st.search, search);
    if (s.lost_focus_with_enter) st.last_action = "search: " + st.search;
    gui::SingleLineEditOptions secret;
    secret.password = true;
    secret.desired_width = 280;
    gui::single_line_edit(ui, Id::from("secret"), st.secret, secret);
    label(ui, "Last action: " + st.last_action);
    ui.add_space(6);
    gui::scroll_area(ui, Id::from("rows"), {{400, 220}}, [&](gui::Ui& list) {
        for (int i = 0; i < 40; ++i) label(list, fmt::format("Row {} of the scroll area", i + 1));
    });
}

// The main menu closes only on clicks outside it, so New and Quit close it themselves and a click
// on Recent leaves it open for the submenu. The opener's toggle comes before popup_below, so the
// popup sees the new state in the same frame.
void draw_popups(gui::Ui& ui, GalleryState& st, FrameLog& log) {
    gui::Context& ctx = ui.ctx();
    label(ui, "Popups", gui::TextStyle::Heading);
    ui.add_space(6);
    Id menu = Id::from("gallery-menu"), recent = Id::from("gallery-recent");
    gui::Response opener = button(ui, Id::from("menu-button"), "Menu");
    if (opener.clicked_primary()) gui::toggle_popup(ctx, menu);
    gui::popup_below(ui, menu, opener.rect, {gui::PopupCloseBehavior::CloseOnClickOutside, 200.0f}, [&](gui::Ui& m) {
        if (menu_row(m, Id::from("new"), "New").clicked_primary()) {
            st.last_action = "new";
            gui::close_popup(ctx);
        }
        gui::Response rec = menu_row(m, Id::from("recent"), "Recent", true);
        gui::submenu_beside(m, menu, rec, recent, {gui::PopupCloseBehavior::CloseOnClick, 180.0f}, [&](gui::Ui& sub) {
            for (int i = 1; i <= 4; ++i)
                if (menu_row(sub, Id::from("recent-item").with(std::uint64_t(i)), fmt::format("take-{}.tsly", i)).clicked_primary()) {
                    st.last_action = fmt::format("opened take-{}", i);
                    gui::close_popup(ctx);
                }
        });
        if (menu_row(m, Id::from("quit"), "Quit").clicked_primary()) {
            st.last_action = "quit";
            gui::close_popup(ctx);
        }
    });
    ui.add_space(6);
    // A second click closes the child simply by no longer showing it: the early return below skips
    // the viewport, and no "child-closed" line is logged. That line is for a close reported by the
    // child window itself.
    if (button(ui, Id::from("open-window"), st.child_open ? "Close window" : "Open window", 160).clicked_primary())
        st.child_open = !st.child_open;
    label(ui, "Last action: " + st.last_action);
    if (!st.child_open) return;
    gui::ViewportBuilder child{Id::from("gallery-child"), "Gallery child", {320, 200}};
    bool closed = gui::show_viewport_immediate(ui, child, [&](gui::Ui& w) {
        gui::Ui body = w.child(w.max_rect().shrink(20));
        if (button(body, Id::from("child-button"), "Click me").clicked_primary()) {
            ++st.child_clicks;
            log.line("child-click", fmt::format("{}", st.child_clicks));
        }
        label(body, fmt::format("Clicked {} times", st.child_clicks));
    });
    if (closed) {
        st.child_open = false;
        log.line("child-closed");
    }
}

}  // namespace

// log_ reads options_.frame_log from the member, since the parameter has been moved from by then;
// options_ must stay declared before log_.
GalleryApp::GalleryApp(GalleryOptions options, gui::sdl::CreationContext& cc, std::optional<Script> script)
    : options_(std::move(options)), script_(std::move(script)), log_(options_.frame_log),
      state_(std::make_unique<GalleryState>()) {
    cc.ctx.set_theme(options_.dark ? gui::ThemePreference::Dark : gui::ThemePreference::Light);
    dravo::store_active_language(cc.ctx, dravo::parse_locale_tag(options_.lang));
    // The kit's pages start as the program does: the language, the kit's fonts, then the theme
    // preset. The toolkit's own pages keep the toolkit's fonts and look (and their window tests
    // the layout they script).
    if (options_.page == Page::Titlebar || options_.page == Page::Catalogue ||
        options_.page == Page::Icons || options_.page == Page::Controls ||
        options_.page == Page::Menus) {
        dravo::install_kit_fonts(cc.ctx);
        dravo::preload_glyphs(cc.ctx, dravo::catalogue_code_points(player_kit::app_catalogue_data()));
        dravo::install_studio_fonts(cc.ctx);
        dravo::apply_theme(options_.dark ? dravo::dark_theme() : dravo::light_theme(), cc.ctx, true);
    }
    if (options_.worker_repaint_after) {
        gui::RepaintHandle handle = cc.ctx.repaint_handle();
        double after = *options_.worker_repaint_after;
        // The wait is cut into 5 ms sleeps so that a stop request is noticed quickly. The thread
        // uses log_ through this, so worker_ must stay the last member: it is destroyed first, and
        // the jthread destructor requests a stop and joins while log_ still exists.
        worker_ = std::jthread([this, handle, after](std::stop_token stop) {
            auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(after);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (stop.stop_requested()) return;
            log_.line("request");
            handle.request();
        });
    }
}

// Defined here because the unique_ptr needs the complete GalleryState to delete it.
GalleryApp::~GalleryApp() = default;

// Takes one batch from the script per call and appends it after the real input, which is kept.
void GalleryApp::raw_input_hook(gui::Context&, gui::RawInput& input) {
    if (!script_) return;
    for (gui::Event& e : script_->next_frame()) input.events.push_back(std::move(e));
}

// Any change in the view logs every button rect again, as name, x, y, width and height cut to
// whole numbers, while the "menus" line appears only when the open menu changed. Call it after the
// page is drawn, so that it reports this frame.
void GalleryApp::log_menus_view(gui::Context& ctx) {
    if (!log_.on()) return;
    const MenusPageView view = menus_page_view(ctx);
    if (view == state_->menus_view) return;
    for (const auto& [name, r] : view.buttons)
        log_.line("menu-rect", fmt::format("{} {} {} {} {}", name, int(r.min.x), int(r.min.y), int(r.width()), int(r.height())));
    if (view.open != state_->menus_view.open) log_.line("menus", view.open);
    state_->menus_view = view;
}

void GalleryApp::logic(gui::Context& ctx, gui::sdl::Frame&) {
    const gui::PointerState& p = ctx.interaction().pointer();
    log_.line("frame", fmt::format("primary={} maximized={}", p.down[0] ? 1 : 0, ctx.input().viewport.maximized ? 1 : 0));
}

// The title bar or chrome and the status strip claim their space before the central panel takes
// the rest. The Titlebar page replaces draw_chrome, so only one of them handles dragging and the
// edges.
void GalleryApp::ui(gui::Ui& root, gui::sdl::Frame& frame) {
    gui::Context& ctx = root.ctx();
    const dravo::Language language = dravo::or_english(dravo::active_language(ctx));
    if (options_.page == Page::Titlebar) {
        if (draw_kit_title_bar(root, language, kTitle)) {
            log_.line("close");
            frame.close();
        }
        // The window tests read which control's tooltip the pointer calls up.
        const std::string hovered = hovered_window_control_label(ctx, language);
        // Leaving a control stores the empty label without logging it, so coming back to the same
        // control logs a new line.
        if (hovered != state_->hovered_control) {
            state_->hovered_control = hovered;
            if (!hovered.empty()) log_.line("hover", hovered);
        }
    } else {
        draw_chrome(root, *state_, log_);
    }
    if (options_.page == Page::Controls) draw_controls_status_strip(root);
    gui::central_panel(root, ctx.style()->visuals.window_fill, gui::Margin::same(16), [&](gui::Ui& body) {
        switch (options_.page) {
            case Page::Widgets: draw_widgets(body, *state_); break;
            case Page::Popups: draw_popups(body, *state_, log_); break;
            case Page::Chrome: label(body, "Drag the band to move, its edges to resize, double-click to maximise."); break;
            case Page::Titlebar: label(body, "The kit's title bar: its controls, its band and the window's edges."); break;
            case Page::Catalogue: draw_catalogue_page(body, language); break;
            case Page::Icons: draw_icons_page(body); break;
            case Page::Studio: draw_studio_page(body); break;
            case Page::Controls: draw_controls_page(body); break;
            case Page::Menus:
                if (const std::optional<std::string> chosen = draw_menus_page(body)) {
                    fmt::print("menu choice: {}\n", *chosen);
                    std::fflush(stdout);
                    log_.line("choice", *chosen);
                }
                log_menus_view(ctx);
                break;
        }
    });
    // A scripted run keeps frames coming until its steps are out, then settles and shoots.
    if (script_ && !script_->done()) ctx.request_repaint();
    if (options_.screenshot && (!script_ || script_->done())) {
        // The counter reads 0 and then 1, each asking for another frame, and at 2 the picture is
        // requested. Without a script that is the third call of ui.
        if (frames_after_script_++ < 2) {
            ctx.request_repaint();
        } else {
            std::string path = *options_.screenshot;
            // The path is captured by value, so the callback does not depend on this frame's
            // locals.
            frame.request_screenshot([path](std::vector<std::uint8_t> png) {
                if (auto ok = support::write_output_file(path, png, true); !ok)
                    fmt::print(stderr, "kit-gallery: {}\n", ok.error().message);
            });
            frame.close();
        }
    }
}

// Returns 2 for bad arguments or a bad script, 1 when the window cannot run and 0 otherwise.
int gallery_main(std::span<const std::string_view> args) {
    auto options = parse_gallery_args(args);
    if (!options) {
        fmt::print(stderr, "kit-gallery: {}\n", options.error().message);
        return 2;
    }
    std::optional<Script> script;
    if (options->script) {
        std::ifstream in(*options->script, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        // A file that cannot be opened has its fail bit set without end of file and is caught
        // here; an empty one passes and is left to parse_script.
        if (!in.good() && !in.eof()) {
            fmt::print(stderr, "kit-gallery: cannot read the script {}\n", *options->script);
            return 2;
        }
        auto parsed = parse_script(text);
        if (!parsed) {
            fmt::print(stderr, "kit-gallery: {}\n", parsed.error().message);
            return 2;
        }
        script = std::move(*parsed);
    }
    // A scale other than 1 overrides the variable, while the default 1 yields to one already set:
    // with TESSALY_UI_SCALE=2, ppp 1 leaves it at 2. It runs before the app starts its worker, as
    // setenv must not race with reads of the environment.
    if (options->ppp != 1.0f || !std::getenv("TESSALY_UI_SCALE"))
        setenv("TESSALY_UI_SCALE", options->ppp == 2.0f ? "2" : "1", 1);
    gui::sdl::WindowOptions window;
    window.title = kTitle;
    window.app_id = kAppId;
    window.icon = gallery_icon();
    GalleryOptions o = *options;
    auto ran = gui::sdl::run_native(kTitle, window, [&](gui::sdl::CreationContext& cc) {
        // The script is moved into the app, so this callback can hand it over only once.
        return std::expected<std::unique_ptr<gui::sdl::App>, std::string>(
            std::make_unique<GalleryApp>(o, cc, std::move(script)));
    });
    if (!ran) {
        fmt::print(stderr, "{} \u2014 {}\n", kTitle, ran.error().message);
        return 1;
    }
    return 0;
}

}  // namespace kit_gallery
