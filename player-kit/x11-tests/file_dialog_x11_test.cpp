// The real zenity dialogs in a virtual X server, answered the way a user would through xdotool:
// a typed name and Return gives that path, Escape dismisses.
#include <gtest/gtest.h>

#include <future>

#include "../tests/file_test_support.hpp"
#include "player_kit/file/zenity_dialogs.hpp"
#include "support/testing/reference_tool.hpp"

namespace player_kit {
namespace {

using namespace file_testing;

// Waits (bounded) for the dialog's window, focuses it and sends each step as its own xdotool
// call (a `type` swallows every argument after it).
void answer_dialog(const std::vector<std::string>& steps) {
    const auto found = run_command("timeout 60 xdotool search --sync --name '^Tessaly$' 2>/dev/null | head -n 1");
    ASSERT_EQ(found.status, 0);
    const std::string window = found.out.substr(0, found.out.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(run_command("xdotool windowfocus --sync " + window + " 2>&1").status, 0);
    for (const auto& step : steps) ASSERT_EQ(run_command("xdotool " + step + " 2>&1").status, 0) << step;
}

// Shows a dialog on its own thread and answers it; a failed answer stops the dialog instead of
// leaving the test waiting on it.
template <typename Show>
FileDialogResult shown_and_answered(Show show, const std::vector<std::string>& steps) {
    std::stop_source stop;
    auto answer = std::async(std::launch::async, [&] { return show(stop.get_token()); });
    answer_dialog(steps);
    if (::testing::Test::HasFatalFailure()) stop.request_stop();
    return answer.get();
}

bool tools_present() {
    return fs::exists("/usr/bin/zenity") && fs::exists("/usr/bin/xdotool");
}

TEST(ZenityUnderX, TypedNameAndReturnChooseThatPath) {
    TESSALY_REQUIRE_REFERENCE(tools_present(), "zenity and xdotool");
    ScratchDir dir;
    const fs::path wanted = dir.path / "picked by hand.vantle";
    ZenityFileDialogs dialogs;
    const auto answer = shown_and_answered(
        [&](std::stop_token stop) { return dialogs.save_file("Tessaly", {"vantle", "vantle"}, "Tessaly.vantle", stop); },
        {"key ctrl+a", "type --delay 10 " + quoted(wanted), "key Return"});
    EXPECT_EQ(answer, FileDialogResult(std::optional<fs::path>(wanted)));
}

TEST(ZenityUnderX, EscapeDismisses) {
    TESSALY_REQUIRE_REFERENCE(tools_present(), "zenity and xdotool");
    ZenityFileDialogs dialogs;
    const auto answer = shown_and_answered(
        [&](std::stop_token stop) { return dialogs.open_file("Tessaly", {"vantle", "vantle"}, stop); },
        {"key Escape"});
    EXPECT_EQ(answer, FileDialogResult(std::optional<fs::path>{}));
}

}  // namespace
}  // namespace player_kit
