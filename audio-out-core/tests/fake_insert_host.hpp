// A scripted InsertHost: instances are FakePlugins behind FakePorts, scans answer from a table of
// bundle paths, and every step can be told to fail.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "audio_out/insert_host.hpp"
#include "fake_insert.hpp"

namespace audio_out::testing {

// The FakePlugin is shared with every FakePort that insert_port makes for this instance, so a mix
// set here is heard in the processing, and a port keeps its plug-in alive after the instance is
// gone.
struct FakeInstance final : InsertInstance {
    PluginDescriptor desc;
    std::shared_ptr<FakePlugin> plugin = std::make_shared<FakePlugin>();
    // The state passed to instantiate, kept so that a test can see what would have been restored.
    // It stays empty on replacements.
    std::optional<SavedPluginState> restored;
    double rate = 0;
    const PluginDescriptor& descriptor() const override { return desc; }
    void set_bypass(bool) override {}
    void set_mix(float mix) override { plugin->mix = mix; }
};

// A snapshot taken by capture_replacement_source. It holds copies, so later changes to the live
// instance don't reach a replacement built from it.
struct FakeSource final : InsertSource {
    PluginDescriptor desc;
    float mix = 1.0f;  // the live instance's, as the host carries it
};

struct FakeWindow final : InsertEditorWindow {
    // Shared so that a test can keep a copy and set it to false, which makes the window look
    // closed while its owner still holds it.
    std::shared_ptr<bool> open = std::make_shared<bool>(true);
    bool alive() const override { return *open; }
    std::uint32_t window_id() const override { return 7; }
};

struct FakeEmbedded final : InsertEmbeddedEditor {
    // Belongs jointly to the host and the editor, so the count can still be read after the editor
    // has been destroyed.
    std::shared_ptr<int> closes;
    bool open = true;
    explicit FakeEmbedded(std::shared_ptr<int> c) : closes(std::move(c)) {}
    bool alive() const override { return open; }
    void forward_input(const InsertEditorInput&) override {}
    void resize(std::uint32_t, std::uint32_t, float) override {}
    void set_focus(bool) override {}
    std::optional<InsertEditorFrame> poll_frame(std::uint64_t&) override { return std::nullopt; }
    std::pair<std::uint32_t, std::uint32_t> size() override { return {360, 260}; }
    std::int32_t pointer_hint() override { return 0; }
    void close() override {
        // The exchange lets only the first close count; further calls change nothing. Destroying
        // an editor without calling close is not counted.
        if (std::exchange(open, false)) ++*closes;
    }
};

class FakeInsertHost final : public InsertHost {
public:
    // Scripted behaviour; set before use.
    bool fail_module = false, fail_instantiate = false, fail_prepare = false, fail_save = false;
    bool can_embed = true, can_window = true;
    // When filled, save_state reports this uid and not the descriptor's, which lets a test make
    // saved state and plug-in disagree.
    std::string saved_uid_override;
    // Resetting this makes both own_program_scan_options and plugin_bundle_path answer nullopt, as
    // if the program's path were unknown.
    std::optional<std::filesystem::path> program = "/fake/tessaly";
    std::filesystem::path plugins_folder = "/fake/plugins";
    std::vector<std::filesystem::path> roots;
    // Looked up by exact path. A path without an entry is still recorded as scanned but yields no
    // descriptors.
    std::map<std::filesystem::path, std::vector<PluginDescriptor>> bundles;
    std::optional<std::uint32_t> active_preset;
    std::vector<PresetEntry> presets;

    // Observations.
    std::mutex observed;
    // Written under the observed mutex, because discovery scans from its own thread. Tests read it
    // directly, so the search must be over by then.
    std::vector<std::filesystem::path> scanned;
    std::vector<std::uint64_t> prepared_rates;
    int instantiations = 0;
    std::vector<double> replacement_rates;  // offline instances built, at their rates
    float window_scale = 0;
    std::string window_title;
    // One counter for all embedded editors this host opens, so it gives the total across them.
    std::shared_ptr<int> embedded_closes = std::make_shared<int>(0);
    // Not owned, and dangling once the caller drops the instance. Only instantiate sets it;
    // replacements leave it alone.
    FakeInstance* last_instance = nullptr;

    std::unique_ptr<InsertModules> new_module_registry() override { return std::make_unique<InsertModules>(); }
    HostResult<std::shared_ptr<InsertModule>> open_shared_module(InsertModules&, const std::filesystem::path&) override {
        if (fail_module) return std::unexpected(std::string("module could not be loaded"));
        return std::make_shared<InsertModule>();
    }
    HostResult<std::unique_ptr<InsertInstance>> instantiate(const InsertModule&, const PluginDescriptor& d,
                                                            std::string_view, double rate, std::uint64_t,
                                                            const std::optional<SavedPluginState>& saved) override {
        // Failing before the counter means instantiations counts successes only.
        if (fail_instantiate) return std::unexpected(std::string("createInstance failed"));
        ++instantiations;
        auto instance = std::make_unique<FakeInstance>();
        instance->desc = d;
        instance->restored = saved;
        instance->rate = rate;
        // A substring test: "Instrument|Synth" gives an instrument that plays notes,
        // "Fx|Distortion" an effect that applies gain.
        instance->plugin->instrument = d.sub_categories.find("Instrument") != std::string::npos;
        last_instance = instance.get();
        return instance;
    }
    HostResult<std::unique_ptr<InsertInstance>> instantiate_replacement(std::unique_ptr<InsertSource> source,
                                                                        double rate, std::uint64_t) override {
        {
            // The lock covers just the recording; building the instance touches nothing shared.
            std::lock_guard lock(observed);
            replacement_rates.push_back(rate);
        }
        auto instance = std::make_unique<FakeInstance>();
        // The cast relies on the source coming from this host's capture_replacement_source. The
        // source is consumed: it is destroyed on return, so its values are copied out here.
        const auto& captured = static_cast<FakeSource&>(*source);
        instance->desc = captured.desc;
        instance->plugin->mix = captured.mix;
        instance->rate = rate;
        return instance;
    }
    HostResult<void> prepare(InsertInstance& instance, double rate, std::uint64_t) override {
        // A scripted failure leaves the instance's old rate in place and records nothing.
        if (fail_prepare) return std::unexpected(std::string("setupProcessing failed"));
        static_cast<FakeInstance&>(instance).rate = rate;
        prepared_rates.push_back(static_cast<std::uint64_t>(rate));
        return {};
    }
    HostResult<SavedPluginState> save_state(InsertInstance& instance) override {
        if (fail_save) return std::unexpected(std::string("getState failed"));
        const auto& d = instance.descriptor();
        return SavedPluginState{saved_uid_override.empty() ? d.uid : saved_uid_override, "Y29tcA==", ""};
    }
    HostResult<std::unique_ptr<InsertSource>> capture_replacement_source(InsertInstance& instance) override {
        auto source = std::make_unique<FakeSource>();
        source->desc = instance.descriptor();
        // The mix lives in the plug-in and not in the descriptor, so it has to be carried over
        // separately or the replacement would start at the default of 1.
        source->mix = static_cast<FakeInstance&>(instance).plugin->mix;
        return source;
    }
    std::optional<std::uint32_t> active_preset_index(InsertInstance&) override { return active_preset; }
    std::vector<PresetEntry> list_presets(InsertInstance&) override { return presets; }
    std::unique_ptr<InsertPort> insert_port(InsertInstance& instance) override {
        return std::make_unique<FakePort>(static_cast<FakeInstance&>(instance).plugin);
    }
    HostResult<std::unique_ptr<InsertEditorWindow>> open_editor_window(InsertInstance&, std::string_view title,
                                                                       float scale) override {
        if (!can_window) return std::unexpected(std::string("no X display"));
        window_title = title;
        window_scale = scale;
        return std::make_unique<FakeWindow>();
    }
    HostResult<std::unique_ptr<InsertEmbeddedEditor>> open_embedded_editor(InsertInstance&, float,
                                                                           std::function<void()>) override {
        // The refusal comes before an editor exists, so embedded_closes is unaffected. The
        // callback argument is never kept or called.
        if (!can_embed) return std::unexpected(std::string("plugin does not support in-app MorvekFrameSurface embedding"));
        return std::make_unique<FakeEmbedded>(embedded_closes);
    }
    std::optional<InsertScanOptions> own_program_scan_options() override {
        if (!program) return std::nullopt;
        return InsertScanOptions{*program};
    }
    InsertScanReport scan_bundles(const std::vector<std::filesystem::path>& paths, const InsertScanOptions&) override {
        InsertScanReport report;
        std::lock_guard lock(observed);
        for (const auto& p : paths) {
            scanned.push_back(p);
            // Each hit replaces the descriptors of the one before, so a call with several known
            // paths reports those of the last.
            if (auto it = bundles.find(p); it != bundles.end()) report.descriptors = it->second;
        }
        return report;
    }
    std::vector<std::filesystem::path> default_vst3_roots() override { return roots; }
    std::optional<std::filesystem::path> plugin_bundle_path(std::string_view name) override {
        if (!program) return std::nullopt;
        // Composed without looking at the disk: "Pelmora" gives plugins_folder/Pelmora.vst3
        // whether or not it exists. Tests that need the folder create it themselves.
        return plugins_folder / (std::string(name) + ".vst3");
    }
};

// A class that qualifies for the Pelmora product as it stands. Tests change one field, such as
// product_id or sub_categories, to get a near miss, so the defaults must go on matching the
// product row.
inline PluginDescriptor pelmora_descriptor(std::filesystem::path bundle = "/fake/plugins/Pelmora.vst3") {
    PluginDescriptor d;
    d.uid = "0123456789ABCDEF0123456789ABCDEF";
    d.name = "Pelmora";
    d.vendor = "Morvek Software";
    d.version = "1.0.0";
    d.category = "Audio Module Class";
    d.sub_categories = "Fx|Distortion";
    d.bundle_path = bundle;
    d.product_id = "pelmora";
    return d;
}

}  // namespace audio_out::testing
