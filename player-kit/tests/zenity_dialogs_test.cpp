// The zenity dialog road with a fake `zenity` first on PATH: the argument vector it receives and
// how each way of ending becomes an answer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "file_test_support.hpp"
#include "player_kit/file/zenity_dialogs.hpp"
#include "scripted_file_dialogs.hpp"

namespace player_kit {
namespace {

using namespace file_testing;

// Puts a folder first on PATH for the test's lifetime.
struct PathFirst {
    std::string old;
    explicit PathFirst(const fs::path& folder) {
        const char* path = std::getenv("PATH");
        // getenv gives null when PATH is unset, and a std::string can't be built from null, so an
        // empty string takes its place. The copy has to be taken before setenv, which may change
        // what the pointer refers to.
        old = path != nullptr ? path : "";
        ::setenv("PATH", (folder.string() + ":" + old).c_str(), 1);
    }
    // Runs however the test ends; PATH belongs to the whole process, and later tests would
    // otherwise find the fake.
    ~PathFirst() { ::setenv("PATH", old.c_str(), 1); }
};

// Expects a NUL after each part, as the fake script writes them: a, NUL, b, NUL gives "a" and "b",
// with no empty part at the end. An empty argument is kept as an empty string.
std::vector<std::string> split_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\0', at);
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Each case scripts what the fake prints and its exit status, calls one dialog, and checks both
// the answer and the arguments the fake recorded. The arguments are compared as ordered lists, so
// a change in their order fails too.
TEST(ZenityDialogs, ArgumentsAndAnswersThroughAFakeZenity) {
    ScratchDir dir;
    // Records its arguments (NUL-separated, so any byte survives), prints the scripted answer and
    // exits with the scripted status.
    write_bytes(dir.path / "zenity",
                "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$FAKE_ZENITY_ARGS\"\n"
                "printf '%s' \"$FAKE_ZENITY_OUT\"\nexit \"$FAKE_ZENITY_STATUS\"\n");
    // The script has to be executable for a PATH search to run it.
    fs::permissions(dir.path / "zenity", fs::perms::owner_all);
    PathFirst path_first(dir.path);
    ::setenv("FAKE_ZENITY_ARGS", (dir.path / "args").c_str(), 1);

    const std::vector<std::string> open_args = {"--file-selection", "--title=Tessaly", "--file-filter=vantle | *.vantle"};
    const std::vector<std::string> save_args = {"--file-selection", "--title=Tessaly", "--file-filter=wav | *.wav",
                                                "--save", "--confirm-overwrite", "--filename=Tessaly.wav"};
    const std::vector<std::string> folder_args = {"--file-selection", "--title=Tessaly", "--directory"};
    using Answer = FileDialogResult;
    const auto path = [](const char* p) { return Answer(std::optional<fs::path>(p)); };
    const auto error = [](const char* e) { return Answer(std::unexpected(std::string(e))); };
    struct Case {
        ZenityDialogKind kind;
        std::string out;
        int status;
        std::vector<std::string> args;
        Answer answer;
    };
    // Status 0 with a path is an answer, 1 is a cancel and gives an empty optional, and 5 is an
    // error naming the status. Just the last newline is dropped, so the one inside "two\nlines"
    // stays, and bytes that aren't UTF-8 pass through. With status 0, a blank line or a toolkit
    // message is an error, not a path.
    const Case cases[] = {
        {ZenityDialogKind::Open, "/home/a b/take.vantle\n", 0, open_args, path("/home/a b/take.vantle")},
        {ZenityDialogKind::Save, "/tmp/out.wav\n", 0, save_args, path("/tmp/out.wav")},
        {ZenityDialogKind::Folder, "/plug/Amp.vst3\n", 0, folder_args, path("/plug/Amp.vst3")},
        {ZenityDialogKind::Save, "/tmp/two\nlines\n", 0, save_args, path("/tmp/two\nlines")},
        {ZenityDialogKind::Open, "/tmp/\xff\xfe.vantle\n", 0, open_args, path("/tmp/\xff\xfe.vantle")},
        {ZenityDialogKind::Open, "", 1, open_args, Answer(std::optional<fs::path>{})},
        {ZenityDialogKind::Open, "", 5, open_args, error("file dialog failed: zenity exited with status 5")},
        {ZenityDialogKind::Open, "\n", 0, open_args, error("file dialog failed: zenity answered no path")},
        {ZenityDialogKind::Open, "Gtk-Message: garbage\n", 0, open_args, error("file dialog failed: zenity answered no path")},
    };
    ZenityFileDialogs dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " " + std::to_string(c.status));
        ::setenv("FAKE_ZENITY_OUT", c.out.c_str(), 1);
        ::setenv("FAKE_ZENITY_STATUS", std::to_string(c.status).c_str(), 1);
        FileDialogResult got;
        switch (c.kind) {
            case ZenityDialogKind::Open: got = dialogs.open_file("Tessaly", {"vantle", "vantle"}, {}); break;
            case ZenityDialogKind::Save: got = dialogs.save_file("Tessaly", {"wav", "wav"}, "Tessaly.wav", {}); break;
            case ZenityDialogKind::Folder: got = dialogs.pick_folder("Tessaly", {}); break;
        }
        EXPECT_EQ(got, c.answer);
        // The script overwrites the file on each run, so it holds just this case's arguments.
        EXPECT_EQ(split_nul(read_bytes(dir.path / "args")), c.args);
    }

    // Modal over the program's window once it is known.
    ::setenv("FAKE_ZENITY_OUT", "", 1);
    ::setenv("FAKE_ZENITY_STATUS", "1", 1);
    // 0x1a00007 is 27262983 in decimal, the form expected after --attach.
    dialogs.set_parent_window(0x1a00007);
    EXPECT_EQ(dialogs.pick_folder("Tessaly", {}), Answer(std::optional<fs::path>{}));
    EXPECT_EQ(split_nul(read_bytes(dir.path / "args")),
              (std::vector<std::string>{"--file-selection", "--title=Tessaly", "--modal", "--attach=27262983",
                                        "--directory"}));
}

TEST(ZenityDialogs, AMissingZenitySaysSo) {
    ScratchDir empty;
    // An explicit path into an empty folder makes the program missing even where zenity is
    // installed.
    ZenityFileDialogs dialogs((empty.path / "zenity").string());
    EXPECT_EQ(dialogs.open_file("Tessaly", {"vantle", "vantle"}, {}),
              FileDialogResult(std::unexpected(std::string("file dialog unavailable: zenity not found"))));
}

// The name decides: a folder ending in .vst3 passes, one without it becomes an error that quotes
// the path, and a cancelled dialog stays an empty answer.
TEST(ZenityDialogs, Vst3BundlesAreFoldersNamedSo) {
    struct Case {
        FileDialogResult folder;
        FileDialogResult answer;
    };
    const Case cases[] = {
        {std::optional<fs::path>("/p/Amp.vst3"), std::optional<fs::path>("/p/Amp.vst3")},
        {std::optional<fs::path>("/p/Amp"), std::unexpected(std::string("not a VST3 bundle: /p/Amp"))},
        {std::optional<fs::path>{}, std::optional<fs::path>{}},
    };
    for (const Case& c : cases) {
        testing::ScriptedFileDialogs dialogs;
        dialogs.answer(c.folder);
        EXPECT_EQ(pick_vst3_bundle(dialogs, "Tessaly", {}), c.answer);
        // A bundle is picked through the folder dialog. Each case has its own dialogs object, so
        // the first call is this case's.
        EXPECT_EQ(dialogs.calls().front().kind, "folder");
    }
}

}  // namespace
}  // namespace player_kit
