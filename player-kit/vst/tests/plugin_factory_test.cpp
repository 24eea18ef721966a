// The factory: its own count per call, the one class at index 0, the ids it answers, the
// refusals of createInstance and what a failing entry answers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include "vst3_abi/edit_controller.hpp"
#include "vst_fixture.hpp"

namespace player_kit::vst {
namespace {

using namespace vst3_abi;
using testing_support::FactoryFixture;
using testing_support::test_identity;

TEST(PluginFactory, EveryCallBuildsItsOwnFactoryWithOneReference) {
    // The live count covers the whole process, so the test compares against a baseline and not
    // against zero.
    const auto factories = live_plugin_factory_count();
    IPluginFactory* first = get_plugin_factory(test_identity());
    IPluginFactory* second = get_plugin_factory(test_identity());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(live_plugin_factory_count(), factories + 2);
    // addRef and release answer the new count. After the answer 0 the factory is gone, and `first`
    // must not be used again.
    EXPECT_EQ(first->addRef(), 2u);
    EXPECT_EQ(first->release(), 1u);
    EXPECT_EQ(first->release(), 0u);
    EXPECT_EQ(second->release(), 0u);
    EXPECT_EQ(live_plugin_factory_count(), factories);
}

TEST(PluginFactory, DescribesOneClassAtIndexZeroOnly) {
    FactoryFixture f;
    EXPECT_EQ(f.factory->countClasses(), 1);
    // The values on either side of the one valid index, plus the largest, which would expose a
    // check that adds to the index before comparing.
    for (std::int32_t index : {-1, 1, INT32_MAX}) {
        SCOPED_TRACE(index);
        PClassInfo basic{};
        PClassInfo2 full{};
        EXPECT_EQ(f.factory->getClassInfo(index, &basic), kInvalidArgument);
        EXPECT_EQ(f.factory->getClassInfo2(index, &full), kInvalidArgument);
    }
    EXPECT_EQ(f.factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(f.factory->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(f.factory->getFactoryInfo(nullptr), kInvalidArgument);
    PClassInfo2 full{};
    ASSERT_EQ(f.factory->getClassInfo2(0, &full), kResultOk);
    // A class id is raw bytes that may include zeros, so it is compared as an id and not as a C
    // string.
    EXPECT_TRUE(uid_equals(full.cid, kPluginClassId));
    EXPECT_STREQ(full.name, "Tessaly");
}

TEST(PluginFactory, AnswersTheFactoryIdsAndNothingElse) {
    FactoryFixture f;
    struct Case {
        const char* name;
        const Uid& iid;
        tresult result;
    };
    // The factory stops at IPluginFactory2. A host that asks for IPluginFactory3 has to be told
    // no, since calling methods the object lacks would run off its function table.
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, kResultOk},          {"IPluginFactory", IPluginFactory::iid, kResultOk},
        {"IPluginFactory2", IPluginFactory2::iid, kResultOk}, {"IPluginFactory3", IPluginFactory3::iid, kNoInterface},
        {"IComponent", IComponent::iid, kNoInterface},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a non-null value shows that a refusal itself writes null.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(f.factory->queryInterface(c.iid, &out), c.result);
        if (c.result == kResultOk) {
            // The three accepted ids share one pointer, because each of these interfaces extends
            // the one before it.
            EXPECT_EQ(out, static_cast<IPluginFactory2*>(f.factory));
            // A successful query adds a reference for the caller. Giving it back returns the count
            // to the fixture's single one, which also shows that exactly one was added.
            EXPECT_EQ(f.factory->release(), 1u);
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(f.factory->queryInterface(nullptr, &out), kInvalidArgument);
    EXPECT_EQ(out, nullptr);
    // With nowhere to store the pointer, the query must refuse before taking a reference that
    // nobody could release.
    EXPECT_EQ(f.factory->queryInterface(FUnknown::iid, nullptr), kInvalidArgument);
}

TEST(PluginFactory, CreateInstanceRefusesWithoutBuildingOrLeavingAnything) {
    FactoryFixture f;
    const Uid other = make_uid(0x4D72766B, 0x54736C79, 0x41756469, 0x6F303032);
    struct Case {
        const char* name;
        const char* cid;
        const char* iid;
        bool out;
        tresult result;
        int apps_built;
    };
    // The last column shows how far a call got. Null arguments and a foreign class id are turned
    // away before an application is built, so it is 0. An unrecognised interface is found only by
    // asking the finished instance, so one application is built and then has to be destroyed
    // again.
    const Case cases[] = {
        {"null class id", nullptr, IComponent::iid, true, kInvalidArgument, 0},
        {"null interface id", kPluginClassId, nullptr, true, kInvalidArgument, 0},
        {"null out", kPluginClassId, IComponent::iid, false, kInvalidArgument, 0},
        {"other class id", other, IComponent::iid, true, kNoInterface, 0},
        {"unrecognised interface", kPluginClassId, IConnectionPoint::iid, true, kNoInterface, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *f.apps_built = 0;
        // Baselines for this case: whatever the call built on the way to its refusal must be gone
        // when it returns.
        const auto instances = live_plugin_instance_count();
        const auto apps = live_plugin_app_count();
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(f.factory->createInstance(c.cid, c.iid, c.out ? &out : nullptr), c.result);
        // The out value is checked only where both ids and the out pointer were given; the other
        // cases are judged by their result code alone.
        if (c.out && c.cid && c.iid) {
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(*f.apps_built, c.apps_built);
        EXPECT_EQ(live_plugin_instance_count(), instances);
        EXPECT_EQ(live_plugin_app_count(), apps);
    }
}

TEST(PluginFactory, ASessionThatCannotStartAnswersOutOfMemory) {
    // The builder runs, hence the one application counted below, but its session fails to start.
    // The caller sees that as kOutOfMemory and a null pointer.
    FactoryFixture f({}, /*fail_session=*/true);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(f.factory->createInstance(kPluginClassId, IComponent::iid, &out), kOutOfMemory);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(*f.apps_built, 1);
}

TEST(PluginFactory, InstancesAnswerEachInterfaceAndOutliveTheirFactory) {
    const auto instances = live_plugin_instance_count();
    const auto apps = live_plugin_app_count();
    void* out = nullptr;
    {
        FactoryFixture f;
        // The factory is released at the end of this block while `out` still holds the instance,
        // so the calls below show that the instance does not depend on it.
        ASSERT_EQ(f.factory->createInstance(kPluginClassId, IEditController::iid, &out), kResultOk);
    }
    EXPECT_EQ(live_plugin_instance_count(), instances + 1);
    EXPECT_EQ(live_plugin_app_count(), apps + 1);
    auto* controller = static_cast<IEditController*>(out);
    // The three pointers share one count. createInstance gives 1 and the two queries raise it to
    // 3, so the releases at the end answer 2, 1 and 0, and the last one destroys the instance and
    // its application.
    void* component = nullptr;
    ASSERT_EQ(controller->queryInterface(IComponent::iid, &component), kResultOk);
    void* identity = nullptr;
    ASSERT_EQ(controller->queryInterface(FUnknown::iid, &identity), kResultOk);
    EXPECT_EQ(identity, component);  // FUnknown is the IComponent pointer
    EXPECT_EQ(static_cast<FUnknown*>(identity)->release(), 2u);
    EXPECT_EQ(static_cast<IComponent*>(component)->release(), 1u);
    EXPECT_EQ(controller->release(), 0u);
    EXPECT_EQ(live_plugin_instance_count(), instances);
    EXPECT_EQ(live_plugin_app_count(), apps);
}

// Each entry's body made to throw each kind of failure: nothing reaches the caller, and the
// answer says what happened.
TEST(PluginFactory, AFailingEntryAnswersItsCode) {
    // The probe reads both variables during later calls, so they are declared ahead of the fixture
    // and outlive it.
    std::string failing;
    int kind = 0;
    FactoryFixture f(testing_support::failing_probe(failing, kind));
    // Indexed by kind: only kind 1, the allocation failure, answers kOutOfMemory.
    const tresult results[] = {kInternalError, kOutOfMemory, kInternalError};
    // The loop steps the variable the probe watches. Declaring a new `kind` here would hide it,
    // and the probe would keep throwing the first kind.
    for (kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        failing = "getFactoryInfo";
        PFactoryInfo info{};
        EXPECT_EQ(f.factory->getFactoryInfo(&info), results[kind]);
        failing = "getClassInfo";
        PClassInfo basic{};
        EXPECT_EQ(f.factory->getClassInfo(0, &basic), results[kind]);
        failing = "getClassInfo2";
        PClassInfo2 full{};
        EXPECT_EQ(f.factory->getClassInfo2(0, &full), results[kind]);
        failing = "countClasses";
        // This entry returns a plain count with no room for an error code, so a failure reads as
        // no classes.
        EXPECT_EQ(f.factory->countClasses(), 0);
        // The factory's query has a longer probe name than the instance's, so the two can be made
        // to fail separately.
        failing = "factory queryInterface";
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(f.factory->queryInterface(FUnknown::iid, &out), results[kind]);
        failing = "createInstance";
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(f.factory->createInstance(kPluginClassId, IComponent::iid, &out), results[kind]);
        EXPECT_EQ(out, nullptr);
        // A failure inside the new instance's own query: the instance is gone again.
        const auto instances = live_plugin_instance_count();
        failing = "queryInterface";
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(f.factory->createInstance(kPluginClassId, IComponent::iid, &out), results[kind]);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(live_plugin_instance_count(), instances);
    }
}

TEST(PluginFactory, ACountAtItsMaximumStaysThereAndTheFactoryLivesOn) {
    FactoryFixture f;
    // From one below the maximum, the first addRef reaches it and the second stays there, and the
    // release does not lower it. The answers keep only the low 32 bits of the count, so each of
    // them is 0xFFFFFFFF.
    f.factory->reference_count() = INT64_MAX - 1;
    EXPECT_EQ(f.factory->addRef(), static_cast<std::uint32_t>(INT64_MAX));
    EXPECT_EQ(f.factory->addRef(), static_cast<std::uint32_t>(INT64_MAX));
    EXPECT_EQ(f.factory->release(), static_cast<std::uint32_t>(INT64_MAX));
    EXPECT_EQ(f.factory->reference_count().load(), INT64_MAX);
    // Still answering; the fixture's own release leaves it alive (a leak, not a crash).
    EXPECT_EQ(f.factory->countClasses(), 1);
    // Assigned directly, since neither addRef nor release moves a count that has reached the
    // maximum.
    f.factory->reference_count() = 1;
}

}  // namespace
}  // namespace player_kit::vst
