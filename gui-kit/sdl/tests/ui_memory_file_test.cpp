// The UI memory file against what a broken or hostile settings folder holds: a FIFO put in place
// at the last moment, an over-long file, a flood of window entries, and no home folder at all.
#include "gui/sdl/ui_memory_file.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using gui::sdl::UiMemoryFile;

const gui::Id kLanguage = gui::Id::from("dravo.language.selection");

class UiMemoryFileLoad : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(path_.parent_path()); }

    // The settings text a run that chose a language leaves behind.
    static std::string saved_text() {
        gui::Context ctx;
        ctx.memory().insert_persisted(kLanguage, std::string("de"));
        return ctx.save_settings();
    }
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    support::testing::TempFolder folder_{"tessaly-ui-memory"};
    const fs::path& dir_ = folder_.path();
    fs::path path_ = dir_ / "tessaly" / "ui-memory.ini";
};

// The old reader checked for a regular file and then opened with a blocking open: a FIFO swapped
// in between hung the program before its first window.
TEST_F(UiMemoryFileLoad, AFifoSwappedInBeforeTheOpenIsRefusedWithoutWaiting) {
    write(saved_text());
    UiMemoryFile file(path_);
    file.set_before_open_for_testing([&] {
        fs::remove(path_);
        ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    });
    gui::Context ctx;
    auto loading = std::async(std::launch::async, [&] { file.load(ctx); });
    if (loading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Give the blocked open its writer so the test ends instead of hanging.
        const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        loading.wait();
        FAIL() << "load waited for a writer on the FIFO";
    }
    EXPECT_EQ(ctx.memory().size(), 0u);
    ctx.memory().insert_persisted(kLanguage, std::string("fr"));
    ASSERT_EQ(file.save_if_changed(ctx), true);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the save puts a regular file in the FIFO's place";
    EXPECT_NE(read().find("fr"), std::string::npos);
}

TEST_F(UiMemoryFileLoad, AFileBeyondOneMebibyteIsIgnoredAndRewritten) {
    const std::string settings = saved_text();
    // Comment lines, which the loader skips, pad the file to the size under test.
    const auto padded = [&](std::size_t size) {
        std::string padding(size - settings.size(), 'x');
        padding.front() = ';';
        padding.back() = '\n';
        return padding + settings;
    };
    {
        write(padded(gui::sdl::kMaxUiMemoryBytes));
        gui::Context ctx;
        UiMemoryFile file(path_);
        file.load(ctx);
        EXPECT_EQ(ctx.memory().get_persisted<std::string>(kLanguage), "de") << "exactly 1 MiB is read";
    }
    write(padded(gui::sdl::kMaxUiMemoryBytes + 1));
    gui::Context ctx;
    UiMemoryFile file(path_);
    testing::internal::CaptureStderr();
    file.load(ctx);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx.memory().size(), 0u);
    EXPECT_EQ(said, fmt::format("UI memory file is larger than 1 MiB, ignored and rewritten: {}\n", path_.string()));
    ASSERT_EQ(file.save_if_changed(ctx), true) << "even unchanged settings replace the ignored file";
    EXPECT_LT(fs::file_size(path_), 4096u);
}

std::string window_section(int n) { return fmt::format("[Window][W{}]\nPos=60,{}\nSize=400,300\n", n, n); }

TEST(UiMemoryWindows, OnlyTheFirstWindowEntriesReachTheLoader) {
    std::string text = "[DravoMemory][Data]\nsome=line\n";
    for (int n = 0; n < 300; ++n) {
        text += window_section(n);
        // Other sections between the windows stay whatever their place.
        if (n == 270) text += "[Docking][Data]\n";
    }
    const std::string kept = gui::sdl::keep_first_window_entries(text);
    std::string expected = "[DravoMemory][Data]\nsome=line\n";
    for (int n = 0; n < 256; ++n) expected += window_section(n);
    expected += "[Docking][Data]\n";
    EXPECT_EQ(kept, expected);

    // The loader ends a line at a carriage return as well: windows packed into one "line" count.
    std::string packed;
    for (int n = 0; n < 258; ++n) packed += fmt::format("[Window][P{}]\rCollapsed=1\r", n);
    const std::string kept_packed = gui::sdl::keep_first_window_entries(packed);
    EXPECT_NE(kept_packed.find("[Window][P255]\r"), std::string::npos);
    EXPECT_EQ(kept_packed.find("[Window][P256]"), std::string::npos);
    EXPECT_EQ(gui::sdl::keep_first_window_entries("no header\n[Window][A]"), "no header\n[Window][A]");

    // The loader reads the type up to a NUL, and a bracketed line without "][" opens no section.
    std::string tricky;
    for (int n = 0; n < 256; ++n) tricky += fmt::format("[Window][T{}]\n", n);
    const std::string first = tricky;
    tricky += std::string("[Window\0junk][Over]\n", 20) + "[odd]\nPos=1,1\n[Table][0x1]\nColumn 0\n";
    EXPECT_EQ(gui::sdl::keep_first_window_entries(tricky), first + "[Table][0x1]\nColumn 0\n");
}

TEST_F(UiMemoryFileLoad, AFloodOfWindowEntriesIsCutToTheFirstOnesOnLoad) {
    std::string text;
    for (int n = 0; n < 1000; ++n) text += window_section(n);
    write(text);
    gui::Context ctx;
    UiMemoryFile file(path_);
    file.load(ctx);
    const std::string saved = ctx.save_settings();
    EXPECT_NE(saved.find("[Window][W255]"), std::string::npos);
    EXPECT_EQ(saved.find("[Window][W256]"), std::string::npos);
}

TEST(UiMemoryPath, FollowsXdgThenHomeThenTheAccountAndElseNothing) {
    struct Case {
        std::optional<std::string_view> xdg, home, account;
        std::optional<fs::path> path;
    } cases[] = {
        {"/cfg", "/home/u", "/home/a", "/cfg/tessaly/ui-memory.ini"},
        {std::nullopt, "/home/u", "/home/a", "/home/u/.config/tessaly/ui-memory.ini"},
        {"relative/cfg", "/home/u", std::nullopt, "/home/u/.config/tessaly/ui-memory.ini"},
        {std::nullopt, std::nullopt, "/home/a", "/home/a/.config/tessaly/ui-memory.ini"},
        {"", "", "/home/a", "/home/a/.config/tessaly/ui-memory.ini"},
        {std::nullopt, "relative", "/home/a", "/home/a/.config/tessaly/ui-memory.ini"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"cfg", "", "", std::nullopt},
        {std::nullopt, std::nullopt, "relative", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.xdg.value_or("-"), c.home.value_or("-"), c.account.value_or("-")));
        EXPECT_EQ(gui::sdl::ui_memory_path(c.xdg, c.home, c.account), c.path);
    }
}

TEST(UiMemoryPath, WithoutHomeVariablesTheAccountsHomeIsUsed) {
    support::testing::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr), home("HOME", nullptr);
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(gui::sdl::default_ui_memory_path(), fs::path(account->pw_dir) / ".config/tessaly/ui-memory.ini");
    ::setenv("HOME", "/elsewhere", 1);
    EXPECT_EQ(gui::sdl::default_ui_memory_path(), fs::path("/elsewhere/.config/tessaly/ui-memory.ini"));
}

// Without any home the memory lasts for the run: nothing appears in the current folder.
TEST_F(UiMemoryFileLoad, WithoutAPathNothingIsReadOrWritten) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    gui::Context ctx;
    UiMemoryFile file(std::nullopt);
    file.load(ctx);
    ctx.memory().insert_persisted(kLanguage, std::string("de"));
    const auto saved = file.save_if_changed(ctx);
    fs::current_path(before);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, false);
    EXPECT_FALSE(fs::exists(dir_ / ".config"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only tessaly/";
}

}  // namespace
