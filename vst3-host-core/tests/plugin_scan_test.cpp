/*
 * Exercises the plug-in scanner end to end: bundles built in a scratch folder are probed through a
 * separate helper program, and the tests check the classes and error lines that come back. A
 * bundle's JSON config sets what the plug-in double does, while HelperMode sets an environment
 * variable that makes the helper itself misbehave for a named bundle. Both must be in place before
 * scan_bundles or probe_bundle starts its child. Error texts are mostly compared in full, so a
 * change of wording in the scanner shows up here. The last tests call the default options, the
 * duration formatter and the sort key directly, with no probe.
 */
#include "vst3_host/discovery/plugin_scan.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "probe_fixtures.hpp"
#include "vst3_host/discovery/scanner_child.hpp"

namespace {

namespace fs = std::filesystem;
using namespace probe_fixtures;
using namespace std::chrono_literals;
using vst3_host::PluginDescriptor;
using vst3_host::ScanOptions;
using vst3_host::ScanReport;
using Clock = std::chrono::steady_clock;

// Two different uids, so a class under one never displaces a class under the other when duplicates
// are dropped.
const std::string kGoodUid = "476f6f64476f6f64476f6f64476f6f64";
const std::string kBadUid = "4261644261644261644261644261642a";

// One class as a reply carries it.
std::string reply_class(const std::string& uid, const std::string& name) {
    // The strings go in without JSON escaping, so neither may hold a quote or a backslash.
    return "{\"uid\":\"" + uid + "\",\"name\":\"" + name +
           "\",\"vendor\":\"V\",\"version\":\"1\",\"sub_categories\":\"Fx\"}";
}

// An Ok reply with `count` classes whose uids are 1, 2, ...
std::string class_reply(std::size_t count) {
    // Takes about 103 bytes a class, so even 4097 classes come to some 420 KB, far below the
    // 4194304-byte limit. A large count therefore tests the class limit alone.
    std::string reply = "{\"version\":1,\"result\":{\"Ok\":[";
    for (std::size_t i = 0; i < count; ++i) {
        char uid[33];
        // 32 zero-padded hex digits plus the terminating NUL fill the 33 bytes exactly. For i = 9
        // the uid is thirty zeros followed by 0a.
        std::snprintf(uid, sizeof uid, "%032zx", i + 1);
        if (i > 0) reply += ",";
        reply += reply_class(uid, "C");
    }
    return reply + "]}}";
}

// Keeps the report's order, so comparing the result with a list checks sorting as well as content.
std::vector<std::string> names(const ScanReport& report) {
    std::vector<std::string> found;
    for (const auto& d : report.descriptors) found.push_back(d.name);
    return found;
}

// Compares the text exactly: the same uid in another letter case does not match.
bool has_uid(const ScanReport& report, const std::string& uid) {
    return std::any_of(report.descriptors.begin(), report.descriptors.end(),
                       [&](const PluginDescriptor& d) { return d.uid == uid; });
}

// The helper's misbehaviours for this test only.
class HelperMode {
public:
    // The value is a list of "<bundle>=<mode>" entries joined by ";". It reaches the helper
    // through the inherited environment, so the object must live until the scan returns.
    explicit HelperMode(const std::string& modes) { ::setenv(kVariable, modes.c_str(), 1); }
    // Removes the variable instead of restoring an earlier value, so two of these should not
    // overlap: the end of one would also end the other's modes.
    ~HelperMode() { ::unsetenv(kVariable); }

private:
    static constexpr const char* kVariable = "TESSALY_PROBE_HELPER_MODE";
};

class PluginScan : public ScratchDir {
protected:
    // The default of 20s is far longer than a probe here should need; tests that want a timeout
    // pass a short one of their own.
    ScanOptions options(std::chrono::nanoseconds timeout = 20s) const {
        return {kProbeHelper, timeout};
    }
    // A root holding Good.vst3 (one class "Good"); bad bundles go beside it.
    fs::path root_with_good() const {
        const fs::path root = folder("root");
        make_probe_bundle(root, "Good", good_config());
        return root;
    }
    static std::string good_config() {
        return "{\"classes\":[" + probe_class(kGoodUid, "Good") + "]}";
    }
    // The class is named "Bad", so a reply that slipped through from a failing bundle would show
    // in names().
    static std::string bad_config(const std::string& behaviour) {
        return "{\"behaviour\":\"" + behaviour + "\",\"classes\":[" +
               probe_class(kBadUid, "Bad") + "]}";
    }
    fs::path reply_file(const std::string& bytes) const { return file("reply.json", bytes); }
};

// Good.vst3 sits beside the failing bundle in each case. The scan must still return its class,
// plus exactly one error line that begins with the bad bundle's path.
TEST_F(PluginScan, ABadBundleCostsOnlyItsOwnEntry) {
    struct Case {
        const char* what;
        std::string behaviour;  // of the double in Bad.vst3
        std::string helper;     // the helper's mode for Bad.vst3
        std::string reply;      // what a "file" mode writes
        std::string message;    // the error line after "<bundle>: "
    };
    // An empty behaviour or helper leaves that side normal. Exit status outranks the reply: in the
    // "file:3:" case the reply is valid, yet its class is dropped and the exit code reported.
    // 4194305 is the limit of 4194304 bytes plus one, and 4097 is one class above the 4096
    // accepted further down.
    const std::vector<Case> cases = {
        {"a crash", "crash", "", "", "VST3 scanner exited with signal: 11"},
        {"exit 3 in ModuleEntry", "exit3", "", "", "VST3 scanner exited with exit code: 3"},
        {"a helper killed by SIGSEGV", "", "segv", "", "VST3 scanner exited with signal: 11"},
        {"exit 3 after a valid reply", "", "file:3:", class_reply(1),
         "VST3 scanner exited with exit code: 3"},
        {"a reply one byte over", "", "write:4194305", "",
         "VST3 scanner reply exceeded 4194304 bytes"},
        {"version 2", "", "file:0:", "{\"version\":2,\"result\":{\"Ok\":[]}}",
         "invalid VST3 scanner reply: unsupported version 2"},
        {"4097 classes", "", "file:0:", class_reply(4097),
         "invalid VST3 scanner reply: too many classes"},
        {"an error reply", "", "file:0:", "{\"version\":1,\"result\":{\"Err\":\"boom\"}}",
         "VST3 factory inspection failed: boom"},
        {"a bad uid", "", "file:0:",
         "{\"version\":1,\"result\":{\"Ok\":[" + reply_class("xyz", "N") + "]}}",
         "invalid VST3 scanner reply: invalid VST3 UID string: xyz"},
    };
    const fs::path root = root_with_good();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bad = make_probe_bundle(root, "Bad", bad_config(c.behaviour));
        std::string mode;
        // For exit 3 after a valid reply this builds "Bad.vst3=file:3:" and then the path of the
        // reply file. Good.vst3 is not named, so the helper treats it normally.
        if (!c.helper.empty()) mode = "Bad.vst3=" + c.helper;
        if (!c.reply.empty()) mode += reply_file(c.reply).native();
        HelperMode helper(mode);
        const ScanReport report = vst3_host::scan_bundles({root}, options());
        EXPECT_EQ(names(report), std::vector<std::string>{"Good"});
        EXPECT_EQ(report.errors, std::vector<std::string>{bad.native() + ": " + c.message});
    }
}

TEST_F(PluginScan, RepliesThatAreNoSingleKnownJsonValueAreInvalid) {
    const fs::path root = root_with_good();
    const fs::path bad = make_probe_bundle(root, "Bad", bad_config("none"));
    // The three replies are text that is not JSON, a valid reply followed by a second value, and a
    // valid reply with an unknown key. The last two show that a good beginning is not enough.
    for (const std::string& reply :
         {std::string("not json"), class_reply(1) + " {}",
          std::string("{\"version\":1,\"result\":{\"Ok\":[]},\"extra\":1}")}) {
        SCOPED_TRACE(reply);
        HelperMode helper("Bad.vst3=file:0:" + reply_file(reply).native());
        const ScanReport report = vst3_host::scan_bundles({root}, options());
        EXPECT_EQ(names(report), std::vector<std::string>{"Good"});
        // Stops the test here if there is no error line, because the next check indexes the first
        // one. Only the prefix is compared, which leaves the detail after it free to vary.
        ASSERT_EQ(report.errors.size(), 1u);
        EXPECT_TRUE(report.errors[0].starts_with(bad.native() + ": invalid VST3 scanner reply: "))
            << report.errors[0];
    }
}

TEST_F(PluginScan, AcceptsRepliesUpToTheLimit) {
    const fs::path root = root_with_good();
    make_probe_bundle(root, "Big", bad_config("none"));
    make_probe_bundle(root, "Many", bad_config("none"));
    const std::string one = class_reply(1);
    // Trailing spaces are legal JSON whitespace, so this reply is exactly 4194304 bytes long and
    // still one valid value.
    const fs::path padded = file("padded.json", one + std::string(4194304 - one.size(), ' '));
    const fs::path many = file("many.json", class_reply(4096));
    HelperMode helper("Big.vst3=file:0:" + padded.native() + ";Many.vst3=file:0:" + many.native());
    const ScanReport report = vst3_host::scan_bundles({root}, options());
    // Good gives 1 class, Big 1 and Many 4096, which makes 4098; the one shared uid brings the
    // total down to 4097.
    EXPECT_EQ(report.errors, std::vector<std::string>{});
    // Both replies name class 1; only the first bundle's stays.
    EXPECT_EQ(report.descriptors.size(), 1u + 4096u);
    EXPECT_TRUE(has_uid(report, kGoodUid));
}

TEST_F(PluginScan, AHangingChildIsKilledAtTheDeadline) {
    const fs::path root = root_with_good();
    const fs::path bad = make_probe_bundle(root, "Bad", bad_config("hang"));
    const auto start = Clock::now();
    // Probes directly first, so the elapsed time covers a single child. The lower bound shows that
    // the child got its full 300ms, the upper one leaves 100ms for killing and collecting it.
    const auto probed = vst3_host::probe_bundle(options(300ms), bad);
    const auto elapsed = Clock::now() - start;
    ASSERT_FALSE(probed.has_value());
    EXPECT_EQ(probed.error().message, "VST3 scan timed out after 300ms");
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 400ms);

    // The same hang during a scan of the whole root must cost only the hanging bundle its classes.
    const ScanReport report = vst3_host::scan_bundles({root}, options(300ms));
    EXPECT_EQ(names(report), std::vector<std::string>{"Good"});
    EXPECT_EQ(report.errors,
              std::vector<std::string>{bad.native() + ": VST3 scan timed out after 300ms"});
}

// Whether the process `pid` has ended within `deadline`; one still running is killed then, so
// a failing test leaves nothing behind either.
bool ends_within(pid_t pid, std::chrono::milliseconds deadline) {
    // The process was forked by the probe's child, so it is no child of this one and waitpid
    // cannot wait for it. A pidfd can be polled for any process, and it becomes readable once the
    // process has ended, even if nobody has reaped it yet.
    const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH counts as success; a failure for another reason proves nothing and counts as still
    // running.
    if (pid_fd < 0) return errno == ESRCH;  // gone and reaped already
    pollfd entry{pid_fd, POLLIN, 0};
    const bool ended = ::poll(&entry, 1, static_cast<int>(deadline.count())) == 1;
    // Signalling through the descriptor reaches the process that was opened, even if its pid
    // number has since been given to another.
    if (!ended) ::syscall(SYS_pidfd_send_signal, pid_fd, SIGKILL, nullptr, 0);
    ::close(pid_fd);
    return ended;
}

// A plug-in whose factory forks a process of its own: the probe's process group ends with the
// probe, after its reply and at its deadline alike.
TEST_F(PluginScan, NothingAPlugInForksOutlivesItsProbe) {
    struct Case {
        const char* behaviour;
        std::chrono::nanoseconds timeout;
        std::vector<std::string> names;
        std::string error;  // after "<bundle>: "
    };
    // "fork" replies normally and must deliver its class; "fork-hang" never replies and runs into
    // its 300ms. Between them they cover both ways a probe ends.
    const std::vector<Case> cases = {
        {"fork", 20s, {"Forks"}, ""},
        {"fork-hang", 300ms, {}, "VST3 scan timed out after 300ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // One root per behaviour keeps the second case from finding the first one's bundle or
        // reading its pid file.
        const fs::path root = folder(c.behaviour);
        const fs::path pid_file = root / "sleeper.pid";
        const fs::path bundle =
            make_probe_bundle(root, "Forks",
                              std::string("{\"behaviour\":\"") + c.behaviour +
                                  "\",\"pid_file\":\"" + pid_file.native() + "\",\"classes\":[" +
                                  probe_class(kGoodUid, "Forks") + "]}");
        const ScanReport report = vst3_host::scan_bundles({root}, options(c.timeout));
        EXPECT_EQ(names(report), c.names);
        EXPECT_EQ(report.errors, c.error.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{bundle.native() + ": " + c.error});
        // Stays 0 if the pid file is missing, so the assertion below fails before any pid is used.
        pid_t sleeper = 0;
        std::ifstream(pid_file) >> sleeper;
        ASSERT_GT(sleeper, 0) << "the double forked nothing";
        EXPECT_TRUE(ends_within(sleeper, 10s)) << "process " << sleeper << " outlived its probe";
    }
}

// The output of the plug-in must not mix with the bytes of the reply; if it did, the JSON would no
// longer parse and an error line would appear.
TEST_F(PluginScan, PrintsOfThePlugInDoNotDisturbTheReply) {
    const fs::path root = folder("root");
    make_probe_bundle(root, "Loud", "{\"behaviour\":\"print\",\"classes\":[" +
                                        probe_class(kGoodUid, "Loud") + "]}");
    const ScanReport report = vst3_host::scan_bundles({root}, options());
    EXPECT_EQ(report.errors, std::vector<std::string>{});
    EXPECT_EQ(names(report), std::vector<std::string>{"Loud"});
}

// Bundles A, B and C offer six classes in that order, and four remain. "Alpha" and "alpha" have
// the same sort key, and the expected list puts the one from bundle A first.
TEST_F(PluginScan, KeepsTheFirstOfEachUidAndSortsByLowerCasedName) {
    const fs::path root = folder("root");
    const std::string upper_good = "476F6F64476F6F64476F6F64476F6F64";
    make_probe_bundle(root, "A", "{\"classes\":[" + probe_class(kGoodUid, "beta") + "," +
                                     probe_class(kBadUid, "Alpha") + "]}");
    make_probe_bundle(root, "B", "{\"classes\":[" + probe_class(kGoodUid, "gamma") + "," +
                                     probe_class("00000000000000000000000000000003", "alpha") +
                                     "]}");
    // A double writes uids in lower case; a reply may not.
    make_probe_bundle(root, "C", good_config());
    // Bundle C must exist on disk to be found, but this reply replaces what its own config would
    // give.
    HelperMode helper("C.vst3=file:0:" +
                      reply_file("{\"version\":1,\"result\":{\"Ok\":[" +
                                 reply_class(kGoodUid, "epsilon") + "," +
                                 reply_class(upper_good, "delta") +
                                 "]}}")
                          .native());
    const ScanReport report = vst3_host::scan_bundles({root}, options());
    EXPECT_EQ(report.errors, std::vector<std::string>{});
    // gamma and epsilon repeat beta's uid and go; delta's differs in case only and stays.
    EXPECT_EQ(names(report), (std::vector<std::string>{"Alpha", "alpha", "beta", "delta"}));
    // Index 2 is "beta"; its paths confirm that the surviving copy of the uid is the one from
    // bundle A.
    EXPECT_EQ(report.descriptors[2].bundle_path, root / "A.vst3");
    EXPECT_EQ(report.descriptors[2].module_path, root / "A.vst3/Contents/x86_64-linux/A.so");
}

// One real bundle is reachable by four paths: Link.vst3 and Real.vst3, each under first and under
// second. The report keeps first/Link.vst3, which sorts before Real.vst3, and leaves the symlink
// unresolved.
TEST_F(PluginScan, ABundleReachedTwiceIsProbedOnceUnderItsFirstPath) {
    const fs::path first = folder("first");
    const fs::path real = make_probe_bundle(first, "Real", good_config());
    fs::create_directory_symlink(real, first / "Link.vst3");
    fs::create_directory_symlink(first, root() / "second");
    const ScanReport report = vst3_host::scan_bundles({first, root() / "second"}, options());
    EXPECT_EQ(report.errors, std::vector<std::string>{});
    ASSERT_EQ(report.descriptors.size(), 1u);
    EXPECT_EQ(report.descriptors[0].bundle_path, first / "Link.vst3");
}

TEST_F(PluginScan, BundlePathsThatAreNotUtf8PassThroughUntouched) {
    const fs::path root = folder("root");
    // A lone 0xE9 byte starts a multi-byte sequence that is never completed, so the name is not
    // valid UTF-8. The checks below compare native strings, that is, the raw bytes.
    const fs::path bundle = make_probe_bundle(root, "Caf\xe9", good_config());
    const auto probed = vst3_host::probe_bundle(options(), bundle);
    ASSERT_TRUE(probed.has_value()) << probed.error().message;
    ASSERT_EQ(probed->size(), 1u);
    EXPECT_EQ((*probed)[0].bundle_path.native(), bundle.native());
    EXPECT_EQ((*probed)[0].module_path.native(), module_of(bundle).native());
}

TEST_F(PluginScan, LaunchAndResolutionFailuresAreErrorLines) {
    const fs::path root = root_with_good();
    // Has the outer shape of a bundle but no module inside, so it is reported as not found instead
    // of being skipped silently.
    fs::create_directories(root / "Empty.vst3" / "Contents");
    const ScanReport report = vst3_host::scan_bundles({root}, options());
    EXPECT_EQ(names(report), std::vector<std::string>{"Good"});
    EXPECT_EQ(report.errors, std::vector<std::string>{(root / "Empty.vst3").native() +
                                                      ": VST3 bundle not found at " +
                                                      (root / "Empty.vst3").native()});

    const fs::path missing = root / "no-such-program";
    // With a program that does not exist, each bundle fails. Empty.vst3 comes before Good.vst3, so
    // index 1 is the line about the launch.
    const ScanReport unlaunched = vst3_host::scan_bundles({root}, {missing, 20s});
    EXPECT_EQ(unlaunched.descriptors, std::vector<PluginDescriptor>{});
    EXPECT_EQ(unlaunched.errors[1], (root / "Good.vst3").native() +
                                        ": could not launch VST3 scanner " + missing.native() +
                                        ": No such file or directory");
}

TEST_F(PluginScan, ProbeBundleMakesRelativePathsAbsolute) {
    const fs::path root = root_with_good();
    const fs::path saved = fs::current_path();
    fs::current_path(root);
    // There is no folder "sub", so the path has to be normalised as text; the file system could
    // not follow "sub/..".
    const auto probed = vst3_host::probe_bundle(options(), "./sub/../Good.vst3");
    // Restored before the first assertion, because a failing ASSERT returns at once and would
    // leave later tests in the scratch folder.
    fs::current_path(saved);
    ASSERT_TRUE(probed.has_value()) << probed.error().message;
    EXPECT_EQ((*probed)[0].bundle_path, root / "Good.vst3");
    // An empty path is refused with an error instead of being taken for the current folder.
    EXPECT_EQ(vst3_host::probe_bundle(options(), "").error().message,
              "VST3 scanner I/O: cannot make an empty path absolute");
}

TEST_F(PluginScan, ChildrenThatCloseTheirPipeEarlyOrLeaveAGrandchildAreHandled) {
    const fs::path root = root_with_good();
    const fs::path bad = make_probe_bundle(root, "Bad", bad_config("none"));
    {
        // The block ends this mode before the next HelperMode is made. A pipe closed without a
        // full reply is reported as an invalid reply.
        HelperMode helper("Bad.vst3=close");
        const auto probed = vst3_host::probe_bundle(options(), bad);
        ASSERT_FALSE(probed.has_value());
        EXPECT_TRUE(probed.error().message.starts_with("invalid VST3 scanner reply: "));
    }
    // A reader that waited for the end of the pipe would be held for the whole second, so
    // finishing within 900ms shows that the child's own exit ends the probe.
    HelperMode helper("Good.vst3=grandchild");
    const auto start = Clock::now();
    const auto probed = vst3_host::probe_bundle(options(), root / "Good.vst3");
    // The grandchild holds the pipe for a second; the probe ends with its parent.
    EXPECT_LT(Clock::now() - start, 900ms);
    ASSERT_TRUE(probed.has_value()) << probed.error().message;
    EXPECT_EQ((*probed)[0].name, "Good");
}

// The iterator's own descriptor is counted too. That adds the same to each call, so only
// differences between two counts mean anything.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Processes whose parent is this one.
std::size_t child_processes() {
    std::size_t count = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and the read, and many entries of /proc are no
        // processes at all; both fail here and are passed over.
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the name may hold spaces, so read after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // From "42 (a b) S 7 ..." this reads " S 7 ...", giving state "S" and parent "7". A child
        // that has ended but was not reaped still has its entry, so it is counted as well.
        std::istringstream rest(line.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == self) ++count;
    }
    return count;
}

TEST_F(PluginScan, FiftyProbesLeaveNoChildAndNoDescriptor) {
    const fs::path root = root_with_good();
    const fs::path hang = make_probe_bundle(root, "Hang", bad_config("hang"));
    const std::size_t descriptors_before = open_descriptors();
    for (int i = 0; i < 50; ++i) {
        // True for i = 9, 19, 29, 39 and 49: five probes are killed at 20ms and 45 succeed, so
        // both endings are checked for leaks.
        const bool hanging = i % 10 == 9;
        const auto probed = vst3_host::probe_bundle(options(hanging ? 20ms : 20s),
                                                    hanging ? hang : root / "Good.vst3");
        EXPECT_EQ(probed.has_value(), !hanging);
    }
    // Expects exactly zero, which also relies on no other test in this process leaving a child
    // behind.
    EXPECT_EQ(child_processes(), 0u);
    EXPECT_EQ(open_descriptors(), descriptors_before);
}

TEST(ScanOptions, TheRunningProgramIsItsOwnProbeChild) {
    const auto options = vst3_host::own_program_scan_options();
    ASSERT_TRUE(options.has_value());
    // /proc/self/exe is a symlink, so the check asks whether both name the same file instead of
    // comparing path text.
    EXPECT_TRUE(fs::equivalent(options->program, "/proc/self/exe"));
    EXPECT_EQ(options->timeout, 8s);
}

TEST(ScanDuration, ShowsOnlySignificantDecimals) {
    // The unit is the largest one that gives at least 1, so 300ms is not written as 0.3s. Trailing
    // zeros go but no digit is rounded away: 1000000001ns keeps all nine decimals. The micro sign
    // is U+00B5, not the Greek letter mu, and the comparison tells them apart.
    const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
        {8s, "8s"},         {8500ms, "8.5s"},     {300ms, "300ms"},
        {1500ns, "1.5\u00b5s"}, {12ns, "12ns"},   {1000000001ns, "1.000000001s"},
        {1250us, "1.25ms"}, {0ns, "0ns"},
    };
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(vst3_host::format_scan_duration(duration), text);
}

TEST(ScanSortKey, LowerCasesEveryCodePoint) {
    // Lowering only ASCII letters would leave the umlaut and the Greek capitals as they are.
    EXPECT_EQ(vst3_host::lower_case_sort_key("\u00c4BC \u03a3\u0391"), "\u00e4bc \u03c3\u03b1");
    // Equal keys are what places "Alpha" and "alpha" next to each other in a sorted report.
    EXPECT_EQ(vst3_host::lower_case_sort_key("Alpha"), vst3_host::lower_case_sort_key("alpha"));
}

}  // namespace
