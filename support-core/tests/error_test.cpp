/*
 * Checks that a record holding a kind, a message and a limit formats through fmt as its message
 * alone, and that {:>32} pads that message, giving the 5 letters of "empty" 27 leading spaces.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/error.hpp"

namespace {

enum class SampleErrorKind : std::uint8_t { TooLong, Empty };
struct SampleError {
    SampleErrorKind kind;
    std::string message;
    std::uint32_t limit = 0;
};

TEST(ErrorRecord, FormatsAsItsFullMessage) {
    const SampleError error{SampleErrorKind::TooLong, "name must be at most 64 bytes", 64};
    EXPECT_EQ(fmt::format("{}", error), error.message);
    EXPECT_EQ(fmt::format("[{:>32}]", SampleError{SampleErrorKind::Empty, "empty"}),
              "[                           empty]");
}

}  // namespace
