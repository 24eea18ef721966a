// Plug-in objects over a real session whose takes are built by hand, so a test waits
// milliseconds for the worker instead of a composition.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "player/testing/default_takes.hpp"
#include "player_kit/vst/plugin_factory.hpp"
#include "player_kit/vst/plugin_instance.hpp"
#include "support/internal_error.hpp"
#include "vst3_abi/process_setup.hpp"

namespace player_kit::vst::testing_support {

// Makes the entry named `failing` throw: kind 0 an internal error, 1 an allocation failure, any
// other an int. Both are read at each call, so a test changes them between calls.
inline EntryProbe failing_probe(const std::string& failing, const int& kind) {
    return [&failing, &kind](std::string_view entry) {
        if (entry != failing) return;
        if (kind == 0) throw support::InternalError("probe");
        if (kind == 1) throw std::bad_alloc();
        throw 7;
    };
}

inline ProductIdentity test_identity() { return ProductIdentity{"Tessaly", "TS\u201301", 0x4AA9FD}; }

inline PluginAppSeams quick_seams() {
    PluginAppSeams seams;
    seams.model.session.preparation.generate = [](const player::session::Settings&,
                                                  const player::chart::ChartPreset& preset, std::uint32_t)
        -> std::expected<player::parts::PreparedScore, std::string> {
        return player::testing::default_take(preset.role, 4);
    };
    return seams;
}

inline PluginAppHandle quick_app() {
    auto handle = create_plugin_app(test_identity(), quick_seams());
    if (!handle) throw std::runtime_error("the test application could not be built");
    return std::move(*handle);
}

// A factory whose applications are quick and counted.
struct FactoryFixture {
    std::shared_ptr<std::atomic<int>> apps_built = std::make_shared<std::atomic<int>>(0);
    PluginFactory* factory = nullptr;

    explicit FactoryFixture(EntryProbe probe = {}, bool fail_session = false) {
        PluginFactoryConfig config;
        config.class_name = "Tessaly";
        config.create_app = [built = apps_built, fail_session]() -> std::optional<PluginAppHandle> {
            ++*built;
            auto seams = quick_seams();
            seams.model.session.fail_thread_spawn = fail_session;
            return create_plugin_app(test_identity(), seams);
        };
        config.probe = std::move(probe);
        factory = new_plugin_factory(std::move(config));
    }
    ~FactoryFixture() {
        if (factory) factory->release();
    }
};

// An instance with one reference, released at the end of the test unless a test takes it.
struct InstanceFixture {
    PluginInstance* instance;

    explicit InstanceFixture(EntryProbe probe = {})
        : instance(new_plugin_instance(quick_app(), std::move(probe)).release()) {}
    ~InstanceFixture() {
        if (instance) instance->release();
    }
    vst3_abi::IComponent* component() const { return instance; }
    vst3_abi::IAudioProcessor* processor() const { return instance; }
    vst3_abi::IEditController* controller() const { return instance; }

    vst3_abi::tresult setup(double rate = 48000.0, std::int32_t max_block = 512) const {
        vst3_abi::ProcessSetup setup{vst3_abi::kRealtime, vst3_abi::kSample32, max_block, rate};
        return instance->setupProcessing(&setup);
    }
};

// An instance prepared at 48 kHz for blocks of 512, active and processing.
struct RunningFixture : InstanceFixture {
    explicit RunningFixture(EntryProbe probe = {}) : InstanceFixture(std::move(probe)) {
        if (setup(48000.0, 512) != vst3_abi::kResultOk || component()->setActive(1) != vst3_abi::kResultOk ||
            processor()->setProcessing(1) != vst3_abi::kResultOk)
            throw std::runtime_error("the instance does not start");
    }
};

}  // namespace player_kit::vst::testing_support
