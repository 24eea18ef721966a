/*
 * Checks how a repaint slot holds, replaces, calls and releases its notifier, including after a
 * notifier has thrown. Each installed callback shares ownership of a FakeContext, so use_count()
 * shows whether the slot still keeps it and `repaints` shows whether it was called.
 */
#include "support/repaint_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Stands in for the UI toolkit's context: counts repaint requests and tells when it is released.
struct FakeContext {
    // Atomic because the threaded test may increment it from several callers at once.
    std::atomic<int> repaints{0};
};

// The pointer is moved into the callback, so an installed notifier accounts for exactly one extra
// owner.
support::RepaintSlot::Notifier notifier_for(std::shared_ptr<FakeContext> context) {
    return [context = std::move(context)] { ++context->repaints; };
}

void poison(support::RepaintSlot& slot) {
    support::install_repaint_notifier(slot, [] { throw std::runtime_error("toolkit gone"); });
    // The notifier throws inside this call. The exception must stay there and show up only as
    // poison, since letting it out would fail the calling test.
    support::request_repaint(slot);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper, not
    // the test that called it.
    ASSERT_TRUE(slot.is_poisoned());
}

TEST(RepaintSlot, AnEmptySlotCallsNothing) {
    support::RepaintSlot slot;
    EXPECT_FALSE(slot.has_notifier());
    support::request_repaint(slot);
    EXPECT_FALSE(slot.is_poisoned());
}

TEST(RepaintSlot, RequestsReachTheInstalledContext) {
    support::RepaintSlot slot;
    auto context = std::make_shared<FakeContext>();
    support::install_repaint_notifier(slot, notifier_for(context));
    support::request_repaint(slot);
    support::request_repaint(slot);
    EXPECT_EQ(context->repaints, 2);
}

TEST(RepaintSlot, ASecondInstallationReleasesTheFirstContextExactlyOnce) {
    support::RepaintSlot slot;
    auto first = std::make_shared<FakeContext>();
    auto second = std::make_shared<FakeContext>();
    support::install_repaint_notifier(slot, notifier_for(first));
    // Two owners: the local pointer and the copy inside the installed callback.
    EXPECT_EQ(first.use_count(), 2);
    support::install_repaint_notifier(slot, notifier_for(second));
    // Back to one before any further request, so the replacement itself destroyed the old
    // callback.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 2);
    support::request_repaint(slot);
    EXPECT_EQ(first->repaints, 0);
    EXPECT_EQ(second->repaints, 1);
}

TEST(RepaintSlot, APoisonedSlotKeepsItsStateReleasesTheOfferedContextAndCallsNothing) {
    support::RepaintSlot slot;
    poison(slot);
    auto offered = std::make_shared<FakeContext>();
    support::install_repaint_notifier(slot, notifier_for(offered));
    EXPECT_EQ(offered.use_count(), 1);  // the slot did not keep it
    EXPECT_TRUE(slot.has_notifier());   // the earlier (throwing) notifier is still the one held
    support::request_repaint(slot);     // and it is never called again: no throw, no count
    EXPECT_EQ(offered->repaints, 0);
}

TEST(RepaintSlot, DroppingTheLastHolderReleasesTheContext) {
    auto context = std::make_shared<FakeContext>();
    {
        auto slot = std::make_shared<support::RepaintSlot>();
        support::install_repaint_notifier(*slot, notifier_for(context));
        // The slot's callback is the second owner, and it goes when the inner scope destroys the
        // last pointer to the slot.
        EXPECT_EQ(context.use_count(), 2);
    }
    EXPECT_EQ(context.use_count(), 1);
}

TEST(RepaintSlot, ManyThreadsMayRequestWhileTheNotifierIsReplaced) {
    support::RepaintSlot slot;
    auto first = std::make_shared<FakeContext>();
    auto second = std::make_shared<FakeContext>();
    // Installed before any thread starts, so no request can find the slot empty and go uncounted.
    support::install_repaint_notifier(slot, notifier_for(first));
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) support::request_repaint(slot);
        });
    support::install_repaint_notifier(slot, notifier_for(second));
    for (auto& caller : callers) caller.join();
    // 4 threads times 1000 requests gives 4000. How they split between the contexts depends on
    // timing, so only the sum is fixed.
    EXPECT_EQ(first->repaints + second->repaints, 4000);
    EXPECT_FALSE(slot.is_poisoned());
}

}  // namespace
