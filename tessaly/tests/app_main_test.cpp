/*
 * Checks the program from the outside: exit codes and text on both streams, the compiled-in
 * images, and the options the window is built from. run calls app_main inside the test process
 * with string streams, which is enough for the command-line cases. Window failures are provoked
 * through environment variables, and the self-test cases work in scratch directories named after
 * the process id. The last test starts the built program itself, because a probe child's reply
 * does not pass through those streams.
 */
#include "tessaly/app_main.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "dravo/images/print.hpp"
#include "gui/context.hpp"
#include "support/testing/temp_folder.hpp"
#include "player_kit/file/zenity_dialogs.hpp"
#include "tessaly/app_assets.hpp"
#include "vst3_host/discovery/plugin_scan.hpp"

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome run(std::vector<std::string> args) {
    std::ostringstream out, err;
    // The empty icon span decodes to no icon, which is allowed, so the window tests reach the
    // video failure without an image.
    int code = tessaly::app_main(tessaly::tessaly_identity(), tessaly::Renderer::OpenGl, {},
                                 tessaly::kApplicationId, args, out, err);
    return {code, out.str(), err.str()};
}

TEST(AppMain, HelpPrintsUsageAndIgnoresFurtherArguments) {
    const std::string usage =
        "Tessaly\ncom.morveksoftware.tessaly [--help | --acceptance-smoke --output-dir <directory>]\n";
    // The first entry names the vector type so the list's element type can be deduced; the entries
    // in bare braces convert to it.
    for (auto args : {std::vector<std::string>{"--help"}, {"-h"}, {"--help", "extra", "--bogus"}}) {
        auto r = run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
    }
}

TEST(AppMain, UnrecognisedArgumentsAndMalformedSelfTestShapesExitTwoSilently) {
    // A single empty string still counts as an argument, so it is refused and opens no window.
    // `--output-dir` with an empty name passes the size and flag tests and falls at the empty
    // check. The self-test never sees /tmp/x, since these shapes are refused before it is called.
    const std::vector<std::vector<std::string>> cases = {
        {"--HELP"},
        {"-help"},
        {"-H"},
        {"play"},
        {""},
        {"--acceptance-smoke"},
        {"--acceptance-smoke", "--output-dir"},
        {"--acceptance-smoke", "--output-dir", ""},
        {"--acceptance-smoke", "--output-dir", "/tmp/x", "more"},
        {"--acceptance-smoke", "--output", "/tmp/x"},
        {"--acceptance-smoke", "--output-dirx", "/tmp/x"},
        {"--acceptance-smoke", "/tmp/x", "--output-dir"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

using support::testing::ScopedEnv;

TEST(AppMain, WindowWithoutADisplayReportsOneLineAndExitsOne) {
    ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr), driver("SDL_VIDEODRIVER", "x11");
    auto r = run({});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_TRUE(r.err.starts_with("Tessaly \u2014 ")) << r.err;
    // The bare prefix and newline are not enough: a reason must stand between them. The first
    // newline being the last byte then proves a single line.
    EXPECT_GT(r.err.size(), std::string("Tessaly \u2014 \n").size());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
}

TEST(AppMain, WithNoDisplayAndNoDriverChosenTheWindowRoadExitsOne) {
    // SDL would fall back to its offscreen driver and the program would run on with no window.
    ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr), driver("SDL_VIDEODRIVER", nullptr);
    auto r = run({});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Tessaly \u2014 video init failed")) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
}

TEST(AppAssets, IconIsTheWindowsAndTheMarkIsTheTitleBars) {
    const auto icon = tessaly::decode_window_icon(tessaly::app_icon_png());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 1024u);
    EXPECT_EQ(icon->height, 1024u);
    EXPECT_EQ(icon->pixels.size(), 1024u * 1024u * 4u);
    EXPECT_EQ(icon->pixels[3], 0) << "the plate's corner is transparent";
    // Alpha of column 200 in row 512: rows of 1024 pixels, four bytes each, alpha last, which
    // gives byte 2097955.
    EXPECT_EQ(icon->pixels[(512 * 1024 + 200) * 4 + 3], 255) << "the hexagon is opaque";

    // The mark loader refuses anything above 512 pixels: the icon gives no mark, the mark does.
    gui::Context ctx;
    gui::ContextScope scope(ctx);
    EXPECT_FALSE(dravo::load_product_mark(ctx, "Icon", tessaly::app_icon_png()));
    const auto mark = dravo::load_product_mark(ctx, "Tessaly", tessaly::product_mark_png());
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->size(), (std::array<std::size_t, 2>{256, 256}));
}

TEST(AppAssets, TheWindowShowsTheMarkAndSharesItsZenityDialogs) {
    gui::Context ctx;
    auto options = tessaly::player_app_options(tessaly::tessaly_identity());
    options.seams = {};
    // The failing output keeps the test off real audio devices and leads to the device_failed
    // state checked below.
    options.start_output = [](player::session::PartRole, std::shared_ptr<player::stream::OutputLevelState>,
                              std::shared_ptr<support::RepaintSlot>) -> std::expected<audio_out::OutputWorker, std::string> {
        return std::unexpected(std::string("no output in this test"));
    };
    // Copied before the options are moved into the creator; the checks below compare this pointer
    // with the one the application holds.
    const auto dialogs = options.dialogs;
    // Created as the shell creates it, told the window's X11 id.
    gui::sdl::CreationContext cc{ctx, 1.0f, 0x1a00007};
    auto created = player_kit::app_creator(std::move(options))(cc);
    ASSERT_TRUE(created) << created.error();
    auto* player = dynamic_cast<player_kit::PlayerApp*>(created->get());
    ASSERT_TRUE(player);
    // One set of zenity dialogs serves the file actions and the insert commands, modal over the
    // window.
    const auto* zenity = dynamic_cast<player_kit::ZenityFileDialogs*>(dialogs.get());
    ASSERT_TRUE(zenity);
    EXPECT_EQ(zenity->parent_window(), 0x1a00007u);
    EXPECT_EQ(player->model().file_dialogs, dialogs);
    ASSERT_TRUE(player->product_mark());
    EXPECT_EQ(player->product_mark()->size(), (std::array<std::size_t, 2>{256, 256}));
    EXPECT_TRUE(player->model().device_failed);
    // The program's window has its insert panel from the start; its first frame fills the summary.
    ASSERT_TRUE(player->insert_panel());
}

TEST(AppAssets, DamagedIconGivesNoIcon) {
    // The cut leaves a genuine PNG start with the rest gone. Taking the two iterators from
    // separate calls needs both spans to view the same compiled-in bytes.
    std::vector<std::uint8_t> damaged(tessaly::app_icon_png().begin(), tessaly::app_icon_png().begin() + 400);
    EXPECT_FALSE(tessaly::decode_window_icon(damaged));
    EXPECT_FALSE(tessaly::decode_window_icon({}));
}

// A failing self-test prints the bare error text: one line, no product name before it.
TEST(AppMain, SelfTestFailureIsOneBareLine) {
    const auto scratch = std::filesystem::temp_directory_path() / ("tessaly-app-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    std::ofstream(scratch / "plain") << "x";
    // The directory would lie beneath the regular file `plain`, so creating it fails with ENOTDIR
    // even for root, which a failure based on permissions would not.
    auto r = run({"--acceptance-smoke", "--output-dir", (scratch / "plain" / "\xff\xfe-dir").string()});
    // Removed before the checks, so a failed one leaves no scratch behind.
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(std::strerror(ENOTDIR)) + "\n");
}

// A directory name that is not UTF-8 is used byte for byte.
TEST(AppMain, SelfTestWritesIntoANonUtf8Directory) {
    const auto scratch = std::filesystem::temp_directory_path() / ("tessaly-app-u-" + std::to_string(::getpid()));
    // Bytes FF and FE occur in no valid UTF-8 text. The test does not create the scratch folder
    // beforehand, so the self-test has to make both levels itself.
    const std::string dir = (scratch / "\xff\xfe-dir").string();
    auto r = run({"--acceptance-smoke", "--output-dir", dir});
    const bool written = std::filesystem::exists(std::filesystem::path(dir) / "report.json");
    std::filesystem::remove_all(scratch);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(written);
    EXPECT_TRUE(r.out.starts_with("{\"channels\":2,"));
}

TEST(ProductIdentity, HoldsTheProductConstants) {
    auto id = tessaly::tessaly_identity();
    EXPECT_EQ(id.display_name, "Tessaly");
    // The dash is U+2013, and a plain hyphen would fail here.
    EXPECT_EQ(id.model_code, "TS\u201301");
    EXPECT_EQ(id.accent_rgb, 0x4AA9FDu);
}

}  // namespace

TEST(AppMain, ProbeChildArgumentsEndTheProgramSilently) {
    for (auto args : {std::vector<std::string>{"--vst3-probe"},
                      {"--vst3-probe", "/a.vst3", "/a.so", "extra"},
                      {"--vst3-presets", "/a.vst3", "/a.so"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        auto r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(AppMain, TheProgramAnswersAsItsOwnProbeChild) {
    const vst3_host::ScanOptions options{TESSALY_PROGRAM, std::chrono::seconds(20)};
    // A missing plugin is still an answered probe: the call succeeds and the failure sits inside
    // the reply as Err. The checks fix the reply's opening and closing bytes and leave the message
    // between them open.
    const auto reply = vst3_host::run_probe_child_process(
        options, {"--vst3-probe", "/nowhere/Missing.vst3", "/nowhere/Missing.vst3/Missing.so"});
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_TRUE(reply->starts_with("{\"version\":1,\"result\":{\"Err\":\"")) << *reply;
    EXPECT_TRUE(reply->ends_with("\"}}")) << *reply;
}
