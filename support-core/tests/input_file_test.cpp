/*
 * Reads files through read_regular_file and checks the bytes or the error that comes back. The
 * limit cuts a long file short instead of refusing it, while anything but a regular file is
 * refused. Errors carry a kind to branch on, and a message naming the caller's label and the path.
 */
#include "support/input_file.hpp"
#include "support/testing/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace support {
namespace {

namespace fs = std::filesystem;

class InputFile : public ::testing::Test {
protected:
    fs::path make_file(std::string_view name, const std::string& text) {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the path is returned.
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return folder_ / name;
    }
    static std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

    // Must be declared before folder_, which is bound to this member's path.
    testing::TempFolder temp_{"tessaly-input"};
    const fs::path& folder_ = temp_.path();
};

TEST_F(InputFile, ReadsARegularFileUpToTheLimit) {
    const std::string big(70000, 'b');  // beyond the first buffer: the read grows it
    struct Case { std::string text; std::size_t limit; std::string read; } cases[] = {
        {"", 16, ""}, {"settings", 16, "settings"}, {"settings", 8, "settings"},
        {"settings", 5, "setti"}, {big, 100000, big}, {big, 65537, big.substr(0, 65537)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const auto bytes = read_regular_file(make_file("f", c.text), c.limit, "the file");
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
        EXPECT_EQ(text_of(*bytes), c.read);
    }
}

TEST_F(InputFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    const fs::path fifo = folder_ / "fifo";
    // Opening a FIFO for reading normally blocks until a writer arrives, and none ever does here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {fifo, folder_}) {
        SCOPED_TRACE(path);
        const auto bytes = read_regular_file(path, 16, "the settings file");
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error().kind, InputErrorKind::NotARegularFile);
        EXPECT_EQ(bytes.error().message, "the settings file is not a regular file (" + path.string() + ")");
    }
}

TEST_F(InputFile, AMissingFileSaysWhichAndWhy) {
    const fs::path missing = folder_ / "missing.vantle";
    const auto bytes = read_regular_file(missing, 16, "the performance file");
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().kind, InputErrorKind::NotFound);
    EXPECT_EQ(bytes.error().message,
              "cannot open the performance file: No such file or directory (" + missing.string() + ")");
    // The errno value is kept beside the text.
    EXPECT_EQ(bytes.error().system_error, ENOENT);
}

}  // namespace
}  // namespace support
