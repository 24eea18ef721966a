// The file actions' body: dialogs, names, the replace rule, opening, the WAV render and its
// refusals, the file as Python and sox read it, MIDI as mido reads it, and failures that leave
// nothing behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "file_test_support.hpp"
#include "player/parts/export/take_midi_export.hpp"
#include "player/session/performance_file.hpp"
#include "player/stream/take_render.hpp"
#include "player/testing/default_takes.hpp"
#include "player_kit/file/take_export.hpp"
#include "scripted_file_dialogs.hpp"
#include "support/little_endian.hpp"
#include "support/testing/memory_byte_sink.hpp"
#include "support/testing/reference_tool.hpp"

namespace player_kit {
namespace {

using namespace file_testing;
using player::session::Document;
using player::session::PartRole;
using ScriptedDialogs = player_kit::testing::ScriptedFileDialogs;

// The name reaches the user in several places: the dialogs, the suggested file names and the MIDI
// track names. Changing it changes the expected values in those tests.
const ProductIdentity kIdentity{"Tessaly", "TS-01", 0};

player::parts::SharedScore guitar_take(std::uint32_t bars = 4) {
    return std::make_shared<const player::parts::PreparedScore>(player::testing::default_take(PartRole::Guitar, bars));
}

// The document comes from the request's own default preset, and the insert and its state stay
// empty. A test adds just the part it is about. The default take is built anew on each call that
// omits it.
TakeExportRequest request_for(FileAction action, player::parts::SharedScore take = guitar_take()) {
    TakeExportRequest request;
    request.action = action;
    request.identity = kIdentity;
    request.document = player::session::new_document_from_preset(request.preset);
    request.take = std::move(take);
    return request;
}

// The dialogs live only for this call and hold one scripted answer. A dialog error is passed the
// same way as a chosen path, as the unexpected side of the answer.
std::expected<ExportOutcome, std::string> run_with_answer(TakeExportRequest request, FileDialogResult answer) {
    ScriptedDialogs dialogs;
    dialogs.answer(std::move(answer));
    return take_export(std::move(request), dialogs);
}

// A dialog answer holds an optional path, since the user may dismiss it. This wraps a path so that
// it converts to an answer with a choice made.
std::optional<fs::path> chosen(const fs::path& path) { return path; }

// Adapts a plain maker to the factory signature by dropping the sample rate. The maker has no way
// to report an error; a null pointer from it counts as a successful call without an instance.
// Makers that capture by reference need their variables to outlive the export.
InsertFactory factory_of(std::function<std::unique_ptr<player::hosting::InsertProcessor>()> make) {
    return [make = std::move(make)](std::uint32_t) -> std::expected<std::unique_ptr<player::hosting::InsertProcessor>,
                                                                    std::string> { return make(); };
}

TEST(TakeExport, EachActionAsksItsOwnDialog) {
    struct Case {
        FileAction action;
        testing::DialogCall call;
    };
    // Each row is the complete call the dialog must receive. Opening suggests no file name, while
    // the other three suggest the product name with the extension of their format.
    const Case cases[] = {
        {FileAction::Open, {"open", "Tessaly", {"vantle", "vantle"}, ""}},
        {FileAction::Save, {"save", "Tessaly", {"vantle", "vantle"}, "Tessaly.vantle"}},
        {FileAction::ExportWav, {"save", "Tessaly", {"wav", "wav"}, "Tessaly.wav"}},
        {FileAction::ExportMidi, {"save", "Tessaly", {"mid", "mid"}, "Tessaly.mid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        ScriptedDialogs dialogs;  // unscripted: dismissed
        ScratchDir dir;
        auto result = take_export(request_for(c.action), dialogs);
        ASSERT_TRUE(result);
        // Dismissing the dialog is a successful result with its own tag, not an error, so callers
        // must look at the tag before they assume a file was written.
        EXPECT_EQ(result->tag, ExportOutcomeTag::Cancelled);
        EXPECT_EQ(dialogs.calls(), std::vector<testing::DialogCall>{c.call});
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
    // A dialog that cannot be shown is the job's error.
    auto failed = run_with_answer(request_for(FileAction::Save), std::unexpected(std::string("no display")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no display");
}

// A name the user typed may replace a file (the dialog asked); a name the program completed may not.
TEST(TakeExport, SaveCompletesTheExtensionAndReplacesOnlyTypedNames) {
    struct Case {
        const char* typed;
        const char* written;
        bool exists_before;
        bool ok;
    };
    // "take" is completed to "take.vantle", so an existing file of that name makes the save fail.
    // "take.vantle" and "take.txt" already have an extension, are kept as typed and may replace a
    // file. The last row checks that spaces, a newline and bytes that are not valid UTF-8 reach
    // the file system unchanged.
    const Case cases[] = {
        {"take", "take.vantle", false, true},
        {"take", "take.vantle", true, false},
        {"take.vantle", "take.vantle", true, true},
        {"take.txt", "take.txt", true, true},
        {"with space and\nnewline \xff\xfe", "with space and\nnewline \xff\xfe.vantle", false, true},
    };
    const auto request = [] { return request_for(FileAction::Save); };
    // The expected content comes from the same writer the export uses, but from a separately built
    // request. The comparison therefore needs equal requests to give equal bytes, with nothing in
    // them that varies from run to run.
    const std::string expected = *player::session::write_performance_file(request().document, std::nullopt,
                                                                          request().preset);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ScratchDir dir;
        const fs::path target = dir.path / c.written;
        if (c.exists_before) write_bytes(target, "old");
        auto result = run_with_answer(request(), chosen(dir.path / c.typed));
        EXPECT_EQ(result.has_value(), c.ok) << (result ? "" : result.error());
        if (result) {
            EXPECT_EQ(result->tag, ExportOutcomeTag::Written);
        }
        // A refused save must leave the old content untouched, so this check matters in the
        // failing row as much as in the others.
        EXPECT_EQ(read_bytes(target), c.ok ? expected : "old");
        EXPECT_TRUE(dir.temporaries().empty());
    }
}

TEST(TakeExport, SaveCarriesTheInsertStateInTheEnvelope) {
    ScratchDir dir;
    auto request = request_for(FileAction::Save);
    player::session::InsertState state{"0123456789abcdef0123456789abcdef", "Amp", "Vendor", true, "AAEC", ""};
    request.insert_state = state;
    ASSERT_TRUE(run_with_answer(std::move(request), chosen(dir.path / "with-insert.vantle")));
    auto reread = player::session::read_performance_file(read_bytes(dir.path / "with-insert.vantle"),
                                                          player::chart::kChartPreset);
    ASSERT_TRUE(reread);
    // The whole state is compared, so a field lost on the way into the file or back out of it
    // fails the test.
    EXPECT_EQ(reread->insert, std::optional(state));
}

TEST(TakeExport, DestinationsThatCannotBeWrittenLeaveNothing) {
    ScratchDir dir;
    fs::create_directory(dir.path / "folder.vantle");
    fs::create_directory(dir.path / "locked");
    // Read and execute without write lets the folder be entered and listed, but no file can be
    // created in it.
    fs::permissions(dir.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directory(dir.path / "real");
    fs::create_directory_symlink(dir.path / "real", dir.path / "link");
    struct Case {
        fs::path path;
        bool ok;
    };
    const bool root = ::geteuid() == 0;  // root writes into read-only folders
    // The rows are a folder in the file's place, a parent that does not exist and must not be
    // created, a folder without write permission, and a folder reached through a symbolic link,
    // which is followed.
    const Case cases[] = {
        {dir.path / "folder.vantle", false},
        {dir.path / "missing" / "take.vantle", false},
        {dir.path / "locked" / "take.vantle", root},
        {dir.path / "link" / "take.vantle", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto result = run_with_answer(request_for(FileAction::Save), chosen(c.path));
        EXPECT_EQ(result.has_value(), c.ok);
        if (!result) {
            EXPECT_FALSE(result.error().empty());
        }
    }
    EXPECT_TRUE(fs::is_directory(dir.path / "folder.vantle"));
    // The save through the link must land in the folder the link points to.
    EXPECT_TRUE(fs::exists(dir.path / "real" / "take.vantle"));
    EXPECT_TRUE(dir.temporaries().empty());
}

TEST(TakeExport, OpenReadsRegularFilesOfAtMostEightMebibytesAndAByte) {
    ScratchDir dir;
    const auto document = player::session::new_document_from_preset(player::chart::kChartPreset);
    write_bytes(dir.path / "good.vantle", *player::session::write_performance_file(document, std::nullopt,
                                                                                   player::chart::kChartPreset));
    // An envelope whose insert state fills the file to exactly 8 MiB: it reaches the reader whole
    // and opens; one byte more reaches the reader too and is refused for its size.
    player::session::InsertState big{"0123456789abcdef0123456789abcdef", "Amp", "", false, "", ""};
    // Measures the envelope with vendor and component still empty; what is left up to the limit is
    // the room to fill.
    const std::size_t base = player::session::write_performance_file(document, big, player::chart::kChartPreset)->size();
    const std::size_t room = player::session::kMaxPerformanceFileBytes - base;
    // Base64 text comes in groups of four characters, so the remainder of zero to three bytes goes
    // into the vendor name instead. With a room of 4003, the vendor gets 3 characters and the
    // component 4000. Both fillers are plain letters that take one byte each in the file.
    big.vendor.assign(room % 4, 'v');
    big.component_base64.assign(room - room % 4, 'A');
    const std::string whole = *player::session::write_performance_file(document, big, player::chart::kChartPreset);
    // Guards the sum above: if the writer escaped or padded the filler, the next two files would
    // no longer sit on either side of the limit.
    ASSERT_EQ(whole.size(), player::session::kMaxPerformanceFileBytes);
    write_bytes(dir.path / "exact.vantle", whole);
    write_bytes(dir.path / "long.vantle", whole + " ");
    fs::create_directory(dir.path / "folder.vantle");
    // A pipe with no writer blocks a plain open for reading, so a reader that does not refuse it
    // would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((dir.path / "pipe.vantle").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::optional<std::string> error;  // none: opened
    };
    const Case cases[] = {
        {"good.vantle", std::nullopt},
        {"exact.vantle", std::nullopt},
        {"long.vantle", "File too large"},
        {"folder.vantle", "Invalid performance file"},
        {"pipe.vantle", "Invalid performance file"},  // refused, not waited on for a writer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_with_answer(request_for(FileAction::Open), chosen(dir.path / c.name));
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result->tag, ExportOutcomeTag::Opened);
            ASSERT_TRUE(result->opened);
            // Holds for the full-size file too: its large insert state must not disturb the
            // document beside it.
            EXPECT_EQ(result->opened->document, document);
        }
    }
    auto missing = run_with_answer(request_for(FileAction::Open), chosen(dir.path / "nothing.vantle"));
    ASSERT_FALSE(missing);
    // This error carries the system's own wording, so only a part of it is matched, unlike the
    // fixed messages above.
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

TEST(TakeExport, ExportsWithoutATakeSayNoTake) {
    for (const FileAction action : {FileAction::ExportWav, FileAction::ExportMidi}) {
        ScratchDir dir;
        // The dialog is answered with a real path, so the refusal comes from the missing take and
        // not from a dismissal, and the folder must still be empty afterwards.
        auto result = run_with_answer(request_for(action, nullptr), chosen(dir.path / "out"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "No take");
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
}

using MemorySink = support::testing::MemoryByteSink;

TEST(RenderTakeToWav, LatencyIsCheckedBeforeTheGainAndTheGainMustLieInZeroToOne) {
    // One bar keeps the renders short, as each accepted row renders the whole take.
    const auto take = guitar_take(1);
    const std::uint64_t frames = player::stream::take_frame_count(*take, 48000);
    struct Case {
        std::optional<std::uint32_t> latency;
        float gain;
        std::optional<std::string> error;
    };
    // 131072 frames is the longest delay accepted, and one more is refused. The row with both a
    // bad delay and a NaN gain fixes the order, since the delay's message wins. Gains of exactly 0
    // and 1 pass, and values just outside them or NaN do not.
    const Case cases[] = {
        {131072, 1.0f, std::nullopt},
        {131073, 1.0f, "Unsupported plug-in delay"},
        {131073, NAN, "Unsupported plug-in delay"},
        {std::nullopt, 0.0f, std::nullopt},
        {std::nullopt, 1.0f, std::nullopt},
        {std::nullopt, 1.0001f, "Invalid output gain"},
        {std::nullopt, NAN, "Invalid output gain"},
        {std::nullopt, -0.0001f, "Invalid output gain"},
    };
    for (const Case& c : cases) {
        // A delay of -1 in the trace stands for a row without an insert.
        SCOPED_TRACE(::testing::Message() << (c.latency ? int(*c.latency) : -1) << " " << c.gain);
        MemorySink sink;
        InsertFactory insert;
        if (c.latency) insert = factory_of([l = *c.latency] { return std::make_unique<DelayInsert>(l); });
        auto result = render_take_to_wav(sink, *take, 48000, c.gain, {}, c.latency ? &insert : nullptr);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
            // Both refusals must come before the first byte, header included.
            EXPECT_TRUE(sink.bytes.empty());
            continue;
        }
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, frames);
        // The header takes 68 bytes and each frame 8, for two channels of 4-byte floats; 48000
        // frames would make 384068 bytes.
        ASSERT_EQ(sink.bytes.size(), 68 + 8 * frames);
        float peak = 0.0f;
        // Samples start right after the header. Copying the four bytes avoids reading a float
        // through a pointer that may not be aligned for it. The copy keeps the host's byte order,
        // which matches the file on little-endian machines.
        for (std::size_t at = 68; at < sink.bytes.size(); at += 4) {
            float sample;
            std::memcpy(&sample, sink.bytes.data() + at, 4);
            peak = std::max(peak, std::fabs(sample));
        }
        if (c.gain == 0.0f) {
            EXPECT_EQ(peak, 0.0f);  // silent, yet full length
        } else {
            // The size alone would also be right for a silent file, so the peak shows that sound
            // was rendered.
            EXPECT_GT(peak, 0.01f);
        }
    }
}

TEST(RenderTakeToWav, TheInsertFactoryIsCalledOnceAtTheRateAndItsErrorEndsTheRender) {
    const auto take = guitar_take(1);
    std::vector<std::uint32_t> rates;
    InsertFactory failing = [&](std::uint32_t rate)
        -> std::expected<std::unique_ptr<player::hosting::InsertProcessor>, std::string> {
        rates.push_back(rate);
        return std::unexpected(std::string("Plug-in missing"));
    };
    MemorySink sink;
    EXPECT_EQ(render_take_to_wav(sink, *take, 48000, 1.0f, {}, &failing).error(), "Plug-in missing");
    // Comparing with a one-element list checks two things at once: the factory ran exactly once,
    // and it was given the render's rate.
    EXPECT_EQ(rates, std::vector<std::uint32_t>{48000});
    // A factory that makes no instance renders dry.
    InsertFactory none = factory_of([] { return nullptr; });
    MemorySink dry_sink, none_sink;
    ASSERT_TRUE(render_take_to_wav(dry_sink, *take, 48000, 1.0f, {}, nullptr));
    ASSERT_TRUE(render_take_to_wav(none_sink, *take, 48000, 1.0f, {}, &none));
    // A null instance must behave just like no factory, down to the last byte.
    EXPECT_EQ(dry_sink.bytes, none_sink.bytes);
}

TEST(RenderTakeToWav, TakesWithoutLengthAreTheHeaderAlone) {
    // A length of zero and a tempo that is not a number both end in zero frames. Neither is an
    // error: the result is a valid file without samples.
    auto zero = player::testing::default_take(PartRole::Guitar, 1);
    zero.length_ticks = 0;
    auto nan_tempo = player::testing::default_take(PartRole::Guitar, 1);
    nan_tempo.tempo_bpm = NAN;
    for (const auto* score : {&zero, &nan_tempo}) {
        MemorySink sink;
        auto result = render_take_to_wav(sink, *score, 48000, 1.0f, {}, nullptr);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, 0u);
        EXPECT_EQ(sink.bytes.size(), 68u);
        // The size field at byte 4 leaves out the first 8 bytes of the file, so the bare 68-byte
        // header states 60.
        EXPECT_EQ(support::read_le_u32(sink.bytes, 4), 60u);
    }
}

// An empty factory means the export runs without an insert. The path is used as if the user had
// typed it, so a missing extension is completed and an existing file may be replaced only under
// its full name.
std::expected<ExportOutcome, std::string> export_wav_to(const fs::path& path, InsertFactory insert = {},
                                                        player::parts::SharedScore take = guitar_take()) {
    auto request = request_for(FileAction::ExportWav, std::move(take));
    request.insert = std::move(insert);
    return run_with_answer(std::move(request), chosen(path));
}

// The exported file as an independent reader sees it: the header field by field, E computed from
// the score in Python, the size, ⌈E/512⌉ rendered blocks; sox agrees on the format.
TEST(WavExport, FileReadsBackInPythonAndSox) {
    TESSALY_REQUIRE_REFERENCE(fs::exists("/usr/bin/python3"), "/usr/bin/python3");
    TESSALY_REQUIRE_REFERENCE(fs::exists("/usr/bin/soxi"), "soxi");
    ScratchDir dir;
    const auto take = guitar_take(4);
    // The insert is owned by the export and gone by the time it returns, so the counter is shared
    // to be readable afterwards.
    auto blocks = std::make_shared<std::size_t>(0);
    auto result = export_wav_to(dir.path / "take", factory_of([&] {
                                    auto insert = std::make_unique<DelayInsert>(0);
                                    insert->blocks_seen = blocks;
                                    return insert;
                                }),
                                take);
    ASSERT_TRUE(result) << result.error();
    const fs::path file = dir.path / "take.wav";
    // The script works out the frame count on its own and rounds halves away from zero. Sixteen
    // beats at 120 bpm last 8 seconds, which gives 384000 frames and a file of 68 + 3072000 bytes.
    // It prints the verdict first and the count second, and the test compares both lines.
    const std::string script = R"PY(
import struct, sys, math
path, rate, ticks, tpq, bpm = sys.argv[1], 48000, int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
data = open(path, 'rb').read()
x = rate * ticks * 60 / (tpq * bpm)
e = int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else 0)
h = struct.unpack('<4sI4s4sIHHIIHHHHI16s4sI', data[:68])
guid = bytes([3,0,0,0,0,0,0x10,0,0x80,0,0,0xAA,0,0x38,0x9B,0x71])
want = (b'RIFF', 60 + 8 * e, b'WAVE', b'fmt ', 40, 0xFFFE, 2, 48000, 384000, 8, 32, 22, 32, 3, guid, b'data', 8 * e)
print('ok' if h == want and len(data) == 68 + 8 * e else 'bad %r %d' % (h, len(data)))
print(e)
)PY";
    write_bytes(dir.path / "check.py", script);
    // The score's values travel as text. std::to_string writes the tempo with six decimals, so a
    // take whose tempo needs more digits could make the two frame counts differ.
    const auto python = run_command("/usr/bin/python3 " + quoted(dir.path / "check.py") + " " + quoted(file) + " " +
                                    std::to_string(take->length_ticks) + " " +
                                    std::to_string(take->ticks_per_quarter) + " " + std::to_string(take->tempo_bpm));
    ASSERT_EQ(python.status, 0);
    const std::uint64_t frames = player::stream::take_frame_count(*take, 48000);
    EXPECT_EQ(python.out, "ok\n" + std::to_string(frames) + "\n");
    // The last block may be partly filled but still counts: 1000 frames need two blocks of 512.
    // The insert here has no delay, so no additional blocks are expected.
    EXPECT_EQ(*blocks, (frames + 511) / 512);
    std::string soxi;
    // soxi answers one flag per call, and the order here (channels, rate, bits, encoding) is the
    // order of the lines expected below.
    for (const char* flag : {"-c", "-r", "-b", "-e"})
        soxi += run_command(std::string("/usr/bin/soxi ") + flag + " " + quoted(file) + " 2>/dev/null").out;
    EXPECT_EQ(soxi, "2\n48000\n32\nFloating Point PCM\n");
}

TEST(WavExport, AnInsertsDelayIsCompensatedToTheByte) {
    ScratchDir dir;
    // The second export runs through an insert that delays by 1000 frames. For the files to match,
    // those frames must be dropped at the start and the same number rendered past the end, or the
    // sound would shift or its tail be cut.
    for (const std::uint32_t delay : {0u, 1000u}) {
        InsertFactory insert;
        if (delay != 0) insert = factory_of([delay] { return std::make_unique<DelayInsert>(delay); });
        auto written = export_wav_to(dir.path / (delay != 0 ? "delayed.wav" : "dry.wav"), std::move(insert));
        ASSERT_TRUE(written) << written.error();
    }
    const std::string dry = read_bytes(dir.path / "dry.wav");
    // Requires more than one second of audio, so that two bare headers cannot pass as equal.
    EXPECT_GT(dry.size(), 68u + 8u * 48000u);
    EXPECT_EQ(dry, read_bytes(dir.path / "delayed.wav"));
}

// An insert failing mid-render or handing back NaN: no temporary, the destination as it was.
TEST(WavExport, FailuresMidRenderLeaveTheDestinationAlone) {
    struct Case {
        const char* name;
        std::optional<std::size_t> fail_at, nan_at;
        const char* error;
    };
    // Each row arms one fault and leaves the other off. In the first the insert itself reports the
    // error; in the second it succeeds, and the WAV writer refuses the samples it handed back.
    const Case cases[] = {
        {"insert error", 40, std::nullopt, "Plug-in processing failed"},
        {"NaN block", std::nullopt, 40, "Float WAV block must be finite stereo within the RIFF size limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        // The old file stands under its full name, so replacing it is allowed and only the failed
        // render can keep it as it was.
        write_bytes(dir.path / "take.wav", "old");
        auto result = export_wav_to(dir.path / "take.wav", factory_of([&] {
                                        auto insert = std::make_unique<DelayInsert>(0);
                                        insert->fail_at = c.fail_at;
                                        insert->nan_at = c.nan_at;
                                        return insert;
                                    }));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(read_bytes(dir.path / "take.wav"), "old");
        EXPECT_TRUE(dir.temporaries().empty());
    }
}

// A write that the file system refuses part-way (here a file-size limit, as a full disk would):
// run in a child process, whose limit the rest of the suite does not share.
TEST(WavExport, AFailedWriteLeavesNoTemporary) {
    ScratchDir dir;
    write_bytes(dir.path / "take.wav", "old");
    const auto export_under_a_size_limit = [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the
        // process. 100000 bytes hold the header and about 12490 frames, while this take has more
        // than 48000, so the write stops part-way.
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto result = export_wav_to(dir.path / "take.wav");
        // The checks run in the child because it is the one that made the export; the parent
        // learns only the exit code. The text looked for is the system's message for a write
        // beyond the size limit.
        const bool clean = !result && result.error().find("File too large") != std::string::npos &&
                           dir.temporaries().empty() && read_bytes(dir.path / "take.wav") == "old";
        std::fprintf(stderr, "%s\n", result ? "written" : result.error().c_str());
        // _Exit runs no exit handlers or static destructors in the child. Standard error is not
        // buffered, so the message above still gets out.
        std::_Exit(clean ? 0 : 1);
    };
    // The empty pattern accepts any output, so the exit code alone decides.
    EXPECT_EXIT(export_under_a_size_limit(), ::testing::ExitedWithCode(0), "");
}

// The guitar's six string tracks carry the product's name (after the tempo track).
TEST(MidiExport, MidoReadsSixGuitarTracksWithTheScoresNotes) {
    TESSALY_REQUIRE_REFERENCE(run_command("/usr/bin/python3 -c 'import mido' 2>&1").status == 0, "python3-mido");
    ScratchDir dir;
    const auto take = guitar_take(4);
    auto request = request_for(FileAction::ExportMidi, take);
    // The typed name has no extension, so the export completes it to the "take.mid" read below.
    ASSERT_TRUE(run_with_answer(std::move(request), chosen(dir.path / "take")));
    // Prints three lines: the number of tracks, their names and the number of sounding notes. A
    // note_on with velocity 0 means note off in MIDI and is left out of the count.
    const auto midi = run_command(
        "/usr/bin/python3 -c \"import mido,sys; f=mido.MidiFile(sys.argv[1]); "
        "print(len(f.tracks)); print([t.name for t in f.tracks]); "
        "print(sum(1 for t in f.tracks for m in t if m.type=='note_on' and m.velocity>0))\" " +
        quoted(dir.path / "take.mid"));
    ASSERT_EQ(midi.status, 0) << midi.out;
    // Seven tracks are the tempo track and one for each string. The last line must equal the
    // score's note count, so a dropped or doubled note shows.
    EXPECT_EQ(midi.out, "7\n['Tempo', 'Tessaly 1', 'Tessaly 2', 'Tessaly 3', 'Tessaly 4', 'Tessaly 5', 'Tessaly 6']\n" +
                            std::to_string(take->notes.size()) + "\n");
}

}  // namespace
}  // namespace player_kit

namespace player_kit {
namespace {

// One export traced at the system-call level: the bytes go into a fresh ".output-XXXXXX.part"
// beside the destination, reach the device, and only then take the destination's name. The
// test runs itself again under strace; in that run (told by the environment) it only exports.
TEST(WavExport, OneExportUnderStraceWritesATemporaryFlushesAndRenames) {
    // The variable carries the destination path. This branch must come first, or the traced run
    // would start another trace of itself.
    if (const char* traced = std::getenv("TESSALY_TRACED_EXPORT")) {
        ASSERT_TRUE(export_wav_to(traced));
        return;
    }
    TESSALY_REQUIRE_REFERENCE(fs::exists("/usr/bin/strace"), "strace");
    ScratchDir dir;
    const fs::path destination = dir.path / "traced.wav";
    const fs::path trace = dir.path / "trace";
    // LeakSanitizer cannot run under ptrace; the traced run is for the system calls only.
    const auto run = run_command("ASAN_OPTIONS=detect_leaks=0 TESSALY_TRACED_EXPORT=" + quoted(destination) +
                                 " /usr/bin/strace -f -qq -e trace=openat,fsync,rename,renameat2 -o " + quoted(trace) +
                                 " /proc/" + std::to_string(::getpid()) + "/exe" +
                                 " --gtest_filter=WavExport.OneExportUnderStraceWritesATemporaryFlushesAndRenames 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(fs::exists(destination));
    EXPECT_TRUE(dir.temporaries().empty());
    // The calls on our temporary, in order.
    std::vector<std::string> seen;
    std::istringstream lines(read_bytes(trace));
    // The path up to the random part of the temporary's name; it picks our file's calls out of the
    // many others in the trace.
    const std::string folder = dir.path.string() + "/.output-";
    // An fsync line shows a descriptor and no path, so it is recognised by its place: only one
    // that follows the creation directly is noted. A flush after the rename is passed over. A
    // rename counts only if its line names both the temporary and the destination.
    for (std::string line; std::getline(lines, line);) {
        if (line.find(folder) != std::string::npos && line.find("openat(") != std::string::npos &&
            line.find("O_EXCL") != std::string::npos && line.find(".part\"") != std::string::npos)
            seen.push_back("create");
        else if (line.find("fsync(") != std::string::npos && !seen.empty() && seen.back() == "create")
            seen.push_back("fsync");
        else if (line.find("rename") != std::string::npos && line.find(folder) != std::string::npos &&
                 line.find(destination.string()) != std::string::npos)
            seen.push_back("rename");
    }
    // The list must match exactly. A rename ahead of the flush would read create, rename and fail,
    // and so would a second temporary. The whole trace is printed on failure.
    EXPECT_EQ(seen, (std::vector<std::string>{"create", "fsync", "rename"})) << read_bytes(trace);
}

}  // namespace
}  // namespace player_kit
