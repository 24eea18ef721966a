// Tessaly as the program's own insert, end to end in a private Xvfb: its bundle is copied into
// a temporary "plugins" folder beside a stand-in program, the player's insert slot finds it
// there through the host's real ports (probing it out of process with this test program as its
// own probe child, as the program does), plays it, opens its editor embedded and receives a
// frame, then closes it and lets the module go.
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "audio_out/insert/insert_slot.hpp"
#include "virtual_display.hpp"
#include "vst3_host/discovery/scanner_child.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace {

namespace fs = std::filesystem;
using audio_out::InsertStatus;
using player::stream::kInsertNoteOff;
using player::stream::kInsertNoteOn;

constexpr auto kDeadline = std::chrono::seconds(60);

// The real host, with the program's folder moved to a temporary one: its "plugins" folder is
// where the slot looks for the program's bundles, and no system root is searched.
class ProgramFolderHost final : public audio_out::InsertHost {
public:
    ProgramFolderHost(std::unique_ptr<audio_out::InsertHost> host, fs::path program_folder)
        : host_(std::move(host)), folder_(std::move(program_folder)) {}

    std::optional<fs::path> plugin_bundle_path(std::string_view name) override {
        return folder_ / "plugins" / (std::string(name) + ".vst3");
    }
    std::vector<fs::path> default_vst3_roots() override { return {}; }

    std::unique_ptr<audio_out::InsertModules> new_module_registry() override { return host_->new_module_registry(); }
    audio_out::HostResult<std::shared_ptr<audio_out::InsertModule>> open_shared_module(
        audio_out::InsertModules& modules, const fs::path& bundle_path) override {
        return host_->open_shared_module(modules, bundle_path);
    }
    audio_out::HostResult<std::unique_ptr<audio_out::InsertInstance>> instantiate(
        const audio_out::InsertModule& module, const audio_out::PluginDescriptor& descriptor,
        std::string_view host_name, double sample_rate, std::uint64_t max_block,
        const std::optional<audio_out::SavedPluginState>& saved) override {
        return host_->instantiate(module, descriptor, host_name, sample_rate, max_block, saved);
    }
    audio_out::HostResult<std::unique_ptr<audio_out::InsertInstance>> instantiate_replacement(
        std::unique_ptr<audio_out::InsertSource> source, double sample_rate, std::uint64_t max_block) override {
        return host_->instantiate_replacement(std::move(source), sample_rate, max_block);
    }
    audio_out::HostResult<void> prepare(audio_out::InsertInstance& instance, double sample_rate,
                                        std::uint64_t max_block) override {
        return host_->prepare(instance, sample_rate, max_block);
    }
    audio_out::HostResult<audio_out::SavedPluginState> save_state(audio_out::InsertInstance& instance) override {
        return host_->save_state(instance);
    }
    audio_out::HostResult<std::unique_ptr<audio_out::InsertSource>> capture_replacement_source(
        audio_out::InsertInstance& instance) override {
        return host_->capture_replacement_source(instance);
    }
    std::optional<std::uint32_t> active_preset_index(audio_out::InsertInstance& instance) override {
        return host_->active_preset_index(instance);
    }
    std::vector<audio_out::PresetEntry> list_presets(audio_out::InsertInstance& instance) override {
        return host_->list_presets(instance);
    }
    std::unique_ptr<audio_out::InsertPort> insert_port(audio_out::InsertInstance& instance) override {
        return host_->insert_port(instance);
    }
    audio_out::HostResult<std::unique_ptr<audio_out::InsertEditorWindow>> open_editor_window(
        audio_out::InsertInstance& instance, std::string_view title, float content_scale) override {
        return host_->open_editor_window(instance, title, content_scale);
    }
    audio_out::HostResult<std::unique_ptr<audio_out::InsertEmbeddedEditor>> open_embedded_editor(
        audio_out::InsertInstance& instance, float content_scale, std::function<void()> repaint) override {
        return host_->open_embedded_editor(instance, content_scale, std::move(repaint));
    }
    std::optional<audio_out::InsertScanOptions> own_program_scan_options() override {
        return host_->own_program_scan_options();
    }
    audio_out::InsertScanReport scan_bundles(const std::vector<fs::path>& roots,
                                             const audio_out::InsertScanOptions& options) override {
        return host_->scan_bundles(roots, options);
    }

private:
    std::unique_ptr<audio_out::InsertHost> host_;
    fs::path folder_;
};

class CapturingOutput final : public audio_out::InsertOutput {
public:
    std::optional<std::uint32_t> rate;
    std::unique_ptr<player::hosting::InsertProcessor> processor;
    int installs = 0;
    std::optional<std::uint32_t> stream_rate() const override { return rate; }
    std::expected<void, std::string> set_insert(std::unique_ptr<player::hosting::InsertProcessor> p) override {
        processor = std::move(p);
        ++installs;
        return {};
    }
};

// The UI's wake-ups: the discovery thread and the editor's frames request a repaint.
class Wakeups {
public:
    explicit Wakeups(support::RepaintSlot& slot) {
        support::install_repaint_notifier(slot, [this] {
            const std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        });
    }
    std::uint64_t count() {
        const std::lock_guard lock(mutex_);
        return count_;
    }
    // Whether a repaint came after the `seen`th within the timeout.
    bool wait_past(std::uint64_t seen, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_ > seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

struct TemporaryProgramFolder {
    fs::path root;
    TemporaryProgramFolder() {
        std::string pattern = (fs::temp_directory_path() / "tessaly-program-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        fs::create_directories(root / "plugins");
        fs::copy(TESSALY_PLUGIN_BUNDLE, root / "plugins" / "Tessaly.vst3", fs::copy_options::recursive);
    }
    ~TemporaryProgramFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Polls the slot as the UI does, once per wake-up, until its pending load has been taken.
InsertStatus poll_until_loaded(audio_out::InsertSlot& slot, Wakeups& wakeups, audio_out::InsertOutput* output) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    InsertStatus status = InsertStatus::Ok;
    while (slot.load && std::chrono::steady_clock::now() < deadline) {
        const std::uint64_t seen = wakeups.count();
        status = audio_out::poll_insert_slot(slot, output, 1.0f);
        if (slot.load) wakeups.wait_past(seen, std::chrono::milliseconds(500));
    }
    return status;
}

bool module_mapped(const fs::path& folder) {
    struct Search {
        std::string prefix;
        bool found = false;
    } search{folder.string() + "/", false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name != nullptr && std::string_view(info->dlpi_name).starts_with(s->prefix)) s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

TEST(TessalyInTheInsertSlot, LoadsFromThePluginsFolderPlaysAndShowsItsEditorEmbedded) {
    REQUIRE_VIRTUAL_DISPLAY();
    const TemporaryProgramFolder program;
    const fs::path bundle = program.root / "plugins" / "Tessaly.vst3";
    auto repaint = std::make_shared<support::RepaintSlot>();
    Wakeups wakeups(*repaint);
    CapturingOutput output;
    output.rate = 44100;
    {
        audio_out::InsertSlot slot = audio_out::new_insert_slot(
            std::make_shared<ProgramFolderHost>(vst3_host::new_insert_host(), program.root), "Tessaly", repaint);

        // Left to itself the slot looks for the keys' companion instrument, which the program's
        // own plug-in is not: the plugins folder is there, but nothing in it qualifies.
        ASSERT_EQ(audio_out::start_insert_load(slot, player::session::PartRole::Keys, std::nullopt, false),
                  InsertStatus::Ok);
        EXPECT_EQ(poll_until_loaded(slot, wakeups, &output), InsertStatus::Incompatible);
        EXPECT_FALSE(slot.live);

        // Picked by path, it is probed, loaded at the running stream's rate, published, and its
        // editor opened embedded as the load completes.
        ASSERT_EQ(audio_out::start_insert_load(slot, player::session::PartRole::Keys, bundle, true), InsertStatus::Ok);
        ASSERT_EQ(poll_until_loaded(slot, wakeups, &output), InsertStatus::Ok);
        ASSERT_TRUE(slot.live);
        const audio_out::PluginDescriptor& descriptor = slot.live->instance->descriptor();
        EXPECT_EQ(descriptor.name, "Tessaly");
        EXPECT_EQ(descriptor.vendor, "Morvek Software");
        EXPECT_EQ(descriptor.sub_categories, "Instrument|Synth");
        EXPECT_EQ(descriptor.bundle_path, bundle);
        EXPECT_EQ(slot.live->sample_rate, 44100u);
        EXPECT_EQ(output.installs, 1);
        ASSERT_TRUE(slot.live->embedded);
        EXPECT_TRUE(slot.live->embedded->alive());
        EXPECT_FALSE(slot.live->editor_window);
        EXPECT_TRUE(module_mapped(program.root));

        // The stream comes back at 48 kHz: the plug-in is prepared again and a new processor
        // published.
        output.rate = 48000;
        ASSERT_EQ(audio_out::prepare_insert_processing(slot, output), InsertStatus::Ok);
        EXPECT_EQ(slot.live->sample_rate, 48000u);
        EXPECT_EQ(output.installs, 2);
        ASSERT_TRUE(output.processor);

        // Four seconds of a running transport, notes and all: the instrument replaces the block
        // with its own sound.
        constexpr std::size_t kFrames = 512;
        std::vector<float> left(kFrames), right(kFrames);
        player::stream::InsertEventList events;
        bool finite = true, heard = false;
        for (std::size_t block = 0; block < 48000 * 4 / kFrames; ++block) {
            clear_insert_events(events);
            if (block % 40 == 0) push_insert_event(events, {16, 0, kInsertNoteOn, 60, 100});
            if (block % 40 == 20) push_insert_event(events, {16, 0, kInsertNoteOff, 60, 0});
            std::fill(left.begin(), left.end(), 0.25f);
            std::fill(right.begin(), right.end(), 0.25f);
            const player::PlaybackTransport transport{
                .position = static_cast<double>(block * kFrames) / 24000.0, .tempo = std::nullopt, .playing = true};
            ASSERT_EQ(output.processor->process(events, transport, left, right), std::nullopt) << "block " << block;
            for (std::size_t i = 0; i < kFrames; ++i) {
                finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
                heard = heard || (left[i] != 0.25f && left[i] != 0.0f) || (right[i] != 0.25f && right[i] != 0.0f);
            }
        }
        EXPECT_TRUE(finite);
        EXPECT_TRUE(heard);
        EXPECT_FALSE(audio_out::take_insert_failure(slot));

        // A frame of the editor's own size, fully opaque.
        audio_out::InsertEmbeddedEditor& editor = *slot.live->embedded;
        std::optional<audio_out::InsertEditorFrame> frame;
        std::uint64_t serial = 0;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!frame && std::chrono::steady_clock::now() < deadline) {
            const std::uint64_t seen = wakeups.count();
            frame = editor.poll_frame(serial);
            if (!frame) wakeups.wait_past(seen, std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(frame);
        EXPECT_EQ(std::pair(frame->width, frame->height), editor.size());
        EXPECT_GE(frame->width, 360u);
        EXPECT_GE(frame->height, 260u);
        ASSERT_EQ(frame->pixels.size(), std::size_t{frame->width} * frame->height * 4);
        std::size_t translucent = 0;
        for (std::size_t i = 3; i < frame->pixels.size(); i += 4) translucent += frame->pixels[i] != 255 ? 1 : 0;
        EXPECT_EQ(translucent, 0u);
        EXPECT_EQ(audio_out::poll_insert_slot(slot, &output, 1.0f), InsertStatus::Ok);
        EXPECT_TRUE(slot.live->embedded);

        audio_out::close_insert_editors(slot);
        EXPECT_FALSE(slot.live->embedded);
        EXPECT_FALSE(slot.live->editor_window);
        EXPECT_EQ(audio_out::close_insert(slot, &output), InsertStatus::Ok);
        EXPECT_FALSE(slot.live);
        EXPECT_FALSE(output.processor);
        EXPECT_EQ(output.installs, 3);
    }
    // The slot's registry and the last processor were the module's last holders.
    EXPECT_FALSE(module_mapped(program.root));
}

}  // namespace

// This program is also its own probe child, as the program is: the scan starts it again.
int main(int argc, char** argv) {
    if (auto code = vst3_host::run_scanner_child(std::vector<std::string>(argv + 1, argv + argc))) return *code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
