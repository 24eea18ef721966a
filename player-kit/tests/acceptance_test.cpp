// The self-test's failure texts and its files, on fake takes, a hand-driven clock and a hook on
// the rendered blocks; the real composed run is the program's own acceptance test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "player/testing/default_takes.hpp"
#include "player_kit/app/acceptance.hpp"

namespace player_kit {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using player::session::GenerationLatch;

// The report test expects this name in lower case, both as the product and as the start of the
// schema.
const ProductIdentity kIdentity{"Tessaly", "TS\u201301", 0x4AA9FD};

// Stands in for the real take generator. It ignores the settings and the last argument and looks
// only at the preset's role, so repeated runs get the same input. When both flags are set, `fail`
// wins.
player::session::TakeGenerator hand_built(bool empty = false, bool fail = false) {
    return [empty, fail](const player::session::Settings&, const player::chart::ChartPreset& preset,
                         std::uint32_t) -> std::expected<player::parts::PreparedScore, std::string> {
        if (fail) return std::unexpected(std::string("Take refused"));
        auto score = player::testing::default_take(preset.role, 4);
        // Only notes and events are cleared; the take still arrives as a successful result, so the
        // run must notice the silence by itself.
        if (empty) {
            score.notes.clear();
            score.events.clear();
        }
        return score;
    };
}

// A scratch path for one test, unique by process id and test name. The constructor clears
// leftovers but does not create the directory, so tests can check that a failed run left nothing
// behind.
struct Scratch {
    fs::path root = fs::temp_directory_path() / ("player-kit-smoke-" + std::to_string(::getpid()) + "-" +
                                                 testing::UnitTest::GetInstance()->current_test_info()->name());
    Scratch() { fs::remove_all(root); }
    // Write access is restored on the root itself, not on what lies inside. Both calls take an
    // error code, because a throw from a destructor would end the test program, and the root may
    // not exist at all.
    ~Scratch() {
        std::error_code ignored;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct SmokeRun {
    std::expected<void, std::string> result;
    std::string out;
};

// Takes the seams by value, so a test can pass the same ones again for a second run. Whatever the
// run prints is captured in `out`, on failure too.
SmokeRun smoke(const fs::path& dir, AcceptanceSeams seams) {
    std::ostringstream out;
    auto result = acceptance_smoke(kIdentity, dir, out, std::move(seams));
    return {result, out.str()};
}

TEST(AcceptanceSmoke, FailureTextsFromFakes) {
    struct Case {
        const char* name;
        bool empty_take;
        bool failing_take;
        // A nullptr in the table becomes an empty std::function, meaning the rendered blocks are
        // left as they are.
        std::function<void(std::span<float>, std::span<float>)> after_block;
        const char* error;
    };
    // The right channel gets the negated value, so both channels have the same magnitude with
    // opposite signs.
    const auto fill = [](float value) {
        return [value](std::span<float> l, std::span<float> r) {
            std::fill(l.begin(), l.end(), value);
            std::fill(r.begin(), r.end(), -value);
        };
    };
    // The refused take must surface as "Missing opening score", not with the generator's own text.
    // A peak of exactly 1e-5 still counts as silence. The NaN and the infinity sit in different
    // channels, so a check of one channel alone would fail a case.
    const Case cases[] = {
        {"no score after the wait", false, true, nullptr, "Missing opening score"},
        {"no notes", true, false, nullptr, "Silent opening take"},
        {"peak exactly at the threshold", false, false, fill(1e-5f), "Silent opening take"},
        {"a NaN on the right", false, false,
         [](std::span<float>, std::span<float> r) { r[100] = std::numeric_limits<float>::quiet_NaN(); },
         "Invalid sample in opening take"},
        {"an infinity on the left", false, false,
         [](std::span<float> l, std::span<float>) { l[0] = std::numeric_limits<float>::infinity(); },
         "Invalid sample in opening take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is the same for all cases, as they share a test name; each case's destructor
        // clears it before the next begins.
        Scratch scratch;
        AcceptanceSeams seams;
        seams.model.session.preparation.generate = hand_built(c.empty_take, c.failing_take);
        seams.after_block = c.after_block;
        const SmokeRun run = smoke(scratch.root, seams);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), c.error);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(scratch.root));  // nothing is written before the checks pass
    }
}

TEST(AcceptanceSmoke, JustAboveTheSilenceThresholdPasses) {
    Scratch scratch;
    AcceptanceSeams seams;
    seams.model.session.preparation.generate = hand_built();
    seams.after_block = [](std::span<float> l, std::span<float> r) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        // One sample on the right, negative and one float step above the threshold. It passes only
        // if the peak takes the magnitude, covers the right channel and treats anything above 1e-5
        // as sound.
        r[7] = -std::nextafter(1e-5f, 1.0f);
    };
    const SmokeRun run = smoke(scratch.root, seams);
    ASSERT_TRUE(run.result) << run.result.error();
    // The float's maximum widened to double, in double's shortest round-trip text.
    char text[64];
    // to_chars writes no terminator, so the end pointer marks where the text stops.
    const auto end = std::to_chars(text, text + 64, static_cast<double>(std::nextafter(1e-5f, 1.0f))).ptr;
    EXPECT_NE(run.out.find("\"peak\":" + std::string(text, end) + ","), std::string::npos) << run.out;
    EXPECT_NE(std::string(text, end), "1.0000001e-05");  // not the float's own short form
}

// The wait ends on the busy flag alone; the clock decides only when the flag stays set.
TEST(AcceptanceSmoke, WaitLimitIsFortyFiveSecondsInclusive) {
    struct Case {
        std::chrono::nanoseconds late;
        bool passes;
    };
    // Exactly 45 seconds still passes; one nanosecond more must time out.
    for (const Case c : {Case{45s, true}, Case{45s + 1ns, false}}) {
        SCOPED_TRACE(c.late.count());
        Scratch scratch;
        // Shared between the model and the fake clock below, so that reading the clock can let the
        // held generation go.
        auto latch = std::make_shared<GenerationLatch>(true);
        AcceptanceSeams seams;
        seams.model.session.preparation.generate = hand_built();
        seams.model.session.preparation.latch = latch;
        const Clock::time_point t0{std::chrono::hours(5)};
        // Held by pointer because the clock lambda captures by copy and is not mutable. Copies of
        // `seams.now` then also share one count, and only the very first reading returns t0.
        auto calls = std::make_shared<int>(0);
        seams.now = [=] {
            // The first reading is the start; every later one is `late` after it. Once the
            // clock has been read past the start the held generation may finish, so the model
            // can always be dropped.
            if ((*calls)++ == 0) return t0;
            latch->release();
            return t0 + c.late;
        };
        // The polls stand still until the worker has answered.
        seams.pause = [] {};
        const SmokeRun run = smoke(scratch.root, seams);
        if (c.passes) {
            EXPECT_TRUE(run.result) << run.result.error();
        } else {
            ASSERT_FALSE(run.result);
            EXPECT_EQ(run.result.error(), "Opening chart timed out");
        }
    }
}

TEST(AcceptanceSmoke, WritesBothFilesOverwritesAndCreatesParents) {
    Scratch scratch;
    // Neither level exists yet, nor does the scratch root, so the run has to create the whole
    // chain.
    const fs::path dir = scratch.root / "a" / "b";
    AcceptanceSeams seams;
    seams.model.session.preparation.generate = hand_built();
    const SmokeRun first = smoke(dir, seams);
    ASSERT_TRUE(first.result) << first.result.error();
    const std::string preview = read_all(dir / "preview.f32le");
    const std::string report = read_all(dir / "report.json");
    ASSERT_EQ(preview.size(), kSmokePreviewBytes);
    EXPECT_EQ(first.out, report + "\n");
    // The peak recomputed from the preview, independently of the render loop.
    float peak = 0.0f;
    // Reads one float per four bytes. memcpy avoids alignment and aliasing trouble, and the result
    // is right where the host is little-endian like the file.
    for (std::size_t i = 0; i < preview.size(); i += 4) {
        float sample;
        std::memcpy(&sample, preview.data() + i, 4);
        ASSERT_TRUE(std::isfinite(sample));
        peak = std::max(peak, std::abs(sample));
    }
    char peak_text[64];
    const auto end = std::to_chars(peak_text, peak_text + 64, static_cast<double>(peak)).ptr;
    // The keys are expected in alphabetical order without spaces. The check is split around the
    // note count, which is left open here and only required not to be zero further down. At the
    // 48000 sample rate, 192000 frames are 4 seconds.
    const std::string expected_prefix = "{\"channels\":2,\"frames\":192000,\"notes\":";
    EXPECT_TRUE(report.starts_with(expected_prefix)) << report;
    EXPECT_NE(report.find(",\"peak\":" + std::string(peak_text, end) + ",\"product\":\"tessaly\",\"sampleRate\":48000,"
                          "\"schema\":\"tessaly.acceptance-smoke.v1\",\"version\":\"0.1.0\"}"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("\"notes\":0,"), std::string::npos);

    // A second run truncates the files in place: a longer old file leaves no tail.
    std::ofstream(dir / "report.json", std::ios::binary) << std::string(4096, 'x');
    // The same seams must give byte-identical files, so the peak and the note count may not vary
    // between runs.
    const SmokeRun second = smoke(dir, seams);
    ASSERT_TRUE(second.result);
    EXPECT_EQ(read_all(dir / "report.json"), report);
    EXPECT_EQ(read_all(dir / "preview.f32le"), preview);
}

TEST(AcceptanceSmoke, FileSystemErrorsAreTheSystemsText) {
    Scratch scratch;
    fs::create_directories(scratch.root);
    // An ordinary file used as a parent directory makes the system answer ENOTDIR.
    std::ofstream(scratch.root / "plain") << "x";
    const fs::path locked = scratch.root / "locked";
    fs::create_directories(locked);
    // This replaces the permission bits, leaving the directory readable and searchable but not
    // writable. Being empty, it can still be removed afterwards, since that needs write access
    // only to its parent.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not held back by permission bits, so the EACCES case would not fail there and is
    // left out.
    const bool root_user = ::geteuid() == 0;
    struct Case {
        fs::path dir;
        std::string error;
    };
    // strerror may reuse its buffer, so its text is copied into a std::string straight away.
    std::vector<Case> cases = {{scratch.root / "plain" / "inside", std::strerror(ENOTDIR)}};
    if (!root_user) cases.push_back({locked, std::strerror(EACCES)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.string());
        AcceptanceSeams seams;
        seams.model.session.preparation.generate = hand_built();
        const SmokeRun run = smoke(c.dir, seams);
        ASSERT_FALSE(run.result);
        EXPECT_EQ(run.result.error(), c.error);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace player_kit
