/*
 * Tests output that goes to a temporary in the destination's folder and reaches its real name only
 * at the commit. The usual path is write_via_temp_file, write_all, then commit_output, which takes
 * the pending output over; write_output_file does it in one call. The tests check the folder's
 * full listing as well as the content, so a leftover or an early destination is noticed. They also
 * cover refusals, permissions, name collisions and the removal of old temporaries.
 */
#include "support/output_file.hpp"
#include "support/testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {
namespace {

namespace fs = std::filesystem;

// Borrows the characters without copying them, so the text must outlive the use of the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A file that cannot be opened comes back as an empty string, so a comparison with expected text
// fails instead of throwing.
std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test writes into a fresh folder of its own and removes it afterwards.
class OutputFile : public ::testing::Test {
protected:
    // Directory order is unspecified, so the names are sorted before they are compared. Names
    // starting with a dot are listed as well, which is how the temporaries become visible.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    void make_file(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }

    // Has to stay ahead of folder_, whose reference is taken from it during construction.
    testing::TempFolder temp_{"tessaly-output"};
    const fs::path& folder_ = temp_.path();
};

TEST_F(OutputFile, OnlyTheTemporaryExistsWhileWritingAndOnlyTheDestinationAfter) {
    const fs::path destination = folder_ / "take.vantle";
    auto pending = write_via_temp_file(destination, false);
    ASSERT_TRUE(pending.has_value()) << pending.error().message;
    ASSERT_TRUE(pending->write_all(bytes_of("performance")).has_value());
    const auto during = entries();
    ASSERT_EQ(during.size(), 1u);
    const std::string& name = during.front();
    ASSERT_EQ(name.size(), std::string_view(".output-XXXXXX.part").size());
    EXPECT_TRUE(name.starts_with(".output-") && name.ends_with(".part"));
    // The prefix ".output-" is 8 characters long, so the six varying characters start at index 8,
    // and 8 + 6 + 5 makes the 19 checked above.
    for (char c : name.substr(8, 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    ASSERT_TRUE(commit_output(std::move(*pending)).has_value());
    EXPECT_EQ(entries(), std::vector<std::string>{"take.vantle"});
    EXPECT_EQ(content_of(destination), "performance");
}

TEST_F(OutputFile, ChecksTheDestinationBeforeCreatingAnything) {
    make_file(folder_ / "existing", "old");
    fs::create_directory(folder_ / "folder");
    make_file(folder_ / "locked", "old");
    // Renaming over a file needs write permission only on its folder, so a read-only destination
    // would be replaced unless it is checked for explicitly.
    fs::permissions(folder_ / "locked", fs::perms::owner_read | fs::perms::group_read);
    // The link's target does not exist, but the name is taken all the same. A check that follows
    // links would wrongly call it free.
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling");
    struct Case {
        fs::path destination;
        bool replace_allowed;
        OutputErrorKind kind;
    };
    const Case cases[] = {
        {folder_ / "existing", false, OutputErrorKind::AlreadyExists},
        {folder_ / "dangling", false, OutputErrorKind::AlreadyExists},
        {folder_ / "folder", true, OutputErrorKind::IsADirectory},
        {folder_ / "locked", true, OutputErrorKind::PermissionDenied},
        {folder_ / "missing" / "take.vantle", true, OutputErrorKind::NotFound},
        {folder_ / "..", true, OutputErrorKind::InvalidInput},
        {folder_ / "folder" / "..", false, OutputErrorKind::InvalidInput},
    };
    const auto before = entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.string());
        auto pending = write_via_temp_file(c.destination, c.replace_allowed);
        ASSERT_FALSE(pending.has_value());
        EXPECT_EQ(pending.error().kind, c.kind) << pending.error().message;
        // The listing must match the one taken before the loop, so a refusal may not leave a
        // temporary behind.
        EXPECT_EQ(entries(), before);
    }
}

TEST_F(OutputFile, ReplacesAnOrdinaryFileWholeWhenAllowed) {
    // The old text is longer than the new one, so overwriting in place without truncating would
    // leave its tail in the result.
    make_file(folder_ / "take.mid", "an older and longer content");
    ASSERT_TRUE(write_output_file(folder_ / "take.mid", bytes_of("new"), true).has_value());
    EXPECT_EQ(content_of(folder_ / "take.mid"), "new");
    EXPECT_EQ(entries(), std::vector<std::string>{"take.mid"});
}

TEST_F(OutputFile, ADestinationThatAppearsBeforeTheCommitIsKeptAndTheTemporaryRemoved) {
    auto pending = write_via_temp_file(folder_ / "take.wav", false);
    ASSERT_TRUE(pending.has_value());
    ASSERT_TRUE(pending->write_all(bytes_of("ours")).has_value());
    // The name was free when the output was opened, so the earlier check cannot catch this file.
    // The commit itself must refuse to replace it.
    make_file(folder_ / "take.wav", "theirs");
    auto committed = commit_output(std::move(*pending));
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().kind, OutputErrorKind::AlreadyExists);
    EXPECT_EQ(entries(), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(content_of(folder_ / "take.wav"), "theirs");
}

TEST_F(OutputFile, DroppingAnUncommittedOutputDeletesTheTemporary) {
    {
        auto pending = write_via_temp_file(folder_ / "take.wav", true);
        ASSERT_TRUE(pending.has_value());
        ASSERT_TRUE(pending->write_all(bytes_of("half")).has_value());
    }
    // Leaving the scope destroys the pending output, which removes its temporary and never creates
    // take.wav.
    EXPECT_TRUE(entries().empty());
}

TEST_F(OutputFile, ABareFileNameResolvesAgainstTheCurrentFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    auto written = write_output_file("bare.vantle", bytes_of("x"), false);
    // The working folder is restored before any assertion, because a failing ASSERT returns at
    // once and would leave the process inside a folder about to be deleted.
    fs::current_path(previous);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(content_of(folder_ / "bare.vantle"), "x");
}

TEST_F(OutputFile, CollidingTemporaryNamesMoveOnToFreshOnes) {
    make_file(folder_ / ".output-AAAAAA.part", "someone else's");
    int calls = 0;
    // The name source is passed in to force collisions: calls one and two give AAAAAA, which is
    // taken, and the third gives BBBBBB. The existing file must be neither opened nor overwritten.
    auto pending = open_pending_output(folder_ / "take.vantle", false, [&] {
        return std::string(++calls < 3 ? "AAAAAA" : "BBBBBB");
    });
    ASSERT_TRUE(pending.has_value()) << pending.error().message;
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(pending->temporary_path().filename(), ".output-BBBBBB.part");
    ASSERT_TRUE(commit_output(std::move(*pending)).has_value());
    EXPECT_EQ(content_of(folder_ / ".output-AAAAAA.part"), "someone else's");
    EXPECT_EQ(entries(), (std::vector<std::string>{".output-AAAAAA.part", "take.vantle"}));
}

// Uses lstat so that a link is reported as itself, and masks off the file type, leaving the
// permission bits with setuid, setgid and sticky.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(OutputFile, AReplacedFileKeepsItsPermissionsAlsoWhileTheNewOneIsWritten) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
        SCOPED_TRACE(mode);
        const fs::path destination = folder_ / "take.vantle";
        make_file(destination, "old");
        ASSERT_EQ(::chmod(destination.c_str(), mode), 0);
        auto pending = write_via_temp_file(destination, true);
        ASSERT_TRUE(pending.has_value()) << pending.error().message;
        // Checked before any bytes are written: if the mode were copied only at the commit, the
        // new content of a 0600 file could be readable by others in the meantime.
        EXPECT_EQ(mode_of(pending->temporary_path()), mode) << "no wider while the bytes go in";
        ASSERT_TRUE(pending->write_all(bytes_of("new")).has_value());
        ASSERT_TRUE(commit_output(std::move(*pending)).has_value());
        EXPECT_EQ(mode_of(destination), mode);
        EXPECT_EQ(content_of(destination), "new");
    }
    // A destination that appears while the bytes are written lends its mode at the commit.
    const fs::path late = folder_ / "late.wav";
    auto pending = write_via_temp_file(late, true);
    ASSERT_TRUE(pending.has_value());
    make_file(late, "theirs");
    ASSERT_EQ(::chmod(late.c_str(), 0600), 0);
    ASSERT_TRUE(commit_output(std::move(*pending)).has_value());
    EXPECT_EQ(mode_of(late), 0600u);
}

// A write killed half-way leaves its temporary; the next write into that folder removes what is
// certainly such a leftover and nothing else.
TEST_F(OutputFile, StaleTemporariesOfOursAreRemovedAndEveryOtherFileKept) {
    // Sets access and modification time back by the given seconds. The link itself is aged, not
    // its target, which matters for .output-Link01.part because it points at take.vantle.
    const auto age = [&](const fs::path& path, int seconds_ago) {
        struct timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds_ago;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    const int two_hours = 2 * 60 * 60;
    make_file(folder_ / ".output-Stale1.part", "killed save");
    age(folder_ / ".output-Stale1.part", two_hours);
    make_file(folder_ / ".output-zz9ZZ9.part", "killed export");
    age(folder_ / ".output-zz9ZZ9.part", two_hours);
    // Apart from the fresh one, these files are old enough to be removed, so only their names
    // protect them: four or seven characters in the middle instead of six, a character that is no
    // letter or digit, a missing dot, or an extra ending.
    std::vector<std::string> kept = {
        ".output-Fresh1.part",   // a write under way
        ".output-Stal.part",     // not our pattern
        ".output-Stale!.part",
        ".output-Stale12.part",
        "output-Stale1.part",
        ".output-Stale1.partx",
        "take.vantle",
    };
    for (const auto& name : kept) {
        make_file(folder_ / name, "keep");
        // Ageing comes after the file is written, since writing sets the modification time to now.
        if (name != ".output-Fresh1.part") age(folder_ / name, two_hours);
    }
    age(folder_ / ".output-Fresh1.part", 30 * 60);
    // The folder and the link below match the name pattern and the age, so they are kept only
    // because they are not regular files.
    fs::create_directory(folder_ / ".output-Folder.part");
    age(folder_ / ".output-Folder.part", two_hours);
    fs::create_symlink(folder_ / "take.vantle", folder_ / ".output-Link01.part");
    age(folder_ / ".output-Link01.part", two_hours);
    kept.insert(kept.end(), {".output-Folder.part", ".output-Link01.part"});
    // Giving a file to another user takes root, so other runs leave this case out.
    if (::geteuid() == 0) {
        // Another user's leftover is theirs to remove.
        make_file(folder_ / ".output-Theirs.part", "keep");
        ASSERT_EQ(::chown((folder_ / ".output-Theirs.part").c_str(), 4321, 4321), 0);
        age(folder_ / ".output-Theirs.part", two_hours);
        kept.push_back(".output-Theirs.part");
    }

    // This ordinary write triggers the clean-up. Replacing is allowed because take.vantle already
    // exists from the loop above.
    ASSERT_TRUE(write_output_file(folder_ / "take.vantle", bytes_of("new"), true).has_value());
    // Sorted to match the order in which entries() returns names.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(content_of(folder_ / "take.vantle"), "new");
    EXPECT_EQ(content_of(folder_ / ".output-Stale12.part"), "keep");
}

}  // namespace
}  // namespace support
