// The host as the insert slot drives it through audio_out::InsertHost, over the test double's
// bundle: a module opened through the slot's registry, an instance saved and made again from its
// state, its programs, an offline replacement, the embedded editor, a scan, and failures as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "editor_double.hpp"
#include "probe_fixtures.hpp"
#include "runtime_double.hpp"
#include "support/internal_error.hpp"
#include "vst3_host/discovery/plugin_scan.hpp"
#include "vst3_host/runtime/insert_port.hpp"

namespace {

using namespace vst3_host;
using namespace runtime_double;
using namespace editor_double;
using Input = audio_out::InsertEditorInput;
using audio_out::InsertOutcome;
using recorder::ComponentSwitches;
using Samples = std::vector<float>;

// Drives the host through the insert slot's port, from opening a bundle to playing, saving,
// editing and scanning. The helper makes the host, then a registry from that host, then opens the
// double's bundle through both, and instances are made from the resulting module. The recorder is
// reset and its switches set before the bundle is opened, and a test may set them again before
// making another instance. Failures come back as text. Members are destroyed in reverse order, so
// the module goes first and the host last.
struct Slot {
    std::unique_ptr<audio_out::InsertHost> host = new_insert_host();
    std::unique_ptr<audio_out::InsertModules> modules = host->new_module_registry();
    std::shared_ptr<audio_out::InsertModule> module;

    explicit Slot(const ComponentSwitches& switches) {
        recorder::reset();
        recorder::set_switches({.component = switches});
        auto opened = host->open_shared_module(*modules, TESSALY_TEST_DOUBLE_BUNDLE);
        EXPECT_TRUE(opened) << opened.error();
        if (opened) module = *opened;
    }

    // Without a saved state this makes a fresh instance. A failure is reported here and gives
    // null, so callers assert the result before using it.
    std::unique_ptr<audio_out::InsertInstance> instance(
        const std::optional<SavedPluginState>& saved = std::nullopt, double rate = 48000) {
        auto made = host->instantiate(*module, double_descriptor(), "Tessaly", rate, 512, saved);
        EXPECT_TRUE(made) << made.error();
        return made ? std::move(*made) : nullptr;
    }
};

// The component and the controller hold different bytes, so mixing up the two halves of the state
// would show: 1, 2, 3 saves as "AQID" and 4, 5 as "BAU=".
ComponentSwitches stateful() {
    return {.controller = recorder::ControllerKind::Separate,
            .component_state = std::vector<std::uint8_t>{1, 2, 3},
            .controller_state = std::vector<std::uint8_t>{4, 5},
            .process_gain = 0.5f};
}

TEST(InsertHost, SavesAndMakesAnInstanceAgainFromItsState) {
    Slot slot(stateful());
    auto live = slot.instance();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->descriptor(), double_descriptor());
    auto saved = slot.host->save_state(*live);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (SavedPluginState{kDoubleUid, "AQID", "BAU="}));

    // Another double starts with other bytes: only the saved ones can make the text come back.
    auto other = stateful();
    other.component_state = std::vector<std::uint8_t>{9};
    recorder::set_switches({.component = other});
    auto again = slot.instance(*saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(slot.host->save_state(*again), *saved);

    auto port = slot.host->insert_port(*again);
    Samples left{0.5f, -1.0f}, right = left, none;
    EXPECT_EQ(port->process(left, right, none, none, {}, {}, false), InsertOutcome::Processed);
    EXPECT_EQ(left, (Samples{0.25f, -0.5f}));
    // The port was made before this call, so the switch on the instance has to reach a port that
    // already exists.
    again->set_bypass(true);
    EXPECT_EQ(port->process(left, right, none, none, {}, {}, false), InsertOutcome::Bypassed);
}

TEST(InsertHost, PreparesAndReplacesOffline) {
    Slot slot(stateful());
    auto live = slot.instance();
    ASSERT_TRUE(live);
    // Prepared at 44100, so the 96000 expected of the replacement can't have come from the live
    // instance.
    ASSERT_TRUE(slot.host->prepare(*live, 44100, 512));
    live->set_mix(0.5f);
    auto source = slot.host->capture_replacement_source(*live);
    ASSERT_TRUE(source) << source.error();
    // Drops the live instance's setup calls, so the line counted below can only come from the
    // replacement.
    clear_calls();
    // The source is moved in, so one capture serves one replacement.
    auto offline = slot.host->instantiate_replacement(std::move(*source), 96000, 512);
    ASSERT_TRUE(offline) << offline.error();
    // The count is used as a truth value: at least one setup call must show offline mode and the
    // rate asked for here.
    EXPECT_TRUE(std::ranges::count(plugin_calls(), "setupProcessing(offline, 32, 512, 96000)"));
    EXPECT_EQ(slot.host->save_state(**offline), slot.host->save_state(*live));

    // The replacement plays at the live mix: half the halved signal, half the dry one.
    Samples left{0.5f, -1.0f}, right = left, dry_left(2), dry_right(2);
    auto port = slot.host->insert_port(**offline);
    EXPECT_EQ(port->process(left, right, dry_left, dry_right, {}, {}, true), InsertOutcome::Processed);
    EXPECT_EQ(left, (Samples{0.375f, -0.75f}));

    live->set_bypass(true);
    // The first source was captured before the bypass was set and has been used up, so a second
    // capture is needed to show that bypass is carried over.
    auto bypassed = slot.host->capture_replacement_source(*live);
    ASSERT_TRUE(bypassed) << bypassed.error();
    auto quiet = slot.host->instantiate_replacement(std::move(*bypassed), 96000, 512);
    ASSERT_TRUE(quiet) << quiet.error();
    // Bypassed although the scratch is long enough for a mix.
    EXPECT_EQ(slot.host->insert_port(**quiet)->process(left, right, dry_left, dry_right, {}, {}, true),
              InsertOutcome::Bypassed);
}

TEST(InsertHost, ReadsTheProgramsAndTheActiveOne) {
    Slot slot({.controller = recorder::ControllerKind::Separate,
               .program_lists = {.on_controller = true, .program_count = 2, .active_preset = "1"}});
    auto live = slot.instance();
    ASSERT_TRUE(live);
    // The double holds the active program as the text "1", and the port gives it as an index.
    EXPECT_EQ(slot.host->active_preset_index(*live), 1u);
    const auto presets = slot.host->list_presets(*live);
    ASSERT_EQ(presets.size(), 2u);
    // The prefix shows that the names were read from the controller, where the switches put the
    // list.
    EXPECT_EQ(presets[1].name, "controller 1");
}

TEST(InsertHost, FailuresAreTheirTextAndForeignHandlesAreRefused) {
    Slot slot({});
    EXPECT_EQ(slot.host->open_shared_module(*slot.modules, "/nowhere/None.vst3").error(),
              "VST3 bundle not found at /nowhere/None.vst3");
    // Any class id other than the double's will do: the state is refused, and the text names both
    // ids.
    SavedPluginState foreign{"00000000000000000000000000000001", "", ""};
    auto refused =
        slot.host->instantiate(*slot.module, double_descriptor(), "Tessaly", 48000, 512, foreign);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::string("VST3 state belongs to class ") +
                                   "00000000000000000000000000000001, expected " + kDoubleUid);

    // A registry that the host didn't make is a caller's mistake, so it throws an internal error,
    // where the failures above are returned as text.
    struct Stranger final : audio_out::InsertModules {};
    Stranger stranger;
    EXPECT_THROW((void)slot.host->open_shared_module(stranger, TESSALY_TEST_DOUBLE_BUNDLE),
                 support::InternalError);
}

TEST(InsertHost, TheEmbeddedEditorShowsTheViewsFramesTakesInputAndCloses) {
    Slot slot({.controller = recorder::ControllerKind::SingleObject});
    // The view has its own reset and switches, and they must be set before the editor opens and
    // creates it.
    recorder::reset_view();
    recorder::set_view_switches({.size = {{700, 500}}, .colour = 0x00336699});
    auto live = slot.instance();
    ASSERT_TRUE(live);
    // Taken before the editor opens, so that closing it can be checked against this number and not
    // against zero.
    const int timers_before = threads_named("vst3-emb-timer");
    // Atomic because the callback may run on another thread than the one polling. It is declared
    // before the editor, so it outlives the callback that refers to it.
    std::atomic<int> repaints{0};
    auto editor = slot.host->open_embedded_editor(*live, 1.0f, [&] { ++repaints; });
    ASSERT_TRUE(editor) << editor.error();
    EXPECT_TRUE((*editor)->alive());
    EXPECT_EQ((*editor)->size(), std::pair(700u, 500u));

    std::uint64_t last = 0;
    std::optional<audio_out::InsertEditorFrame> frame;
    // The assignment inside the condition keeps the frame that ended the wait, and the checks
    // below use it.
    ASSERT_TRUE(eventually([&] { return (frame = (*editor)->poll_frame(last)).has_value(); }));
    // The frame is stored before the wake-up is sent, so a poll can see it first.
    EXPECT_TRUE(eventually([&] { return repaints.load() > 0; }));
    EXPECT_EQ(frame->width, 700u);
    EXPECT_EQ(frame->height, 500u);
    // Four bytes a pixel, with no padding at the row ends.
    ASSERT_EQ(frame->pixels.size(), 700u * 500u * 4u);
    // The switch gave 0x00336699, and the frame carries it with full alpha. In memory the bytes
    // run 99, 66, 33, FF, so index 0 is 0x99 and index 2 is 0x33.
    EXPECT_EQ(frame->pixels[0], 0x99);  // 0xFF336699 little-endian
    EXPECT_EQ(frame->pixels[2], 0x33);

    // Each kind of the port's record lands as the frame surface's own event.
    const std::pair<Input, std::string> inputs[] = {
        {{.kind = Input::Kind::PointerButton, .x = 3, .y = 4, .code = 1, .pressed = true,
          .modifiers = {.ctrl = true}},
         "view read 2 1 2 0 3 4"},
        {{.kind = Input::Kind::Wheel, .x = -1, .y = 2.5f, .modifiers = {.command = true}},
         "view read 5 0 8 0 -1 2.5"},
        {{.kind = Input::Kind::Key, .code = 34, .pressed = false}, "view read 7 0 0 35 0 0"},
        {{.kind = Input::Kind::Text, .code = 0x1F3B8}, "view read 8 0 0 127928 0 0"},
        {{.kind = Input::Kind::DarkAppearance, .pressed = true}, "view read 10 1 0 0 1 0"},
        {{.kind = Input::Kind::LanguageChange, .code = 9}, "view read 12 9 0 9 0 0"},
    };
    // The expected lines show values being converted on the way: ctrl arrives as 2 and command as
    // 8, key 34 as 35, and 0x1F3B8 as its decimal 127928.
    Calls want;
    // Filters the whole transcript each time, because other calls may be recorded between the
    // reads.
    const auto read = [] {
        Calls lines;
        for (const auto& call : recorder::transcript())
            if (call.starts_with("view read")) lines.push_back(call);
        return lines;
    };
    for (const auto& [input, line] : inputs) {
        (*editor)->forward_input(input);
        want.push_back(line);
        // Waiting for each line before sending the next fixes the order, and a lost input is named
        // by the line that never came.
        ASSERT_TRUE(eventually([&] { return read().size() == want.size(); })) << line;
    }
    // The loop compared only the number of lines, so their text is checked here.
    EXPECT_EQ(read(), want);

    clear_calls();
    (*editor)->close();
    EXPECT_FALSE((*editor)->alive());
    // Closing must end the timer thread that the editor started.
    EXPECT_EQ(threads_named_once("vst3-emb-timer", timers_before), timers_before);
    Calls calls = view_calls();
    ASSERT_GE(calls.size(), 3u);
    // Other view calls may come earlier, so only the last three are compared. The view is removed
    // and its frame cleared before the release, after which it must not be called.
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()),
              (Calls{"view removed", "view setFrame(null)", "view release"}));
    clear_calls();
    editor->reset();  // already closed: dropping it touches the view no more
    EXPECT_TRUE(view_calls().empty());
}

TEST(InsertHost, AnEmbeddedEditorRefusalIsItsText) {
    Slot slot({.controller = recorder::ControllerKind::SingleObject});
    recorder::reset_view();
    // Takes away the one interface that embedding needs, so opening fails although the instance
    // itself is sound.
    recorder::set_view_switches({.frame_surface = false});
    auto live = slot.instance();
    ASSERT_TRUE(live);
    auto editor = slot.host->open_embedded_editor(*live, 1.0f, {});
    ASSERT_FALSE(editor);
    EXPECT_EQ(editor.error(),
              "plugin editor unavailable: plugin does not support in-app MorvekFrameSurface "
              "embedding");
}

class InsertHostScan : public ScratchDir {};

TEST_F(InsertHostScan, GivesWhatTheScanGivesErrorLinesIncluded) {
    using namespace probe_fixtures;
    const auto root = folder("root");
    make_probe_bundle(root, "Good",
                      "{\"classes\":[" +
                          probe_class("476f6f64476f6f64476f6f64476f6f64", "Good") + "]}");
    // A bundle folder with nothing inside Contents, which must give an error line without hiding
    // the good bundle beside it.
    std::filesystem::create_directories(root / "Empty.vst3" / "Contents");
    const audio_out::InsertScanOptions options{kProbeHelper, std::chrono::seconds(20)};

    auto host = new_insert_host();
    const audio_out::InsertScanReport through_port = host->scan_bundles({root}, options);
    // The same folder, helper and timeout as the call through the port, so any difference comes
    // from the port's conversion.
    const ScanReport direct = vst3_host::scan_bundles({root}, {kProbeHelper, options.timeout});
    ASSERT_EQ(through_port.descriptors.size(), 1u);
    EXPECT_EQ(through_port.descriptors, direct.descriptors);
    EXPECT_EQ(through_port.descriptors[0].name, "Good");
    // The path appears twice: the scan puts the bundle in front, and the error text names it
    // again.
    EXPECT_EQ(through_port.errors, (std::vector<std::string>{
                                       (root / "Empty.vst3").native() +
                                       ": VST3 bundle not found at " +
                                       (root / "Empty.vst3").native()}));
    EXPECT_EQ(through_port.errors, direct.errors);

    const auto own = vst3_host::own_program_scan_options();
    const auto own_through_port = host->own_program_scan_options();
    // The options may be absent, and then the port must report them absent as well.
    ASSERT_EQ(own.has_value(), own_through_port.has_value());
    if (own) {
        // The port has its own options type, so the direct result is rebuilt field by field before
        // comparing.
        EXPECT_EQ(*own_through_port,
                  (audio_out::InsertScanOptions{own->program, own->timeout}));
    }
}

}  // namespace
