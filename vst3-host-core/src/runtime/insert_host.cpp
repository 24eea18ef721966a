/*
 * Adapts this library's VST3 functions to the audio_out::InsertHost interface, so that callers
 * handle plug-ins through abstract handles alone. Host creates small wrapper objects around the
 * library's own types and hands them out as interface pointers; when one comes back, ours()
 * recovers the concrete wrapper and the call goes on to the matching library function. Expected
 * failures travel back as the message text of a HostError, while a wrong or missing handle throws
 * InternalError. An instance needs an opened module first, and ports, editors, presets and saved
 * state all start from an instance.
 */
#include <type_traits>
#include <typeinfo>

#include "vst3_host/runtime/insert_port.hpp"

#include "support/internal_error.hpp"
#include "vst3_host/bundle/bundle_paths.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/discovery/plugin_scan.hpp"
#include "vst3_host/editor/editor_window.hpp"
#include "vst3_host/editor/embedded_editor.hpp"

namespace vst3_host {

namespace {

using audio_out::HostResult;

// Owns the registry that open_shared_module works on. The interface shows none of it, so callers
// can only keep it and pass it back.
struct HostModules final : audio_out::InsertModules {
    ModuleRegistry registry;
};

struct HostModule final : audio_out::InsertModule {
    explicit HostModule(ModuleHandle h) : handle(std::move(h)) {}
    ModuleHandle handle;
};

// The reference from descriptor() points into `insert`, so it must not be kept beyond this object.
struct HostInstance final : audio_out::InsertInstance {
    explicit HostInstance(HostedInsert i) : insert(std::move(i)) {}
    const PluginDescriptor& descriptor() const override { return insert.descriptor(); }
    void set_bypass(bool bypass) override { insert.set_bypass(bypass); }
    void set_mix(float mix) override { insert.set_mix(mix); }
    HostedInsert insert;
};

struct HostSource final : audio_out::InsertSource {
    explicit HostSource(ReplacementSource s) : source(std::move(s)) {}
    ReplacementSource source;
};

struct HostEditorWindow final : audio_out::InsertEditorWindow {
    explicit HostEditorWindow(std::unique_ptr<EditorWindow> w) : window(std::move(w)) {}
    bool alive() const override { return window->alive(); }
    std::uint32_t window_id() const override { return window->window_id(); }
    std::unique_ptr<EditorWindow> window;
};

// The port uses one flat struct for all kinds of input, so the meaning of a field depends on
// `kind`. `code` holds a button, a key, a character or a language, and `pressed` doubles as the
// dark or light flag for DarkAppearance. A new kind needs a case here, or it ends in the throw
// below.
EditorInputEvent editor_event(const audio_out::InsertEditorInput& input) {
    using Kind = audio_out::InsertEditorInput::Kind;
    const InputModifiers& m = input.modifiers;
    switch (input.kind) {
        case Kind::PointerMoved: return PointerMoved{input.x, input.y, m};
        case Kind::PointerButton: return PointerButton{input.code, input.pressed, input.x, input.y, m};
        case Kind::PointerLeft: return PointerLeft{};
        case Kind::Wheel: return Wheel{input.x, input.y, m};
        case Kind::Key:
            return Key{static_cast<vst3_abi::SurfaceKey>(input.code), input.pressed, m};
        case Kind::Text: return Text{static_cast<char32_t>(input.code), m};
        case Kind::DarkAppearance: return DarkAppearance{input.pressed};
        case Kind::LanguageChange: return LanguageChange{input.code};
    }
    // Reached when `kind` matches none of the cases. Input forwarding returns void, so there is no
    // result to carry an error and it has to be an exception.
    throw support::InternalError("an editor input of no known kind");
}

// Translates the embedded editor's calls one by one. The object owns the editor box for its whole
// life; close() acts on the editor but leaves the box in place.
struct HostEmbeddedEditor final : audio_out::InsertEmbeddedEditor {
    explicit HostEmbeddedEditor(EmbeddedEditorBox e) : editor(std::move(e)) {}
    bool alive() const override { return embedded_editor_alive(*editor); }
    void forward_input(const audio_out::InsertEditorInput& input) override {
        forward_editor_input(*editor, editor_event(input));
    }
    void resize(std::uint32_t width, std::uint32_t height, float scale) override {
        resize_embedded_editor(*editor, width, height, scale);
    }
    void set_focus(bool focused) override { set_embedded_focus(*editor, focused); }
    // `last` goes through by reference, so the caller has to keep the same variable from poll to
    // poll. An empty result means that there is no frame to show this time, not that the editor
    // failed.
    std::optional<audio_out::InsertEditorFrame> poll_frame(std::uint64_t& last) override {
        auto frame = poll_embedded_frame(*editor, last);
        if (!frame) return std::nullopt;
        // The pixels are moved out of the polled frame, which is a local value and is not used
        // again.
        return audio_out::InsertEditorFrame{std::move(frame->pixels), frame->width,
                                            frame->height};
    }
    std::pair<std::uint32_t, std::uint32_t> size() override {
        return embedded_editor_size(*editor);
    }
    std::int32_t pointer_hint() override {
        // The shape crosses the interface as its plain enum number, so renumbering that enum
        // changes what callers receive.
        return static_cast<std::int32_t>(surface_pointer_shape(embedded_editor_shared(*editor)));
    }
    void close() override { close_embedded_editor(*editor); }
    EmbeddedEditorBox editor;
};

// A handle is only ever given back to the host that made it; anything else is our own fault.
template <typename Ours, typename Port>
Ours& ours(Port& handle) {
    // The pointer form of dynamic_cast gives null on a mismatch, where the reference form would
    // throw std::bad_cast without naming the handle's type. `Ours` may be const, as in ours<const
    // HostModule>, to accept a const handle.
    auto* found = dynamic_cast<Ours*>(&handle);
    if (found == nullptr)
        throw support::InternalError(std::string("a foreign handle passed to the VST3 host: ") +
                                     typeid(handle).name());
    return *found;
}

// Reduces a HostError to its message, the only part the interface passes on. It fits where the
// value itself needs no wrapper, as in prepare and save_state.
template <typename T>
HostResult<T> text_of(std::expected<T, HostError> result) {
    if (!result) return std::unexpected(std::move(result.error().message));
    // A void result has no value to move, so the other branch would not compile for it; the empty
    // braces build a successful result.
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// Shared end of both ways to instantiate: a runtime becomes a HostedInsert and then a
// HostInstance, and a failure becomes its text.
HostResult<std::unique_ptr<audio_out::InsertInstance>> wrapped(
    std::expected<PluginRuntime, HostError> runtime) {
    if (!runtime) return std::unexpected(std::move(runtime.error().message));
    return std::make_unique<HostInstance>(new_hosted_insert(std::move(*runtime)));
}

class Host final : public audio_out::InsertHost {
public:
    std::unique_ptr<audio_out::InsertModules> new_module_registry() override {
        return std::make_unique<HostModules>();
    }

    HostResult<std::shared_ptr<audio_out::InsertModule>> open_shared_module(
        audio_out::InsertModules& modules, const std::filesystem::path& bundle_path) override {
        // The vst3_host:: prefix is needed here and in the methods below that share a name with a
        // library function. Without it the name would find this member and not the free function.
        auto handle = vst3_host::open_shared_module(ours<HostModules>(modules).registry,
                                                    bundle_path);
        if (!handle) return std::unexpected(std::move(handle.error().message));
        return std::make_shared<HostModule>(std::move(*handle));
    }

    HostResult<std::unique_ptr<audio_out::InsertInstance>> instantiate(
        const audio_out::InsertModule& module, const PluginDescriptor& descriptor,
        std::string_view host_name, double sample_rate, std::uint64_t max_block,
        const std::optional<SavedPluginState>& saved) override {
        // Both creation functions take the module handle by value, so the runtime holds its own
        // and the caller's wrapper keeps its handle for further instances.
        const ModuleHandle& handle = ours<const HostModule>(module).handle;
        // Both branches reach create_plugin_runtime with the same stereo layout and empty event
        // configuration. They differ in the state: here there is none, while below it is decoded
        // first, and state that cannot be decoded fails the whole instantiation.
        if (!saved) return wrapped(instantiate_plugin(handle, descriptor, host_name, sample_rate,
                                                      max_block));
        return wrapped(instantiate_with_state(handle, descriptor, host_name,
                                              StereoLayoutRequest{},
                                              ProcessConfig{sample_rate, max_block, false},
                                              EventConfig{}, saved));
    }

    HostResult<std::unique_ptr<audio_out::InsertInstance>> instantiate_replacement(
        std::unique_ptr<audio_out::InsertSource> source, double sample_rate,
        std::uint64_t max_block) override {
        // Has to come before the dereference below. Null is a caller's mistake, so it throws and
        // does not return an error text.
        if (!source) throw support::InternalError("a replacement without its source");
        // Moves the content out of the wrapper, which this method owns and destroys on return. A
        // source therefore serves one attempt, even if that attempt fails.
        auto insert = instantiate_replacement_insert(std::move(ours<HostSource>(*source).source),
                                                     sample_rate, max_block);
        if (!insert) return std::unexpected(std::move(insert.error().message));
        return std::make_unique<HostInstance>(std::move(*insert));
    }

    HostResult<void> prepare(audio_out::InsertInstance& instance, double sample_rate,
                             std::uint64_t max_block) override {
        return text_of(prepare_insert(insert_of(instance), sample_rate, max_block));
    }

    HostResult<SavedPluginState> save_state(audio_out::InsertInstance& instance) override {
        return text_of(save_insert_state(insert_of(instance)));
    }

    HostResult<std::unique_ptr<audio_out::InsertSource>> capture_replacement_source(
        audio_out::InsertInstance& instance) override {
        // The captured source comes back as an opaque HostSource, whose one use here is as the
        // argument of instantiate_replacement.
        auto source = vst3_host::capture_replacement_source(insert_of(instance));
        if (!source) return std::unexpected(std::move(source.error().message));
        return std::make_unique<HostSource>(std::move(*source));
    }

    std::optional<std::uint32_t> active_preset_index(
        audio_out::InsertInstance& instance) override {
        return vst3_host::active_preset_index(insert_of(instance));
    }

    std::vector<PresetEntry> list_presets(audio_out::InsertInstance& instance) override {
        return list_insert_presets(insert_of(instance));
    }

    std::unique_ptr<audio_out::InsertPort> insert_port(
        audio_out::InsertInstance& instance) override {
        // new_insert_port takes its HostedInsert by value, so the port gets its own copy and holds
        // no reference to the HostInstance.
        return new_insert_port(insert_of(instance));
    }

    HostResult<std::unique_ptr<audio_out::InsertEditorWindow>> open_editor_window(
        audio_out::InsertInstance& instance, std::string_view title,
        float content_scale) override {
        // The title is copied into an owned string, so the caller's view needs to last only for
        // this call.
        auto window = vst3_host::open_editor_window(
            insert_of(instance), {.title = std::string(title), .content_scale = content_scale});
        if (!window) return std::unexpected(std::move(window.error().message));
        return std::make_unique<HostEditorWindow>(std::move(*window));
    }

    HostResult<std::unique_ptr<audio_out::InsertEmbeddedEditor>> open_embedded_editor(
        audio_out::InsertInstance& instance, float content_scale,
        std::function<void()> repaint) override {
        auto editor =
            vst3_host::open_embedded_editor(insert_of(instance), content_scale, std::move(repaint));
        if (!editor) return std::unexpected(std::move(editor.error().message));
        return std::make_unique<HostEmbeddedEditor>(std::move(*editor));
    }

    std::optional<audio_out::InsertScanOptions> own_program_scan_options() override {
        // An empty result is passed on as it is and carries no error text; the caller has to be
        // ready for no options at all.
        auto options = vst3_host::own_program_scan_options();
        if (!options) return std::nullopt;
        return audio_out::InsertScanOptions{std::move(options->program), options->timeout};
    }

    audio_out::InsertScanReport scan_bundles(const std::vector<std::filesystem::path>& roots,
                                             const audio_out::InsertScanOptions& options) override {
        // Scan errors are part of the report beside the descriptors found, so a caller must look
        // at both lists.
        ScanReport report = vst3_host::scan_bundles(roots, {options.program, options.timeout});
        return {std::move(report.descriptors), std::move(report.errors)};
    }

    std::vector<std::filesystem::path> default_vst3_roots() override {
        return vst3_host::default_vst3_roots();
    }

    std::optional<std::filesystem::path> plugin_bundle_path(std::string_view name) override {
        return exe_plugin_bundle_path(name);
    }

private:
    // Single way from an interface instance to its HostedInsert. A foreign instance throws here,
    // before the library function is called, and the const reference stays valid only as long as
    // the instance.
    static const HostedInsert& insert_of(audio_out::InsertInstance& instance) {
        return ours<HostInstance>(instance).insert;
    }
};

}  // namespace

std::unique_ptr<audio_out::InsertHost> new_insert_host() { return std::make_unique<Host>(); }

}  // namespace vst3_host
