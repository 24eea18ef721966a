// The window's repaint notifier: requests reach the toolkit handle, a replacement releases the
// old handle once, and a poisoned slot keeps its notifier and releases the new handle.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "player_kit/surface/setup.hpp"

namespace player_kit {
namespace {

TEST(RepaintNotifier, RequestsReachTheHandleAndReplacementReleasesTheOld) {
    support::RepaintSlot slot;
    auto first = std::make_shared<gui::RepaintHandle::Shared>();
    auto second = std::make_shared<gui::RepaintHandle::Shared>();
    install_repaint_notifier(slot, gui::RepaintHandle(first));
    support::request_repaint(slot);
    EXPECT_TRUE(first->pending.load());
    EXPECT_EQ(first.use_count(), 2);
    install_repaint_notifier(slot, gui::RepaintHandle(second));
    EXPECT_EQ(first.use_count(), 1);
    support::request_repaint(slot);
    EXPECT_TRUE(second->pending.load());
}

TEST(RepaintNotifier, PoisonedSlotKeepsItsNotifierAndDropsTheNewHandle) {
    support::RepaintSlot slot;
    auto kept = std::make_shared<gui::RepaintHandle::Shared>();
    install_repaint_notifier(slot, gui::RepaintHandle(kept));
    // A waker that throws poisons the slot.
    kept->waker = [] { throw std::runtime_error("broken toolkit"); };
    support::request_repaint(slot);
    ASSERT_TRUE(slot.is_poisoned());
    auto refused = std::make_shared<gui::RepaintHandle::Shared>();
    install_repaint_notifier(slot, gui::RepaintHandle(refused));
    EXPECT_EQ(refused.use_count(), 1);
    EXPECT_EQ(kept.use_count(), 2);
}

}  // namespace
}  // namespace player_kit
