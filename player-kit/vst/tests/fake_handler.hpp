// A host's component handler that records the calls it gets and counts its references.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "vst3_abi/edit_controller.hpp"

namespace player_kit::vst::testing_support {

// The reference count is atomic and the call log sits behind a mutex, so calls may arrive on a
// different thread from the one that reads them.
class FakeHandler final : public vst3_abi::IComponentHandler {
public:
    vst3_abi::tresult queryInterface(const vst3_abi::TUID, void** obj) override {
        *obj = nullptr;
        return vst3_abi::kNoInterface;
    }
    std::uint32_t addRef() override { return static_cast<std::uint32_t>(++references); }
    // Reaching zero deletes nothing, because the test owns the object and reads the count after
    // others have let go.
    std::uint32_t release() override { return static_cast<std::uint32_t>(--references); }
    vst3_abi::tresult beginEdit(std::uint32_t id) override { return note("begin " + std::to_string(id)); }
    // std::to_string prints a double with six decimals, so performEdit(7, 0.5) is logged as
    // "perform 7 0.500000".
    vst3_abi::tresult performEdit(std::uint32_t id, double value) override {
        return note("perform " + std::to_string(id) + " " + std::to_string(value));
    }
    vst3_abi::tresult endEdit(std::uint32_t id) override { return note("end " + std::to_string(id)); }
    vst3_abi::tresult restartComponent(std::int32_t flags) override { return note("restart " + std::to_string(flags)); }

    // Returns a copy made under the lock and leaves the log as it is, so a second call gives the
    // earlier entries again.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::atomic<int> references{1};  // the test's own

private:
    vst3_abi::tresult note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        return vst3_abi::kResultOk;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

}  // namespace player_kit::vst::testing_support
