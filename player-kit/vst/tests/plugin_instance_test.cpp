// The component object: its identity, buses, activation rules, the configuration half of the
// processor, its count, and what each entry answers when its body fails.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "fake_handler.hpp"
#include "vst3_abi/midi_mapping.hpp"
#include "vst3_abi/unit_info.hpp"
#include "vst_fixture.hpp"

namespace player_kit::vst {
namespace {

using namespace vst3_abi;
using testing_support::FakeHandler;
using testing_support::InstanceFixture;

// Walks the states in the order a host must use: setup, then active, then processing. A step taken
// too early answers kResultFalse and changes nothing. Going down, leaving the active state also
// ends processing.
TEST(PluginInstance, ActivationFollowsSetupAndProcessingFollowsActivation) {
    InstanceFixture f;
    EXPECT_EQ(f.component()->setActive(1), kResultFalse);  // no setupProcessing yet
    EXPECT_FALSE(f.instance->active());
    EXPECT_EQ(f.processor()->setProcessing(1), kResultFalse);  // inactive
    EXPECT_FALSE(f.instance->processing());
    EXPECT_EQ(f.processor()->getTailSamples(), 0u);

    ASSERT_EQ(f.setup(48000.0), kResultOk);
    // The tail is two seconds at the setup's rate: 2 x 48000 = 96000. Before a setup it is 0, so
    // the other tests can use it to see which rate is stored.
    EXPECT_EQ(f.processor()->getTailSamples(), 96000u);
    EXPECT_EQ(f.component()->setActive(1), kResultOk);
    EXPECT_EQ(f.setup(44100.0), kInvalidArgument);  // refused while active
    // The unchanged tail shows that the refused setup did not store 44100, which would have given
    // 88200.
    EXPECT_EQ(f.processor()->getTailSamples(), 96000u);
    EXPECT_EQ(f.processor()->setProcessing(1), kResultOk);
    EXPECT_TRUE(f.instance->processing());

    const PluginAppHandle& app = f.instance->app_handle();
    // Set by hand to imitate a sounding instance, so that the stop below has something to clear.
    // Stopping must zero `live` and raise `reset`.
    app.output->live = 1;
    EXPECT_EQ(f.processor()->setProcessing(0), kResultOk);
    EXPECT_EQ(app.reset->load(), 1);
    EXPECT_EQ(app.output->live.load(), 0);
    EXPECT_TRUE(f.instance->active());

    // The flag is still raised from the first stop. Without clearing it, the check after
    // deactivation would pass even if setActive(0) did nothing to it.
    app.reset->store(0);
    app.output->live = 1;
    EXPECT_EQ(f.processor()->setProcessing(1), kResultOk);
    // Deactivation comes while processing is still on, with no setProcessing(0) before it, so it
    // has to do the work of that stop itself.
    EXPECT_EQ(f.component()->setActive(0), kResultOk);
    EXPECT_FALSE(f.instance->active());
    EXPECT_FALSE(f.instance->processing());
    EXPECT_EQ(app.reset->load(), 1);
    EXPECT_EQ(app.output->live.load(), 0);
    // The renderer survives deactivation; a new setup may replace it.
    EXPECT_EQ(f.component()->setActive(1), kResultOk);
}

TEST(PluginInstance, SetupProcessingRefusesBadSetups) {
    InstanceFixture f;
    struct Case {
        const char* name;
        std::int32_t sample_size;
        std::int32_t max_block;
        double rate;
        tresult result;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two kinds of refusal: a sample size or block length out of range is kInvalidArgument, while
    // a rate that cannot be rendered is kResultFalse. NaN and infinity must be caught before the
    // rate becomes a whole number, because that conversion would be undefined.
    const Case cases[] = {
        {"64-bit samples", kSample64, 512, 48000, kInvalidArgument},
        {"sample size 2", 2, 512, 48000, kInvalidArgument},
        {"max block 0", kSample32, 0, 48000, kInvalidArgument},
        {"max block -1", kSample32, -1, 48000, kInvalidArgument},
        {"max block above 1,048,576", kSample32, 1'048'577, 48000, kInvalidArgument},
        {"rate 15,999", kSample32, 512, 15999, kResultFalse},
        {"rate 192,001", kSample32, 512, 192001, kResultFalse},
        {"rate NaN", kSample32, 512, nan, kResultFalse},
        {"rate inf", kSample32, 512, std::numeric_limits<double>::infinity(), kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessSetup setup{kRealtime, c.sample_size, c.max_block, c.rate};
        EXPECT_EQ(f.processor()->setupProcessing(&setup), c.result);
        // Both checks look for leftovers of the refused setup: a stored rate would give a tail,
        // and a stored setup would let the instance become active.
        EXPECT_EQ(f.processor()->getTailSamples(), 0u);
        EXPECT_EQ(f.component()->setActive(1), kResultFalse);  // nothing was stored
    }
    EXPECT_EQ(f.processor()->setupProcessing(nullptr), kInvalidArgument);
    // The limits themselves are accepted, and a fractional rate is rounded to whole Hz.
    EXPECT_EQ(f.setup(16000.0, 1), kResultOk);
    // 44099.6 rounds up to 44100, so the tail is 88200; cutting off the fraction would give 88198.
    // A second setup is allowed because the instance is not active.
    EXPECT_EQ(f.setup(44099.6, 1'048'576), kResultOk);
    EXPECT_EQ(f.processor()->getTailSamples(), 2u * 44100u);
}

TEST(PluginInstance, CountsOnlyItsTwoOutputBuses) {
    InstanceFixture f;
    struct Case {
        std::int32_t media;
        std::int32_t direction;
        std::int32_t count;
    };
    // The values 2 and -1 lie outside the media types and directions. The method returns a count
    // and not a code, so it answers 0 for them, as it does for the inputs.
    const Case cases[] = {{kAudio, kOutput, 1}, {kEvent, kOutput, 1}, {kAudio, kInput, 0}, {kEvent, kInput, 0},
                          {2, kOutput, 0},      {-1, kOutput, 0},     {kAudio, 2, 0},      {kAudio, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.media << "/" << c.direction);
        EXPECT_EQ(f.component()->getBusCount(c.media, c.direction), c.count);
    }
}

TEST(PluginInstance, DescribesItsBusesAndRefusesEveryOtherOne) {
    InstanceFixture f;
    BusInfo bus{};
    // The same struct serves both descriptions, so the channel count going from 16 to 2 shows that
    // the second call really wrote it. On the event bus the channels are MIDI channels, on the
    // audio bus speakers.
    ASSERT_EQ(f.component()->getBusInfo(kEvent, kOutput, 0, &bus), kResultOk);
    EXPECT_EQ(bus.media_type, kEvent);
    EXPECT_EQ(bus.direction, kOutput);
    EXPECT_EQ(bus.channel_count, 16);
    EXPECT_EQ(std::u16string(bus.name), u"MIDI");
    EXPECT_EQ(bus.bus_type, kMain);
    EXPECT_EQ(bus.flags, kDefaultActive);
    ASSERT_EQ(f.component()->getBusInfo(kAudio, kOutput, 0, &bus), kResultOk);
    EXPECT_EQ(bus.channel_count, 2);
    EXPECT_EQ(std::u16string(bus.name), u"Stereo");

    struct Case {
        std::int32_t media, direction, index;
    };
    // One table for both methods, so they must agree on which buses exist. Index 1 is the first
    // past the single output, and the inputs fail even at index 0.
    const Case refused[] = {{kAudio, kOutput, 1},  {kAudio, kOutput, -1}, {kAudio, kOutput, INT32_MAX},
                            {kAudio, kInput, 0},   {kEvent, kInput, 0},   {2, kOutput, 0},
                            {-1, kOutput, 0},      {kAudio, 2, 0},        {kAudio, -1, 0}};
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.media << "/" << c.direction << "/" << c.index);
        EXPECT_EQ(f.component()->getBusInfo(c.media, c.direction, c.index, &bus), kInvalidArgument);
        EXPECT_EQ(f.component()->activateBus(c.media, c.direction, c.index, 1), kInvalidArgument);
    }
    EXPECT_EQ(f.component()->getBusInfo(kAudio, kOutput, 0, nullptr), kInvalidArgument);
    // Switching an existing bus off is accepted like switching it on.
    EXPECT_EQ(f.component()->activateBus(kEvent, kOutput, 0, 0), kResultOk);
    EXPECT_EQ(f.component()->getRoutingInfo(nullptr, nullptr), kNotImplemented);
    EXPECT_EQ(f.component()->setIoMode(1), kResultOk);
}

TEST(PluginInstance, NegotiatesOneStereoOutputAnd32BitSamplesOnly) {
    InstanceFixture f;
    struct Case {
        const char* name;
        std::vector<SpeakerArrangement> inputs;
        std::vector<SpeakerArrangement> outputs;
        bool null_outputs;
        tresult result;
    };
    // An arrangement is a bit mask with one bit for each speaker: 0x37 is 110111 in binary, which
    // makes five channels. The case with null outputs still passes a count of 1, so the pointer
    // has to be checked before the array is read.
    const Case cases[] = {
        {"stereo", {}, {kStereo}, false, kResultOk},
        {"mono", {}, {kSpeakerM}, false, kResultFalse},
        {"empty", {}, {kEmpty}, false, kResultFalse},
        {"five channels", {}, {0x37}, false, kResultFalse},
        {"no outputs", {}, {}, false, kResultFalse},
        {"null outputs", {}, {kStereo}, true, kResultFalse},
        {"two outputs", {}, {kStereo, kStereo}, false, kResultFalse},
        {"with an input", {kStereo}, {kStereo}, false, kResultFalse},
    };
    // Copied for each round, because setBusArrangements takes pointers to non-const arrangements
    // and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.processor()->setBusArrangements(c.inputs.data(), static_cast<std::int32_t>(c.inputs.size()),
                                                    c.null_outputs ? nullptr : c.outputs.data(),
                                                    static_cast<std::int32_t>(c.outputs.size())),
                  c.result);
    }
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(f.processor()->getBusArrangement(kOutput, 0, &arrangement), kResultOk);
    EXPECT_EQ(arrangement, kStereo);
    EXPECT_EQ(f.processor()->getBusArrangement(kInput, 0, &arrangement), kInvalidArgument);
    EXPECT_EQ(f.processor()->getBusArrangement(kOutput, 1, &arrangement), kInvalidArgument);
    EXPECT_EQ(f.processor()->getBusArrangement(kOutput, 0, nullptr), kInvalidArgument);
    EXPECT_EQ(f.processor()->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(f.processor()->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(f.processor()->canProcessSampleSize(-1), kResultFalse);
    EXPECT_EQ(f.processor()->getLatencySamples(), 0u);
    TUID cid;
    // Filled with a visible value first, since the call answers kResultFalse but must still zero
    // the whole id.
    std::fill(std::begin(cid), std::end(cid), 'x');
    EXPECT_EQ(f.component()->getControllerClassId(cid), kResultFalse);
    EXPECT_TRUE(std::all_of(std::begin(cid), std::end(cid), [](char b) { return b == 0; }));
    EXPECT_EQ(f.component()->getControllerClassId(nullptr), kInvalidArgument);
}

// The interfaces are separate bases of one object, so their pointers may differ in address while
// they share one identity and one count. FUnknown, IPluginBase and IComponent answer with the same
// pointer, and a host can compare the FUnknown pointers to tell whether two interfaces belong to
// one object.
TEST(PluginInstance, OneObjectAnswersItsFourInterfacesAndNoOther) {
    InstanceFixture f;
    struct Case {
        const char* name;
        const Uid& iid;
        void* expected;
    };
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, f.component()},
        {"IPluginBase", IPluginBase::iid, f.component()},
        {"IComponent", IComponent::iid, f.component()},
        {"IAudioProcessor", IAudioProcessor::iid, f.processor()},
        {"IEditController", IEditController::iid, f.controller()},
        {"IProcessContextRequirements", IProcessContextRequirements::iid,
         static_cast<IProcessContextRequirements*>(f.instance)},
        {"IConnectionPoint", IConnectionPoint::iid, nullptr},
        {"IMidiMapping", IMidiMapping::iid, nullptr},
        {"IUnitInfo", kIUnitInfoIid, nullptr},
        {"IPluginFactory", IPluginFactory::iid, nullptr},
    };
    // Asked through each interface, the answer is the same.
    FUnknown* askers[] = {f.component(), f.processor(), f.controller(), static_cast<IProcessContextRequirements*>(f.instance)};
    // Repeating the table through each base checks that a caller gets the same pointers whichever
    // interface it starts from.
    for (FUnknown* asker : askers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            void* out = reinterpret_cast<void*>(1);
            EXPECT_EQ(asker->queryInterface(c.iid, &out), c.expected ? kResultOk : kNoInterface);
            EXPECT_EQ(out, c.expected);
            if (c.expected) {
                // The query added one reference for the caller. The answer 1 shows that the
                // release reached the shared count and left the fixture's own reference in place.
                EXPECT_EQ(static_cast<FUnknown*>(out)->release(), 1u);
            }
        }
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(asker->queryInterface(nullptr, &out), kInvalidArgument);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(asker->queryInterface(IComponent::iid, nullptr), kInvalidArgument);
    }
    EXPECT_EQ(static_cast<IProcessContextRequirements*>(f.instance)->getProcessContextRequirements(), 0x444u);
    // The editor view is an object of its own, not a fifth interface of the instance.
    IPlugView* view = f.controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_NE(static_cast<void*>(view), static_cast<void*>(f.instance));
    // createView hands its caller a reference, which is given back here, apart from the count of
    // the instance.
    view->release();
}

TEST(PluginInstance, TheLastReleaseWhileProcessingStopsItAsTerminateWould) {
    // Built on the heap so the test decides when the fixture ends, after it has taken the instance
    // out of it.
    auto* f = new InstanceFixture;
    ASSERT_EQ(f->setup(), kResultOk);
    ASSERT_EQ(f->component()->setActive(1), kResultOk);
    ASSERT_EQ(f->processor()->setProcessing(1), kResultOk);
    FakeHandler handler;
    ASSERT_EQ(f->controller()->setComponentHandler(&handler), kResultOk);
    // The test's own reference plus the one the controller took.
    EXPECT_EQ(handler.references.load(), 2);
    // Copies of the handle and the link are taken before the release, because the instance can no
    // longer be asked for them afterwards. They keep the words checked below alive.
    const PluginAppHandle app = f->instance->app_handle();  // the shared words outlive it
    const auto link = f->instance->controller_link();
    app.output->live = 1;
    const auto apps = live_plugin_app_count();
    // exchange leaves null in the fixture before the release runs, so deleting the fixture does
    // not meet an object that is already gone. No setProcessing(0), setActive(0) or terminate
    // comes first: the release has to do all of that.
    EXPECT_EQ(std::exchange(f->instance, nullptr)->release(), 0u);
    delete f;
    EXPECT_EQ(app.reset->load(), 1);
    EXPECT_EQ(app.output->live.load(), 0);
    EXPECT_EQ(link->closing.load(), 1);
    EXPECT_EQ(handler.references.load(), 1);  // the host's handler was let go
    // The application lives on only through the handle this test kept.
    EXPECT_EQ(live_plugin_app_count(), apps);
}

TEST(PluginInstance, TerminateClosesTheLinkAndInitializeReopensIt) {
    InstanceFixture f;
    FakeHandler handler;
    ASSERT_EQ(f.controller()->setComponentHandler(&handler), kResultOk);
    // Terminated through the controller and later initialised through the component; both calls
    // act on the same object and the same link.
    EXPECT_EQ(f.controller()->terminate(), kResultOk);
    EXPECT_EQ(handler.references.load(), 1);
    // After terminate a handler is not kept.
    EXPECT_EQ(f.controller()->setComponentHandler(&handler), kResultOk);
    // The call still answered kResultOk, so only the count shows that the closed link took no
    // reference.
    EXPECT_EQ(handler.references.load(), 1);
    EXPECT_EQ(f.component()->initialize(nullptr), kResultOk);
    EXPECT_EQ(f.controller()->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.references.load(), 2);
    // A null handler is the way to detach: the stored one is released and nothing takes its place.
    EXPECT_EQ(f.controller()->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(handler.references.load(), 1);
}

TEST(PluginInstance, ACountNearItsMaximumSaturatesAndTheObjectLivesOn) {
    InstanceFixture f;
    f.instance->reference_count() = INT64_MAX - 1;
    // Three interfaces act on the one count in turn. It reaches the maximum, stays there on the
    // next addRef and is not lowered by the release, so the object can no longer be destroyed by
    // counting.
    EXPECT_EQ(f.component()->addRef(), static_cast<std::uint32_t>(INT64_MAX));
    EXPECT_EQ(f.processor()->addRef(), static_cast<std::uint32_t>(INT64_MAX));
    EXPECT_EQ(f.controller()->release(), static_cast<std::uint32_t>(INT64_MAX));
    EXPECT_EQ(f.component()->getBusCount(kAudio, kOutput), 1);
    // Written directly, because a release cannot bring a saturated count down again.
    f.instance->reference_count() = 1;
}

TEST(PluginInstance, CountsFromEightThreadsBalance) {
    InstanceFixture f;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Even threads go through the controller and odd ones through the processor, so both
            // release paths meet on one count. The cast gives the two branches a common type.
            FUnknown* unknown = t % 2 ? static_cast<FUnknown*>(f.processor()) : f.controller();
            for (int i = 0; i < 10'000; ++i) {
                void* out = nullptr;
                // Each round takes two references and gives two back, so eight threads make
                // 160,000 of each. The fixture's reference stays throughout, so no release here
                // can reach zero; a lost update would leave the final count off 1.
                if (unknown->queryInterface(IComponent::iid, &out) == kResultOk) static_cast<FUnknown*>(out)->release();
                unknown->addRef();
                unknown->release();
            }
        });
    // The captured fixture must outlive the threads, and the count settles only once they have
    // ended.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(f.instance->reference_count().load(), 1);
}

// Every entry whose body throws: an internal failure answers kInternalError, an allocation
// failure kOutOfMemory, anything else kInternalError; counts and values answer 0, the view null.
TEST(PluginInstance, AFailingEntryAnswersItsCode) {
    // Both are declared ahead of the fixture because the probe looks at them on later calls, up to
    // the fixture's end.
    std::string failing;
    int kind = 0;
    InstanceFixture f(testing_support::failing_probe(failing, kind));
    IComponent* c = f.component();
    IAudioProcessor* p = f.processor();
    IEditController* e = f.controller();
    auto* r = static_cast<IProcessContextRequirements*>(f.instance);
    BusInfo bus{};
    TUID cid;
    SpeakerArrangement stereo = kStereo;
    ProcessSetup setup{kRealtime, kSample32, 512, 48000};
    void* out = nullptr;
    // A row holds a call still to be made, so the loop can name the entry that is to fail before
    // it runs.
    struct Result {
        const char* entry;
        std::function<tresult()> call;
    };
    // Several rows pass null, yet the expected answer is the failure's own code, so the probe has
    // to throw before an entry judges its arguments. The names must match the ones the entries
    // give the probe, or nothing would throw.
    const Result results[] = {
        {"queryInterface", [&] { return c->queryInterface(IComponent::iid, &out); }},
        {"initialize", [&] { return c->initialize(nullptr); }},
        {"terminate", [&] { return e->terminate(); }},
        {"getControllerClassId", [&] { return c->getControllerClassId(cid); }},
        {"setIoMode", [&] { return c->setIoMode(0); }},
        {"getBusInfo", [&] { return c->getBusInfo(kAudio, kOutput, 0, &bus); }},
        {"getRoutingInfo", [&] { return c->getRoutingInfo(nullptr, nullptr); }},
        {"activateBus", [&] { return c->activateBus(kAudio, kOutput, 0, 1); }},
        {"setActive", [&] { return c->setActive(0); }},
        {"setState", [&] { return c->setState(nullptr); }},
        {"getState", [&] { return e->getState(nullptr); }},
        {"setComponentState", [&] { return e->setComponentState(nullptr); }},
        {"setBusArrangements", [&] { return p->setBusArrangements(nullptr, 0, &stereo, 1); }},
        {"getBusArrangement", [&] { return p->getBusArrangement(kOutput, 0, &stereo); }},
        {"canProcessSampleSize", [&] { return p->canProcessSampleSize(kSample32); }},
        {"setupProcessing", [&] { return p->setupProcessing(&setup); }},
        {"setProcessing", [&] { return p->setProcessing(0); }},
        {"setComponentHandler", [&] { return e->setComponentHandler(nullptr); }},
    };
    // These entries cannot return a result code. Their answers are widened to one unsigned type,
    // so a count, a flag word and a view pointer can all be compared with 0; a negative count
    // would become a huge number and fail.
    struct Value {
        const char* entry;
        std::function<std::uint64_t()> call;
    };
    const Value values[] = {
        {"getBusCount", [&] { return static_cast<std::uint64_t>(c->getBusCount(kAudio, kOutput)); }},
        {"getLatencySamples", [&] { return std::uint64_t{p->getLatencySamples()}; }},
        {"getTailSamples", [&] { return std::uint64_t{p->getTailSamples()}; }},
        {"getProcessContextRequirements", [&] { return std::uint64_t{r->getProcessContextRequirements()}; }},
        {"createView", [&] { return reinterpret_cast<std::uint64_t>(e->createView("editor")); }},
    };
    const tresult codes[] = {kInternalError, kOutOfMemory, kInternalError};
    // The loop steps the variable the probe reads, so it must not declare a new one of the same
    // name.
    for (kind = 0; kind < 3; ++kind) {
        for (const Result& entry : results) {
            SCOPED_TRACE(testing::Message() << entry.entry << " kind " << kind);
            failing = entry.entry;
            EXPECT_EQ(entry.call(), codes[kind]);
        }
        for (const Value& entry : values) {
            SCOPED_TRACE(testing::Message() << entry.entry << " kind " << kind);
            failing = entry.entry;
            EXPECT_EQ(entry.call(), 0u);
        }
    }
    // Switches the failures off before the fixture is torn down, since its cleanup may go through
    // the same entries.
    failing.clear();
    // The failed queries must neither hand out a pointer nor keep a reference, and the failed
    // terminate calls must leave the count at 1 for the fixture to release.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(f.instance->reference_count().load(), 1);
}

}  // namespace
}  // namespace player_kit::vst
