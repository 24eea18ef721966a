/*
 * Runs the scanner child's dispatcher inside the test process and checks its two results: the exit
 * code and the JSON reply it writes to standard input's descriptor. No code means the arguments
 * name no scanner mode, 2 means a mode was named with bad arguments, 1 means descriptor 0 is no
 * pipe, and 0 means a reply was written, be it `Ok` or `Err`. The double is loaded into this same
 * process, so switches set before a call shape the reply and the transcript can be read after it.
 * Descriptor 0 belongs to the whole process, so calls must run one after another.
 */
#include "vst3_host/discovery/scanner_child.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "probe_fixtures.hpp"
#include "vst3_host/bundle/shared_module.hpp"
#include "vst3_host/discovery/factory_inspection.hpp"
#include "vst3_host/discovery/probe_reply.hpp"
#include "vst3_host/test_double/recorder.hpp"

namespace {

namespace fs = std::filesystem;
namespace recorder = vst3_host::test_double;
using namespace probe_fixtures;
using vst3_host::run_scanner_child;

// `code` is empty when the dispatcher did not recognise the arguments as its own; `written` is
// what came through the pipe up to its end.
struct ChildCall {
    std::optional<int> code;
    std::string written;
};

// Runs the dispatcher in this process with `input` as standard input, restored afterwards.
std::optional<int> call_with_stdin(const std::vector<std::string>& args, int input) {
    // `dup` gives -1 when the test process was started with descriptor 0 closed. In that case the
    // descriptor is closed again afterwards instead of being restored.
    const int saved = ::dup(0);
    ::dup2(input, 0);
    const auto code = run_scanner_child(args);
    if (saved >= 0) {
        ::dup2(saved, 0);
        ::close(saved);
    } else {
        ::close(0);
    }
    return code;
}

// As a probe child runs: standard input is the write end of a pipe that we read to its end.
ChildCall call_with_pipe(const std::vector<std::string>& args) {
    int ends[2];
    // Close-on-exec keeps the ends out of other programs: a write end left open elsewhere would
    // keep the reader from seeing the end of the pipe.
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ChildCall call;
    // The pipe is drained while the dispatcher runs, because a reply larger than the pipe's buffer
    // would otherwise block the writer for good.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t count;
        while ((count = ::read(ends[0], buffer, sizeof buffer)) > 0)
            call.written.append(buffer, static_cast<std::size_t>(count));
    });
    // This thread sets `code` while the reader appends to `written`; they are separate members, so
    // no lock is needed.
    call.code = call_with_stdin(args, ends[1]);
    ::close(ends[1]);  // with fd 0 restored, the pipe's last write end
    // `written` is complete, and may be read here, once the reader has ended.
    reader.join();
    ::close(ends[0]);
    return call;
}

const std::string kUid = "4d72766b54736c79417564696f303031";  // the test double's class

// The host name comes last here so that it can have a default, but it goes before the rate and the
// block in the argument list.
std::vector<std::string> presets_args(std::string uid, std::string rate, std::string block,
                                      std::string host = "Tessaly") {
    return {"--vst3-presets", kTestDoubleBundle.native(), kTestDoubleModule.native(),
            std::move(uid), std::move(host), std::move(rate), std::move(block)};
}

// The message is inserted without JSON escaping, so this suits messages that hold no quotes,
// backslashes or control characters.
std::string err_reply(const std::string& message) {
    return "{\"version\":1,\"result\":{\"Err\":\"" + message + "\"}}";
}

class ScannerChild : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        // The recorder is shared by the whole process, so calls recorded by an earlier test would
        // otherwise show in this one's transcript.
        recorder::reset();
    }
};

TEST_F(ScannerChild, RecognisesItsModesByExitCode) {
    const std::string b = kTestDoubleBundle.native();
    const std::string m = kTestDoubleModule.native();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::optional<int> code;
    };
    // The first argument must match a mode's flag exactly; a near miss gives no code, while a
    // wrong count or value after a true flag gives 2. The block is an unsigned 64-bit number with
    // one optional plus: 18446744073709551615, which is 2^64 - 1, passes and one more does not.
    const std::vector<Case> cases = {
        {"no arguments", {}, std::nullopt},
        {"the flag alone", {"--vst3-probe"}, 2},
        {"three values", {"--vst3-probe", b, m, "x"}, 2},
        {"capitals", {"--VST3-PROBE", b, m}, std::nullopt},
        {"an extra letter", {"--vst3-probes", b, m}, std::nullopt},
        {"a prefix", {"--vst3-prob", b, m}, std::nullopt},
        {"a first argument that is not UTF-8", {"--vst3-probe\xff", b, m}, std::nullopt},
        {"presets with six", {"--vst3-presets", b, m, kUid, "Tessaly", "48000"}, 2},
        {"block with a plus", presets_args(kUid, "48000", "+512"), 0},
        {"the largest block", presets_args(kUid, "48000", "18446744073709551615"), 0},
        {"block with a trailing space", presets_args(kUid, "48000", "512 "), 2},
        {"block with a minus", presets_args(kUid, "48000", "-1"), 2},
        {"a lone plus", presets_args(kUid, "48000", "+"), 2},
        {"an empty block", presets_args(kUid, "48000", ""), 2},
        {"block 2^64", presets_args(kUid, "48000", "18446744073709551616"), 2},
        {"block with two pluses", presets_args(kUid, "48000", "++512"), 2},
        {"rate with an exponent", presets_args(kUid, "4.8e4", "512"), 0},
        {"rate INF", presets_args(kUid, "INF", "512"), 0},
        {"rate with a sign", presets_args(kUid, "+48000", "512"), 0},
        {"rate with a unit", presets_args(kUid, "48000Hz", "512"), 2},
        {"rate with two signs", presets_args(kUid, "+-5", "512"), 2},
        {"rate with two minuses", presets_args(kUid, "--5", "512"), 2},
        {"rate with a NaN payload", presets_args(kUid, "nan(1)", "512"), 2},
        {"rate with a space", presets_args(kUid, " 48000", "512"), 2},
        {"an empty rate", presets_args(kUid, "", "512"), 2},
        {"a class uid that is not UTF-8", presets_args("\xc3", "48000", "512"), 2},
        {"a host name that is not UTF-8", presets_args(kUid, "48000", "512", "\xff"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto call = call_with_pipe(c.args);
        EXPECT_EQ(call.code, c.code);
        // An empty optional also differs from 0, so this covers the unrecognised arguments as well
        // as the refused ones.
        if (c.code != 0) {
            EXPECT_EQ(call.written, "");
        }
    }
}

TEST(ScannerChildSampleRate, TakesTheNumberWordsInAnyCase) {
    EXPECT_EQ(vst3_host::parse_probe_sample_rate("-48000"), -48000.0);
    EXPECT_EQ(vst3_host::parse_probe_sample_rate("44100.5"), 44100.5);
    EXPECT_EQ(vst3_host::parse_probe_sample_rate("-Infinity"), -INFINITY);
    // NaN compares unequal to itself, so it cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*vst3_host::parse_probe_sample_rate("NaN")));
    EXPECT_EQ(vst3_host::parse_probe_sample_rate("0x10"), std::nullopt);
}

TEST_F(ScannerChild, WritesNothingWhenStandardInputIsNoPipe) {
    // `this->` is needed because the new variable `file` already hides the member function inside
    // its own initialiser.
    const fs::path file = this->file("stdin-file", "");
    // Opened for writing too, so a stray reply would succeed and show in the file size below.
    const int regular = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const std::vector<std::string> probe = {"--vst3-probe", kTestDoubleBundle.native(),
                                            kTestDoubleModule.native()};
    EXPECT_EQ(call_with_stdin(probe, regular), 1);
    EXPECT_EQ(call_with_stdin(presets_args(kUid, "48000", "512"), regular), 1);
    EXPECT_EQ(call_with_stdin(probe, null), 1);
    EXPECT_EQ(fs::file_size(file), 0u);
    // The channel is checked before any module is touched.
    EXPECT_EQ(recorder::transcript(), std::vector<std::string>{});
    ::close(regular);
    ::close(null);
}

TEST_F(ScannerChild, ListsTheAudioClassesOfAModule) {
    recorder::Switches switches;
    switches.classes[0].name = "Probe Me";
    recorder::set_switches(switches);
    const auto call = call_with_pipe({"--vst3-probe", kTestDoubleBundle.native(),
                                      kTestDoubleModule.native()});
    EXPECT_EQ(call.code, 0);
    // The reply is compared byte for byte, so the order of the keys and the explicit null count
    // too.
    EXPECT_EQ(call.written,
              "{\"version\":1,\"result\":{\"Ok\":[{\"uid\":\"" + kUid +
                  "\",\"name\":\"Probe Me\",\"vendor\":\"Morvek Test\",\"version\":\"1.0.0\","
                  "\"sub_categories\":\"Instrument|Synth\",\"morvek_product_id\":null}]}}");
    // The module is unloaded before the reply is written.
    EXPECT_EQ(recorder::transcript().back(), "unload");
}

// Finding no audio class is a valid answer: the reply is `Ok` with an empty list, not `Err`.
TEST_F(ScannerChild, AModuleWithoutAudioClassesAnswersAnEmptyList) {
    recorder::Switches switches;
    switches.classes[0].category = "Component Controller Class";
    recorder::set_switches(switches);
    const auto call = call_with_pipe({"--vst3-probe", kTestDoubleBundle.native(),
                                      kTestDoubleModule.native()});
    EXPECT_EQ(call.code, 0);
    EXPECT_EQ(call.written, "{\"version\":1,\"result\":{\"Ok\":[]}}");
}

TEST_F(ScannerChild, ALoadErrorIsAnErrReply) {
    const fs::path missing = kTestDoubleBundle / "Contents" / "x86_64-linux" / "Missing.so";
    // Loading the same missing path directly yields the message, so the test does not depend on
    // the loader's wording.
    const auto expected = vst3_host::load_module_handle(missing);
    ASSERT_FALSE(expected.has_value());
    for (const auto& args : {std::vector<std::string>{"--vst3-probe", kTestDoubleBundle.native(),
                                                      missing.native()},
                             std::vector<std::string>{"--vst3-presets", kTestDoubleBundle.native(),
                                                      missing.native(), kUid, "Tessaly", "48000",
                                                      "512"}}) {
        const auto call = call_with_pipe(args);
        // A failed load still exits with 0, since the failure travels in the reply.
        EXPECT_EQ(call.code, 0);
        EXPECT_EQ(call.written, err_reply(expected.error().message));
    }
}

TEST_F(ScannerChild, PresetsModeRefusesBadAndUnknownClassUidsInItsReply) {
    // Dropping one digit leaves 31 of the 32 that a class uid has.
    const std::string short_uid = kUid.substr(1);
    EXPECT_EQ(call_with_pipe(presets_args(short_uid, "48000", "512")).written,
              err_reply("invalid VST3 UID string: " + short_uid));
    // The leading space does not make this uid invalid: it reaches the lookup, and the message
    // gives it back as passed, space included.
    const std::string other = " 00000000000000000000000000000001";
    EXPECT_EQ(call_with_pipe(presets_args(other, "48000", "512")).written,
              err_reply("VST3 class " + other + " was not found in module"));
}

TEST_F(ScannerChild, PresetsModeSelectsTheClassInEitherCase) {
    recorder::Switches switches;
    switches.component.program_lists.on_component = true;
    switches.component.program_lists.program_count = 2;
    recorder::set_switches(switches);
    const auto lower = call_with_pipe(presets_args(kUid, "48000", "512"));
    std::string upper_uid = kUid;
    // The cast to unsigned char matters because `toupper` is undefined for negative values other
    // than EOF.
    for (char& c : upper_uid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto upper = call_with_pipe(presets_args(upper_uid, "48000", "512"));
    EXPECT_EQ(lower.code, 0);
    EXPECT_EQ(upper.code, 0);
    EXPECT_EQ(lower.written,
              "{\"version\":1,\"result\":{\"Ok\":{\"presets\":["
              "{\"index\":0,\"listId\":0,\"name\":\"component 0\",\"isUser\":false},"
              "{\"index\":1,\"listId\":0,\"name\":\"component 1\",\"isUser\":false}]}}}");
    EXPECT_EQ(upper.written, lower.written);
}

TEST_F(ScannerChild, AReplyOverTheLimitBecomesTheFixedError) {
    const fs::path bundle = make_probe_bundle(root(), "Flood", R"({"behaviour":"flood"})");
    // The fixture really floods: its classes, written, pass the limit.
    const auto classes = vst3_host::load_and_inspect_bundle(bundle, module_of(bundle));
    ASSERT_TRUE(classes.has_value());
    vst3_host::ProbeReply full{1, {}};
    // Takes a copy, so moving from it leaves `classes` whole for the size check below.
    for (auto descriptor : *classes)
        full.result->push_back(vst3_host::to_factory_class(std::move(descriptor)));
    std::string text;
    // Writing the oversized reply succeeds here, so the limit is not applied by
    // `write_probe_reply` itself but on the child's path.
    ASSERT_TRUE(vst3_host::write_probe_reply(full, text).has_value());
    EXPECT_EQ(classes->size(), 4096u);
    EXPECT_GT(text.size(), vst3_host::kProbeReplyLimit);

    const auto call = call_with_pipe({"--vst3-probe", bundle.native(), module_of(bundle).native()});
    EXPECT_EQ(call.code, 0);
    EXPECT_EQ(call.written, err_reply("VST3 factory metadata exceeds the reply size limit"));
}

}  // namespace
