// InsertHost: the VST3 host as the insert slot uses it from the UI side. Every operation only
// forwards to the host; what the host hands out (a module registry, a loaded module, a live
// instance, a replacement source) comes back to it as an opaque handle the slot keeps without
// looking inside. Failures are the host error's text, ready to show.
//
//   std::unique_ptr<audio_out::InsertHost> host = vst3_host::new_insert_host();
//   auto modules = host->new_module_registry();
//   auto module = host->open_shared_module(*modules, descriptor.bundle_path);
//   auto instance = host->instantiate(**module, descriptor, "Tessaly", 48000, 512, saved);
//   std::unique_ptr<audio_out::InsertPort> port = host->insert_port(**instance);
//   auto editor = host->open_embedded_editor(**instance, 2.0f, [&] { ui.request_repaint(); });
//   if (auto frame = (*editor)->poll_frame(seen)) upload(frame->pixels);   // per UI frame
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_out/insert_port.hpp"

namespace audio_out {

// One plug-in class a scan found: a plain value that owns its texts and paths.
struct PluginDescriptor {
    std::string uid;  // 32 hexadecimal digits, kept exactly as the factory or reply gave them
    std::string name;
    std::string vendor;  // the factory's vendor when the class names none
    std::string version;
    std::string category;        // always "Audio Module Class"
    std::string sub_categories;  // "|"-joined, for example "Instrument|Synth"
    std::filesystem::path bundle_path;
    std::filesystem::path module_path;
    std::optional<std::string> product_id;  // the maker's, from the bundle's build file

    bool operator==(const PluginDescriptor&) const = default;
};

// A hosted instance's state as a performance file keeps it.
struct SavedPluginState {
    std::string class_identity;    // the instance's class UID text
    std::string component_state;   // standard Base64 of the component's bytes
    std::string controller_state;  // Base64 of a separate controller's bytes, or empty

    bool operator==(const SavedPluginState&) const = default;
};

// One program of a plug-in's program list.
struct PresetEntry {
    std::string name;
    std::string category;  // the program's "Category" attribute, empty when none
    std::uint64_t index = 0;
    std::int32_t list_id = 0;
    bool is_user = false;

    bool operator==(const PresetEntry&) const = default;
};

// The host's handles. Only the host that made one can use it.
class InsertModules {  // a cache of loaded modules, one per slot
public:
    virtual ~InsertModules() = default;
};
class InsertModule {  // a loaded module, shared; it stays loaded while any handle lives
public:
    virtual ~InsertModule() = default;
};
class InsertInstance {  // a live instance; insert ports made from it share it
public:
    virtual ~InsertInstance() = default;
    virtual const PluginDescriptor& descriptor() const = 0;
    // Read by the audio thread once per block; any thread may set them.
    virtual void set_bypass(bool bypass) = 0;
    virtual void set_mix(float mix) = 0;
};
class InsertSource {  // what an offline replacement is built from; keeps the module loaded
public:
    virtual ~InsertSource() = default;
};

// A plug-in editor in a top-level window of its own, beside the program's.
class InsertEditorWindow {
public:
    virtual ~InsertEditorWindow() = default;  // closes the window and waits for its thread
    // False once the window has ended, the user's close included.
    virtual bool alive() const = 0;
    virtual std::uint32_t window_id() const = 0;  // the X window
};

struct InsertEditorModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool command = false;
    bool operator==(const InsertEditorModifiers&) const = default;
};

// One UI event for an embedded editor. Which fields count depends on the kind.
struct InsertEditorInput {
    enum class Kind {
        PointerMoved,    // x, y
        PointerButton,   // code: 0 primary, 1 secondary, 2 middle; pressed; x, y
        PointerLeft,     //
        Wheel,           // x, y: the wheel's deltas
        Key,             // code: the frame surface's key code; pressed
        Text,            // code: the character
        DarkAppearance,  // pressed: dark
        LanguageChange,  // code: 0 English .. 9 Russian
    };
    Kind kind = Kind::PointerMoved;
    float x = 0, y = 0;
    std::int32_t code = 0;
    bool pressed = false;
    InsertEditorModifiers modifiers{};
    bool operator==(const InsertEditorInput&) const = default;
};

// 4 bytes per pixel, row after row, no padding.
struct InsertEditorFrame {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A plug-in editor drawn as an image inside the program's window; all calls on the UI thread.
// After close() every call but polling and sizing does nothing.
class InsertEmbeddedEditor {
public:
    virtual ~InsertEmbeddedEditor() = default;  // closes
    // True from a successful open until the editor is closed, by whoever holds it.
    virtual bool alive() const = 0;
    virtual void forward_input(const InsertEditorInput& input) = 0;
    // Logical size and scale; the view gets the physical size.
    virtual void resize(std::uint32_t width, std::uint32_t height, float scale) = 0;
    virtual void set_focus(bool focused) = 0;
    // Fires the view's timers, then the newest frame when its counter differs from `last`
    // (which it updates).
    virtual std::optional<InsertEditorFrame> poll_frame(std::uint64_t& last) = 0;
    // The logical size the plug-in asked for.
    virtual std::pair<std::uint32_t, std::uint32_t> size() = 0;
    // The pointer shape the plug-in asks for (the frame surface's hint; unknown is the arrow).
    virtual std::int32_t pointer_hint() = 0;
    virtual void close() = 0;
};

// How a scan starts its probe children.
struct InsertScanOptions {
    std::filesystem::path program;  // the program started as the probe child
    std::chrono::nanoseconds timeout = std::chrono::seconds(8);  // per bundle
    bool operator==(const InsertScanOptions&) const = default;
};

struct InsertScanReport {
    std::vector<PluginDescriptor> descriptors;  // one per uid, by lower-cased name
    std::vector<std::string> errors;            // "<bundle>: <why>", in bundle order
    bool operator==(const InsertScanReport&) const = default;
};

template <typename T>
using HostResult = std::expected<T, std::string>;

class InsertHost {
public:
    virtual ~InsertHost() = default;

    virtual std::unique_ptr<InsertModules> new_module_registry() = 0;
    virtual HostResult<std::shared_ptr<InsertModule>> open_shared_module(
        InsertModules& modules, const std::filesystem::path& bundle_path) = 0;

    // A fresh instance without `saved`, else one restoring it (stereo, real-time); prepared at
    // `sample_rate` for blocks of at most `max_block` frames.
    virtual HostResult<std::unique_ptr<InsertInstance>> instantiate(
        const InsertModule& module, const PluginDescriptor& descriptor,
        std::string_view host_name, double sample_rate, std::uint64_t max_block,
        const std::optional<SavedPluginState>& saved) = 0;
    // An offline instance from a captured source, consumed; it has the captured instance's mix
    // and bypass, so an export sounds as the live insert does.
    virtual HostResult<std::unique_ptr<InsertInstance>> instantiate_replacement(
        std::unique_ptr<InsertSource> source, double sample_rate, std::uint64_t max_block) = 0;

    virtual HostResult<void> prepare(InsertInstance& instance, double sample_rate,
                                     std::uint64_t max_block) = 0;
    virtual HostResult<SavedPluginState> save_state(InsertInstance& instance) = 0;
    virtual HostResult<std::unique_ptr<InsertSource>> capture_replacement_source(
        InsertInstance& instance) = 0;
    // None when nothing is marked active or the instance is unusable.
    virtual std::optional<std::uint32_t> active_preset_index(InsertInstance& instance) = 0;
    // Empty when the instance has no programs or is unusable.
    virtual std::vector<PresetEntry> list_presets(InsertInstance& instance) = 0;
    // The output stream's port onto the instance.
    virtual std::unique_ptr<InsertPort> insert_port(InsertInstance& instance) = 0;

    // Both editors wait until the view is attached or has failed.
    virtual HostResult<std::unique_ptr<InsertEditorWindow>> open_editor_window(
        InsertInstance& instance, std::string_view title, float content_scale) = 0;
    // `repaint` may be called from any thread.
    virtual HostResult<std::unique_ptr<InsertEmbeddedEditor>> open_embedded_editor(
        InsertInstance& instance, float content_scale, std::function<void()> repaint) = 0;

    // This program as its own probe child; none when its file is unknown.
    virtual std::optional<InsertScanOptions> own_program_scan_options() = 0;
    // Never fails as a whole: each bundle that cannot be probed leaves one error line.
    virtual InsertScanReport scan_bundles(const std::vector<std::filesystem::path>& roots,
                                          const InsertScanOptions& options) = 0;
    virtual std::vector<std::filesystem::path> default_vst3_roots() = 0;
    // <program folder>/plugins/<name>.vst3; none when the program's folder is unknown.
    virtual std::optional<std::filesystem::path> plugin_bundle_path(std::string_view name) = 0;
};

}  // namespace audio_out
