// The shell's pieces that need no display: scale, settings path and file, event translation, the
// EWMH directions, and a video driver without OpenGL failing cleanly.
#include "gui/sdl/shell.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "gui/sdl/input.hpp"
#include "gui/sdl/ui_memory_file.hpp"

namespace {

// A usable scale wins over the DPI, which counts as a multiple of 96: 192 gives 2.0 and 144 gives
// 1.5. The rows with "abc", "9", "0.1" and "2x" hold scales that must not be taken as they stand;
// "abc" beside 144 shows the DPI stepping in, and "2x" shows that a number with trailing text is
// not read as 2.
TEST(Shell, PixelsPerPointComeFromTheScaleVariableThenXftDpi) {
    struct Case {
        std::optional<std::string_view> scale, dpi;
        float ppp;
    } cases[] = {
        {"2", "96", 2.0f},     {"1.5", std::nullopt, 1.5f}, {std::nullopt, "192", 2.0f},
        {"abc", "144", 1.5f},  {"9", "96", 1.0f},           {"0.1", std::nullopt, 1.0f},
        {std::nullopt, std::nullopt, 1.0f}, {"", "nan", 1.0f}, {"2x", "96", 1.0f},
    };
    for (const Case& c : cases) {
        // Names the failing row in the output, with "-" for an absent value.
        SCOPED_TRACE(testing::Message() << c.scale.value_or("-") << " " << c.dpi.value_or("-"));
        EXPECT_FLOAT_EQ(gui::sdl::resolve_pixels_per_point(c.scale, c.dpi), c.ppp);
    }
}

TEST(Shell, UiMemoryLivesUnderTheXdgConfigFolder) {
    EXPECT_EQ(gui::sdl::ui_memory_path("/cfg", "/home/u"), "/cfg/tessaly/ui-memory.ini");
    EXPECT_EQ(gui::sdl::ui_memory_path(std::nullopt, "/home/u"), "/home/u/.config/tessaly/ui-memory.ini");
    EXPECT_EQ(gui::sdl::ui_memory_path("relative/cfg", "/home/u"), "/home/u/.config/tessaly/ui-memory.ini")
        << "a relative XDG_CONFIG_HOME is ignored";
}

// Gives each test a folder named after the test, so they don't see one another's files. SetUp only
// clears the folder and leaves the parent of path_ uncreated, so a test that saves without making
// it also checks that saving creates it.
class UiMemoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tessaly-ui-memory-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short never reached TearDown, and its folder may still be there under
        // the same name.
        std::filesystem::remove_all(dir_);
        path_ = dir_ / "tessaly" / "ui-memory.ini";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // A file that can't be opened reads as an empty string, so a check that some text is absent
    // would pass on a missing file too.
    std::string read() {
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path dir_, path_;
};

// The inner block ends the first context and file object, so the second pair can know the value
// only from disk.
TEST_F(UiMemoryFileTest, SavesOnlyWhenChangedAndReadsBack) {
    gui::Id key = gui::Id::from("dravo.language.selection");
    {
        gui::Context ctx;
        gui::sdl::UiMemoryFile file(path_);
        file.load(ctx);
        ctx.memory().insert_persisted(key, std::string("de"));
        // Comparing with true, not just testing the result, tells "written" apart from both
        // "nothing to write" and an error.
        EXPECT_EQ(file.save_if_changed(ctx), true);
        EXPECT_EQ(file.save_if_changed(ctx), false) << "unchanged: nothing written";
    }
    gui::Context again;
    gui::sdl::UiMemoryFile file(path_);
    file.load(again);
    EXPECT_EQ(again.memory().get_persisted<std::string>(key), "de");
    for (const auto& e : std::filesystem::directory_iterator(path_.parent_path()))
        EXPECT_EQ(e.path().filename(), "ui-memory.ini") << "no temporary left behind";
}

TEST_F(UiMemoryFileTest, AnUnreadableFileIsIgnoredAndRewritten) {
    std::filesystem::create_directories(path_.parent_path());
    {
        std::ofstream out(path_, std::ios::binary);
        // The text mixes control bytes, a section header followed by a line that is no entry, and
        // bytes that are not valid UTF-8; none of it may leave an entry in memory.
        out << "\x01\x02garbage\n[DravoMemory][Data]\nid=zz not-a-line\n\xff\xfe";
    }
    gui::Context ctx;
    gui::sdl::UiMemoryFile file(path_);
    file.load(ctx);
    EXPECT_EQ(ctx.memory().size(), 0u);
    ctx.memory().insert_persisted(gui::Id::from("k"), std::int32_t{7});
    ASSERT_EQ(file.save_if_changed(ctx), true);
    // The two searches together show the old content was replaced, not appended to, and that an
    // int32 is saved with its type in front of the value.
    EXPECT_EQ(read().find("garbage"), std::string::npos);
    EXPECT_NE(read().find("i32 7"), std::string::npos);
}

TEST(ShellInput, SdlEventsBecomeToolkitEventsInPoints) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 200;
    e.motion.y = 100;
    // At two pixels per point the pixel position 200, 100 becomes 100, 50 in points.
    EXPECT_EQ(gui::sdl::translate_event(e, 2.0f), gui::Event(gui::PointerMoved{{100, 50}}));
    // SDL_Event is a union, so it is cleared between cases; otherwise bytes of the previous event
    // would show through in fields the next case does not set.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 10;
    e.button.y = 20;
    auto b = gui::sdl::translate_event(e, 1.0f);
    ASSERT_TRUE(b);
    EXPECT_EQ(std::get<gui::PointerButtonEvent>(*b).button, gui::PointerButton::Secondary);
    EXPECT_TRUE(std::get<gui::PointerButtonEvent>(*b).pressed);
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_z;
    // Only the left-hand modifier keys are set: either side alone has to count as ctrl or shift.
    e.key.keysym.mod = KMOD_LCTRL | KMOD_LSHIFT;
    EXPECT_EQ(gui::sdl::translate_event(e, 1.0f),
              gui::Event(gui::KeyEvent{gui::Key::Z, true, false, gui::Modifiers{false, true, true}}));
    e = {};
    e.type = SDL_TEXTEDITING;
    std::snprintf(e.edit.text, sizeof e.edit.text, "%s", "ni");
    EXPECT_EQ(gui::sdl::translate_event(e, 1.0f), gui::Event(gui::ImePreedit{"ni"}));
    EXPECT_EQ(gui::sdl::key_of(SDLK_F24), gui::Key::F24);
    EXPECT_EQ(gui::sdl::key_of(SDLK_KP_ENTER), gui::Key::Enter);
    // SDL 2 has no grabbing cursor among its system cursors, so the hand stands in. None maps to
    // no cursor at all, not to the arrow.
    EXPECT_EQ(gui::sdl::system_cursor_of(gui::CursorIcon::Grabbing), SDL_SYSTEM_CURSOR_HAND);
    EXPECT_EQ(gui::sdl::system_cursor_of(gui::CursorIcon::None), std::nullopt);
}

TEST(Shell, OnlyAWindowSystemDriverOpensAWindow) {
    // SDL's fallbacks without a display show nothing anyone could reach: refused before any
    // window is made or the creator is called.
    for (const char* driver : {"dummy", "offscreen"}) {
        SCOPED_TRACE(driver);
        EXPECT_FALSE(gui::sdl::is_window_system_driver(driver));
        // SDL picks its video driver from this variable, which makes run_native meet the named
        // fallback whatever display the machine has.
        setenv("SDL_VIDEODRIVER", driver, 1);
        bool created = false;
        auto r = gui::sdl::run_native("Tessaly", {}, [&](gui::sdl::CreationContext&) {
            created = true;
            // The creator returns an error as well as setting the flag, so even if it were wrongly
            // called no app would start.
            return std::expected<std::unique_ptr<gui::sdl::App>, std::string>(std::unexpected("unused"));
        });
        // Unset before the first ASSERT, which returns from the test on failure and would leave
        // the driver set for the tests after it.
        unsetenv("SDL_VIDEODRIVER");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, gui::sdl::ShellErrorKind::VideoInit);
        EXPECT_TRUE(r.error().message.starts_with("video init failed")) << r.error().message;
        EXPECT_FALSE(created);
    }
    // These checks pass just a driver name, so they hold on a machine without a display.
    EXPECT_TRUE(gui::sdl::is_window_system_driver("x11"));
    EXPECT_TRUE(gui::sdl::is_window_system_driver("wayland"));
    EXPECT_FALSE(gui::sdl::is_window_system_driver(""));
}

}  // namespace
