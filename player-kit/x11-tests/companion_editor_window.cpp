// The companion editor window in the real shell, for the window tests: a plug-in bundle loaded
// through the program's host, its embedded editor opened and shown in the companion window over
// a plain main window. T in the main window switches the theme, G the language to German. Lines on standard output:
// "pass <ms>" for every pass of the companion window, "frame <w> <h> <centre pixel's bytes> <hash of its bytes>" for
// every frame it took, "read <line>" for every input the test double's view reported reading,
// "closed" when the companion window closed the editors.
//
//   companion-editor-window <bundle.vst3> <uid> <name>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "dravo/fonts/fonts.hpp"
#include "dravo/i18n/language_choice.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/interaction.hpp"
#include "gui/sdl/shell.hpp"
#include "player_kit/native/companion_editor.hpp"
#include "support/fnv1a.hpp"
#include "vst3_host/runtime/insert_port.hpp"
#include "vst3_host/test_double/recorder.hpp"
#include "vst3_host/test_double/view_switches.hpp"

namespace {

using namespace player_kit;
namespace recorder = vst3_host::test_double;

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Reports each pass of the companion window: the view polls its editor once per pass.
struct PassLog final : audio_out::InsertEmbeddedEditor {
    std::unique_ptr<audio_out::InsertEmbeddedEditor> inner;
    bool alive() const override { return inner->alive(); }
    void forward_input(const audio_out::InsertEditorInput& input) override { inner->forward_input(input); }
    void resize(std::uint32_t w, std::uint32_t h, float s) override { inner->resize(w, h, s); }
    void set_focus(bool f) override { inner->set_focus(f); }
    std::optional<audio_out::InsertEditorFrame> poll_frame(std::uint64_t& last) override {
        std::printf("pass %.1f\n", now_ms());
        auto frame = inner->poll_frame(last);
        if (frame && std::uint64_t{frame->width} * frame->height * 4 <= frame->pixels.size() && frame->width > 0) {
            const std::size_t at = (std::size_t{frame->height / 2} * frame->width + frame->width / 2) * 4;
            support::Fnv1a64 sum;
            for (std::uint8_t b : frame->pixels) sum.add_byte(b);
            std::printf("frame %u %u %02x%02x%02x%02x %016llx\n", frame->width, frame->height, frame->pixels[at],
                        frame->pixels[at + 1], frame->pixels[at + 2], frame->pixels[at + 3],
                        static_cast<unsigned long long>(sum.value));
        }
        return frame;
    }
    std::pair<std::uint32_t, std::uint32_t> size() override { return inner->size(); }
    std::int32_t pointer_hint() override { return inner->pointer_hint(); }
    void close() override { inner->close(); }
};

class CompanionWindow final : public gui::sdl::App, public CompanionEditorHost {
public:
    CompanionWindow(gui::Context& ctx, std::unique_ptr<audio_out::InsertHost> host,
                    std::unique_ptr<audio_out::InsertModules> modules, std::shared_ptr<audio_out::InsertModule> module,
                    std::unique_ptr<audio_out::InsertInstance> instance, std::unique_ptr<PassLog> editor)
        : host_(std::move(host)), modules_(std::move(modules)), module_(std::move(module)),
          instance_(std::move(instance)), editor_(std::move(editor)) {
        dravo::install_kit_fonts(ctx);
        dravo::apply_theme(dravo::dark_theme(), ctx, true);
    }
    ~CompanionWindow() override { editor_.reset(); }

    CompanionInsert companion_insert() override {
        return {true, instance_->descriptor().name, editor_ && editor_->alive() ? editor_.get() : nullptr, 1};
    }
    void close_insert_editors() override {
        editor_->close();
        std::printf("closed\n");
    }

    void ui(gui::Ui& root, gui::sdl::Frame&) override {
        gui::Context& ctx = root.ctx();
        if (ctx.interaction().consume_key({}, gui::Key::T)) {
            dark_ = !dark_;
            dravo::apply_theme(dark_ ? dravo::dark_theme() : dravo::light_theme(), ctx, true);
        }
        if (ctx.interaction().consume_key({}, gui::Key::G)) dravo::store_active_language(ctx, dravo::Language::German);
        show_companion_editor(window_, root, *this);
        const auto lines = recorder::transcript();
        for (; seen_ < lines.size(); ++seen_)
            if (lines[seen_].starts_with("view read ")) std::printf("read %s\n", lines[seen_].c_str() + 10);
        std::fflush(stdout);
        // The double's reads arrive on its own thread; look again soon.
        ctx.request_repaint_after(0.1, "transcript");
    }
    bool persist_ui_memory() const override { return false; }

private:
    std::unique_ptr<audio_out::InsertHost> host_;
    std::unique_ptr<audio_out::InsertModules> modules_;
    std::shared_ptr<audio_out::InsertModule> module_;
    std::unique_ptr<audio_out::InsertInstance> instance_;
    std::unique_ptr<PassLog> editor_;
    CompanionEditorWindow window_;
    std::size_t seen_ = 0;
    bool dark_ = true;
};

using Made = std::expected<std::unique_ptr<gui::sdl::App>, std::string>;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: companion-editor-window <bundle.vst3> <uid> <name>\n");
        return 2;
    }
    recorder::reset();
    recorder::set_switches({.component = {.controller = recorder::ControllerKind::SingleObject,
                                          .record_process = false}});
    recorder::reset_view();
    recorder::set_view_switches({.size = {{640, 400}}});
    gui::sdl::WindowOptions window;
    window.title = "Companion host";
    window.app_id = "com.morveksoftware.tessaly";
    auto ran = gui::sdl::run_native("Tessaly", window, [&](gui::sdl::CreationContext& cc) -> Made {
        auto host = vst3_host::new_insert_host();
        auto modules = host->new_module_registry();
        const std::filesystem::path bundle = argv[1];
        auto module = host->open_shared_module(*modules, bundle);
        if (!module) return std::unexpected(module.error());
        audio_out::PluginDescriptor d;
        d.uid = argv[2];
        d.name = argv[3];
        d.category = "Audio Module Class";
        d.bundle_path = bundle;
        d.module_path = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
        auto instance = host->instantiate(**module, d, "Tessaly", 48000, 512, std::nullopt);
        if (!instance) return std::unexpected(instance.error());
        // The double presents every 16 ms whatever changed; waking the window for each would hide
        // whether the companion window's own repaint keeps it live.
        auto editor = host->open_embedded_editor(**instance, 1.0f, [] {});
        if (!editor) return std::unexpected(editor.error());
        auto logged = std::make_unique<PassLog>();
        logged->inner = std::move(*editor);
        return std::make_unique<CompanionWindow>(cc.ctx, std::move(host), std::move(modules), std::move(*module),
                                                 std::move(*instance), std::move(logged));
    });
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().message.c_str());
        return 1;
    }
    return 0;
}
