// Our own plug-in's editor as the companion window's body shows it: the program's host opens the
// bundle's embedded editor, the view takes its frames into the window's texture and the CPU
// renderer draws the window, in the dark finish, after a switch to the light finish and after a
// switch of the language to German. Each hint must reach the plug-in and come back as its next
// frame; the pictures are kept as goldens.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "dravo/fonts/fonts.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/testing/golden.hpp"
#include "gui/testing/ui_harness.hpp"
#include "player_kit/native/companion_editor.hpp"
#include "raster/testing/render_png.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace player_kit {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 1080, kHeight = 670;

// Our plug-in loaded from the build's plugins folder and its embedded editor opened.
struct OwnEditor {
    std::unique_ptr<audio_out::InsertHost> host = vst3_host::new_insert_host();
    std::unique_ptr<audio_out::InsertModules> modules = host->new_module_registry();
    std::shared_ptr<audio_out::InsertModule> module;
    std::unique_ptr<audio_out::InsertInstance> instance;
    std::unique_ptr<audio_out::InsertEmbeddedEditor> editor;

    OwnEditor() {
        const fs::path bundle = TESSALY_PLUGIN_BUNDLE;
        auto opened = host->open_shared_module(*modules, bundle);
        if (!opened) throw std::runtime_error(opened.error());
        module = std::move(*opened);
        audio_out::PluginDescriptor d;
        d.uid = "4d72766b54736c79417564696f303031";
        d.name = "Tessaly";
        d.category = "Audio Module Class";
        d.bundle_path = bundle;
        d.module_path = bundle / "Contents" / "x86_64-linux" / "Tessaly.so";
        auto made = host->instantiate(*module, d, "Tessaly", 48000, 512, std::nullopt);
        if (!made) throw std::runtime_error(made.error());
        instance = std::move(*made);
        auto view = host->open_embedded_editor(*instance, 1.0f, [] {});
        if (!view) throw std::runtime_error(view.error());
        editor = std::move(*view);
    }
    ~OwnEditor() {
        if (editor) editor->close();
    }
};

struct CompanionBody {
    OwnEditor own;
    gui::testing::UiHarness h;
    raster::testing::HeadlessRenderer cpu;
    EmbeddedEditorView view;
    gui::ColorImage image;

    CompanionBody() {
        h.input().screen_rect = {{0, 0}, {float(kWidth), float(kHeight)}};
        dravo::install_kit_fonts(h.ctx());
        dravo::apply_theme(dravo::dark_theme(), h.ctx(), true);
        h.set_ui([this](gui::Ui& ui) {
            EditorViewParams params;
            params.requested = {kWidth, kHeight};
            show_embedded_editor_view(view, ui, *own.editor, params, false);
        });
    }
    // Passes until the view has taken `frames` new frames of the plug-in (those already on their
    // way when a hint left are not the ones that show it).
    bool take_frames(int frames) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int taken = 0; taken < frames;) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            const std::uint64_t before = view.frame_serial;
            h.advance(0.025);
            image = cpu.render(h.frame(), 1.0f);
            if (view.frame_serial != before) ++taken;
        }
        return true;
    }
};

void expect_companion_golden(const gui::ColorImage& image, std::string_view name) {
    EXPECT_TRUE(gui::testing::check_golden(image, name, PLAYER_KIT_GOLDEN_DIR,
                                           fs::path(TESSALY_BINARY_DIR) / "golden-failures"));
}

TEST(CompanionGolden, OwnEditorInTheDarkAndLightFinishesAndInGerman) {
    CompanionBody body;
    ASSERT_TRUE(body.take_frames(3));
    ASSERT_EQ(body.view.last_width, kWidth);
    ASSERT_EQ(body.view.last_height, kHeight);
    EXPECT_EQ(body.view.last_scale, 1.0f);
    ASSERT_EQ(body.image.width, kWidth);
    const gui::ColorImage dark = body.image;
    expect_companion_golden(dark, "companion-tessaly-dark");

    dravo::apply_theme(dravo::light_theme(), body.h.ctx(), true);
    ASSERT_TRUE(body.take_frames(3));
    const gui::ColorImage light = body.image;
    EXPECT_NE(light.pixels, dark.pixels);
    expect_companion_golden(light, "companion-tessaly-light");

    dravo::store_active_language(body.h.ctx(), dravo::Language::German);
    ASSERT_TRUE(body.take_frames(3));
    EXPECT_NE(body.image.pixels, light.pixels);
    expect_companion_golden(body.image, "companion-tessaly-light-german");
}

}  // namespace
}  // namespace player_kit
