// Tessaly's editor embedded in the program's own host: frames through the frame surface, the
// host's light finish and language reaching the next frame, and a click on Play starting the
// player while the host's transport stands. This process holds two ImGui copies: the toolkit
// linked here and the one inside the module.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "gui/testing/golden.hpp"
#include "tessaly_insert.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/discovery/factory_inspection.hpp"
#include "vst3_host/editor/embedded_editor.hpp"
#include "vst3_host/runtime/hosted_insert.hpp"
#include "vst3_host/runtime/plugin_runtime.hpp"

namespace {

using namespace vst3_host;

// Where the player panel's transport strip draws its play button, in points from the top-left
// corner of an editor 1080 x 670: below the 28-point menu panel, inside the cabinet's 14-point
// rails and 1-point rim, a strip 0.156 of the cabinet's inner height tall.
constexpr float kStripX0 = 14.0f, kStripX1 = 1080.0f - 14.0f, kStripY0 = 28.0f + 1.0f;
constexpr float kStripHeight = 0.156f * (670.0f - 28.0f - 2.0f);
constexpr float kPlayLeft = kStripX0 + 0.335f * (kStripX1 - kStripX0) + 5.0f;
constexpr float kPlayX = kPlayLeft + 0.0765f * (kStripX1 - 8.0f - kPlayLeft);
constexpr float kPlayY = kStripY0 + kStripHeight / 2.0f - 34.0f + 24.5f;

gui::ColorImage image_of(const EmbeddedFrame& frame) {
    gui::ColorImage image;
    image.width = frame.width;
    image.height = frame.height;
    image.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height);
    std::memcpy(image.pixels.data(), frame.pixels.data(), image.pixels.size() * 4);
    return image;
}

struct Embedded {
    ModuleRegistry registry;
    std::optional<HostedInsert> insert;
    EmbeddedEditorBox editor{nullptr, nullptr};
    std::uint64_t seen = 0;

    Embedded() {
        insert = tessaly_tests::load_tessaly_insert(registry);
        auto opened = open_embedded_editor(*insert, 1.0f, {});
        if (!opened) throw std::runtime_error(opened.error().message);
        editor = std::move(*opened);
    }
    ~Embedded() {
        if (editor) close_embedded_editor(*editor);
    }

    // The next new frame, polled as the program's UI polls it.
    std::optional<EmbeddedFrame> next_frame() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto frame = poll_embedded_frame(*editor, seen)) return frame;
            std::this_thread::yield();
        }
        return std::nullopt;
    }
    // The first frame drawn after `event`: frames already on their way are skipped.
    std::optional<EmbeddedFrame> frame_after(const EditorInputEvent& event) {
        forward_editor_input(*editor, event);
        std::optional<EmbeddedFrame> frame;
        for (int i = 0; i < 3; ++i) frame = next_frame();
        return frame;
    }
    // Whether four blocks with the host's transport stopped make any sound.
    bool audible() {
        std::vector<float> left(512), right(512), dry_left(512), dry_right(512);
        bool heard = false;
        for (int b = 0; b < 40; ++b) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            auto done = process_insert_nonblocking(*insert, left, right, dry_left, dry_right, BlockContext{});
            EXPECT_TRUE(done) << (done ? "" : done.error().message);
            for (std::size_t i = 0; i < left.size(); ++i) heard = heard || left[i] != 0.0f || right[i] != 0.0f;
        }
        return heard;
    }
};

TEST(TessalyEditorInOurHost, FramesAreOpaqueAndFollowTheHostsFinishLanguageAndClicks) {
    Embedded e;
    auto first = e.next_frame();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1080u);
    EXPECT_EQ(first->height, 670u);
    bool opaque = true;
    for (std::size_t i = 3; i < first->pixels.size(); i += 4) opaque = opaque && first->pixels[i] == 255;
    EXPECT_TRUE(opaque);
    gui::testing::expect_golden(image_of(*first), "tessaly-editor-dark");

    auto light = e.frame_after(DarkAppearance{false});
    ASSERT_TRUE(light);
    EXPECT_NE(light->pixels, first->pixels);
    gui::testing::expect_golden(image_of(*light), "tessaly-editor-light");

    auto german = e.frame_after(LanguageChange{5});
    ASSERT_TRUE(german);
    EXPECT_NE(german->pixels, light->pixels);
    gui::testing::expect_golden(image_of(*german), "tessaly-editor-light-german");

    EXPECT_FALSE(e.audible());
    forward_editor_input(*e.editor, vst3_host::PointerMoved{kPlayX, kPlayY});
    forward_editor_input(*e.editor, vst3_host::PointerButton{0, true, kPlayX, kPlayY});
    auto playing = e.frame_after(vst3_host::PointerButton{0, false, kPlayX, kPlayY});
    ASSERT_TRUE(playing);
    EXPECT_TRUE(e.audible());
}

}  // namespace
