// Two threads at once on one object's references and attributes: ThreadSanitizer checks the
// counting and locking (this component runs under it).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "vst3_host/com/host_message.hpp"

namespace {

using namespace vst3_abi;

// Runs the same loop on two threads against one message and its attribute list, while the main
// thread keeps the owning reference. Each round pairs addRef and queryInterface with a release, so
// after both joins the count is back at one. A key written by one thread must read back its own
// value, while what both threads write is checked only for success, size or not being null,
// because the other thread may have replaced it in between.
TEST(HostObjectThreads, TwoThreadsShareReferencesAndAttributes) {
    auto message = vst3_host::new_host_message();
    IMessage* shared = message.get();
    constexpr int kRounds = 2000;

    auto worker = [shared](int which) {
        IAttributeList* list = shared->getAttributes();
        const std::string own = "id" + std::to_string(which);
        const std::uint8_t blob[4] = {1, 2, 3, static_cast<std::uint8_t>(which)};
        for (int i = 0; i < kRounds; ++i) {
            shared->addRef();
            void* again = nullptr;
            EXPECT_EQ(shared->queryInterface(IMessage::iid, &again), kResultOk);
            static_cast<IMessage*>(again)->release();
            EXPECT_EQ(list->setInt("shared", i), kResultOk);
            EXPECT_EQ(list->setInt(own.c_str(), i), kResultOk);
            std::int64_t value = -1;
            EXPECT_EQ(list->getInt(own.c_str(), &value), kResultOk);
            EXPECT_EQ(value, i);
            EXPECT_EQ(list->setBinary("blob", blob, 4), kResultOk);
            const void* data = nullptr;
            std::uint32_t size = 0;
            EXPECT_EQ(list->getBinary("blob", &data, &size), kResultOk);
            EXPECT_EQ(size, 4u);
            shared->setMessageID(own.c_str());
            EXPECT_NE(shared->getMessageID(), nullptr);
            shared->release();
        }
    };
    std::thread a(worker, 1);
    std::thread b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(message->reference_count(), 1);
    std::int64_t last = -1;
    EXPECT_EQ(shared->getAttributes()->getInt("shared", &last), kResultOk);
    // Each thread ends by writing 1999, so the final value is the same whichever one finishes
    // last.
    EXPECT_EQ(last, kRounds - 1);
}

}  // namespace
