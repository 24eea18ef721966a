// The controller link: queued edits reach the host's handler in order on a flush, the queue is
// bounded, and nothing is kept or delivered once the link is closing.
#include <gtest/gtest.h>

#include "fake_handler.hpp"
#include "player_kit/vst/controller_link.hpp"

namespace player_kit::vst {
namespace {

using testing_support::FakeHandler;

TEST(ControllerLink, AFlushDeliversQueuedEditsInOrder) {
    auto link = new_controller_link();
    FakeHandler handler;
    ASSERT_EQ(store_component_handler(*link, &handler), vst3_abi::kResultOk);
    queue_host_edit(*link, {HostEditKind::BeginEdit, 0, 0});
    queue_host_edit(*link, {HostEditKind::PerformEdit, 0, 0.5});
    queue_host_edit(*link, {HostEditKind::EndEdit, 0, 0});
    // ValuesChanged becomes a restart call with VST3's flag for changed parameter values, 4.
    queue_host_edit(*link, {HostEditKind::ValuesChanged, 0, 0});
    EXPECT_TRUE(handler.taken().empty());
    flush_host_edits(*link);
    EXPECT_EQ(handler.taken(), (std::vector<std::string>{"begin 0", "perform 0 0.500000", "end 0", "restart 4"}));
    // taken() returns the whole log without clearing it, so a size still at 4 means that the
    // second flush had nothing left to send.
    flush_host_edits(*link);
    EXPECT_EQ(handler.taken().size(), 4u);
    // Goes straight to the handler: it arrives with no flush in between.
    send_host_edit_now(*link, {HostEditKind::EndEdit, 0, 0});
    EXPECT_EQ(handler.taken().back(), "end 0");
    close_all_editors(*link);
    // The one reference left is the test's own; closing gave back the one the link took.
    EXPECT_EQ(handler.references.load(), 1);
}

TEST(ControllerLink, KeepsTheNewest4096AndDropsEditsWithoutAHandler) {
    auto link = new_controller_link();
    for (int i = 0; i < 5000; ++i) queue_host_edit(*link, {HostEditKind::PerformEdit, 0, i / 5000.0});
    EXPECT_EQ(link->pending.size(), kMaxQueuedHostEdits);
    // 5000 edits into 4096 places push out the oldest 904, numbers 0 to 903, so number 904 is now
    // in front.
    EXPECT_EQ(link->pending.front().value, 904 / 5000.0);
    flush_host_edits(*link);  // no handler: discarded, not kept for a later one
    FakeHandler handler;
    store_component_handler(*link, &handler);
    flush_host_edits(*link);
    EXPECT_TRUE(handler.taken().empty());
    // Storing null gives back the reference to the handler before it.
    store_component_handler(*link, nullptr);
    EXPECT_EQ(handler.references.load(), 1);
}

TEST(ControllerLink, AClosingLinkKeepsNoHandlerAndDeliversNothing) {
    auto link = new_controller_link();
    FakeHandler handler;
    store_component_handler(*link, &handler);
    queue_host_edit(*link, {HostEditKind::BeginEdit, 0, 0});
    close_all_editors(*link);
    EXPECT_TRUE(link->pending.empty());
    // A closing link still answers kResultOk, so the host sees no error, but it takes no
    // reference: the count stays at 1.
    EXPECT_EQ(store_component_handler(*link, &handler), vst3_abi::kResultOk);
    EXPECT_EQ(handler.references.load(), 1);
    queue_host_edit(*link, {HostEditKind::BeginEdit, 0, 0});
    send_host_edit_now(*link, {HostEditKind::BeginEdit, 0, 0});
    flush_host_edits(*link);
    EXPECT_TRUE(handler.taken().empty());
}

TEST(ControllerLink, ClosingClosesEveryEditorStillOpen) {
    struct Editor final : EditorShare {
        int* closed;
        explicit Editor(int* c) : closed(c) {}
        void close_editor() noexcept override { ++*closed; }
    };
    int closed = 0;
    auto link = new_controller_link();
    // The link does not keep editors alive. Only this one has an owner until the close, so it
    // alone raises the counter.
    auto kept = std::make_shared<Editor>(&closed);
    register_editor(*link, kept);
    {
        auto gone = std::make_shared<Editor>(&closed);
        register_editor(*link, gone);
    }
    register_editor(*link, std::make_shared<Editor>(&closed));  // forgets the two that are gone
    // Three were registered and two entries remain: kept, and the temporary, which was alive
    // during its own registration and expired right after it.
    EXPECT_EQ(link->editors.size(), 2u);
    close_all_editors(*link);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(link->editors.empty());
}

}  // namespace
}  // namespace player_kit::vst
