/*
 * Checks the shared base of the host's reference-counted objects: how it answers interface
 * queries, counts references and frees itself, and how exceptions stop at the call boundary. The
 * objects used here carry two interfaces, each with its own table, which have to act as one object
 * with one count. A small counting class shows when destruction happens, while the count's limits
 * are tested on RefCount directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "support/internal_error.hpp"
#include "vst3_abi/host_application.hpp"
#include "vst3_abi/ibstream.hpp"
#include "vst3_host/com/host_application.hpp"
#include "vst3_host/com/host_object.hpp"
#include "vst3_host/com/memory_stream.hpp"

namespace {

using namespace vst3_abi;
using vst3_host::RefCount;

// A two-interface host object that counts its destructions.
int g_destroyed = 0;
class Counted final : public vst3_host::HostObject<Counted, IHostApplication,
                                                   IPlugInterfaceSupport> {
public:
    static Counted* create() { return new Counted; }
    tresult getName(String128) noexcept override { return kResultOk; }
    tresult createInstance(TUID, TUID, void**) noexcept override { return kNotImplemented; }
    tresult isPlugInterfaceSupported(const TUID) noexcept override { return kResultFalse; }

private:
    // The base deletes the object when the count runs out, so it needs access to the private
    // destructor. Other code cannot delete a Counted and has to release it.
    friend class vst3_host::HostObject<Counted, IHostApplication, IPlugInterfaceSupport>;
    Counted() = default;
    ~Counted() { ++g_destroyed; }
};

TEST(HostObject, QueryInterfaceRefusesNullArgumentsWritingOnlyWhatItMay) {
    auto host = vst3_host::new_host_application("Tessaly");
    EXPECT_EQ(host->queryInterface(FUnknown::iid, nullptr), kInvalidArgument);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(host->queryInterface(nullptr, &out), kInvalidArgument);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(host->queryInterface(IBStream::iid, &out), kNoInterface);
    EXPECT_EQ(out, nullptr);
    // Refused queries must not take a reference.
    EXPECT_EQ(host->reference_count(), 1);
}

TEST(HostObject, BothTablesAnswerAlikeAndFUnknownGivesTheFirst) {
    auto host = vst3_host::new_host_application("Tessaly");
    IHostApplication* first = host.get();
    IPlugInterfaceSupport* second = host.get();
    // The second interface lies one pointer after the first, so a query has to return an adjusted
    // address and not merely the object's start.
    ASSERT_EQ(reinterpret_cast<char*>(second) - reinterpret_cast<char*>(first),
              static_cast<std::ptrdiff_t>(sizeof(void*)));

    for (FUnknown* via : {static_cast<FUnknown*>(first), static_cast<FUnknown*>(second)}) {
        void* out = nullptr;
        ASSERT_EQ(via->queryInterface(FUnknown::iid, &out), kResultOk);
        EXPECT_EQ(out, static_cast<void*>(first));
        ASSERT_EQ(via->queryInterface(IHostApplication::iid, &out), kResultOk);
        EXPECT_EQ(out, static_cast<void*>(first));
        ASSERT_EQ(via->queryInterface(IPlugInterfaceSupport::iid, &out), kResultOk);
        EXPECT_EQ(out, static_cast<void*>(second));
    }
    // One reference from creation plus three successful queries through each of two pointers makes
    // seven; the six releases leave the one that host holds.
    EXPECT_EQ(host->reference_count(), 7);
    for (int i = 0; i < 6; ++i) host->release();
}

TEST(HostObject, AddRefThenReleaseReturnsTheCountBeforeAndTheLastReleaseFreesOnce) {
    g_destroyed = 0;
    Counted* object = Counted::create();
    IPlugInterfaceSupport* second = object;
    EXPECT_EQ(object->addRef(), 2u);
    EXPECT_EQ(second->addRef(), 3u);
    EXPECT_EQ(second->release(), 2u);
    EXPECT_EQ(object->release(), 1u);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(second->release(), 0u);  // the last reference may go through either table
    EXPECT_EQ(g_destroyed, 1);
}

TEST(RefCount, SaturatesAtTheMaximumAndThenNeverFrees) {
    RefCount count(RefCount::kSaturated - 1);
    bool last = true;
    EXPECT_EQ(count.add(), static_cast<std::uint32_t>(RefCount::kSaturated));
    EXPECT_EQ(count.add(), static_cast<std::uint32_t>(RefCount::kSaturated));
    EXPECT_EQ(count.value(), RefCount::kSaturated);
    // Once the count has stuck, its true value is lost, so a release must not lower it: doing so
    // could free an object still in use.
    EXPECT_EQ(count.release(last), static_cast<std::uint32_t>(RefCount::kSaturated));
    EXPECT_FALSE(last);
    EXPECT_EQ(count.value(), RefCount::kSaturated);
}

TEST(RefCount, CutsTheCountTo32BitsAndIgnoresAReleaseBelowZero) {
    RefCount big(0x1'0000'0004);
    bool last = true;
    // Adding one gives 0x100000005, whose low 32 bits are 5.
    EXPECT_EQ(big.add(), 5u);
    EXPECT_EQ(big.release(last), 4u);
    EXPECT_FALSE(last);

    RefCount one;
    EXPECT_EQ(one.release(last), 0u);
    EXPECT_TRUE(last);
    EXPECT_EQ(one.release(last), 0u);  // a plug-in releasing more than it held
    // Reporting the last release a second time would make the owner free the object twice.
    EXPECT_FALSE(last);
    EXPECT_EQ(one.value(), 0);
}

TEST(HostObject, AFailureInsideABodyBecomesInternalErrorAtTheBoundary) {
    EXPECT_EQ(vst3_host::guarded([]() -> tresult { throw support::InternalError("broken"); }),
              kInternalError);
    // An int is not derived from std::exception, so the guard has to catch everything, not just
    // the standard hierarchy.
    EXPECT_EQ(vst3_host::guarded([]() -> tresult { throw 42; }), kInternalError);
    // There is no result to carry the failure here, so the exception is swallowed.
    EXPECT_NO_THROW(vst3_host::guarded_void([] { throw std::runtime_error("lost"); }));
}

}  // namespace
