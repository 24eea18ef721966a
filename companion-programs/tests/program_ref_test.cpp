/*
 * Checks which program names are accepted and when two program references are equal. Names run
 * through one table of cases, while references are compared after each payload is wrapped in a
 * ProgramRef, so the held variant counts too.
 */
#include "companion_programs/program_ref.hpp"

#include <gtest/gtest.h>

namespace companion_programs {
namespace {

TEST(ProgramRef, FactoryNamesAreOneTo128BytesWithoutControlCharacters) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"Crystal Studio Clean", true},
        {std::string(128, 'a'), true},
        {std::string(126, 'a') + "\xC3\xA9", true},  // 128 bytes, 127 characters
        {std::string(129, 'a'), false},
        {"", false},
        {"Tab\there", false},
        {"Next\xC2\x85Line", false},  // U+0085
        {"Del\x7F", false},
        {"\xC2\x9F", false},           // U+009F, the last C1 control
        {"\xC2\xA0", true},            // U+00A0 follows the C1 block
        {"Bad\xC3", false},            // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_program_name(FactoryProgram{c.name}), c.valid);
    }
    EXPECT_TRUE(is_valid_program_name(DirectProgram{}));
    EXPECT_TRUE(is_valid_program_name(UserProgram{}));
}

TEST(ProgramRef, EqualWhenTheVariantAndItsPayloadMatch) {
    UserProgram user;
    // Only the element at index 31 is set, so a comparison that stopped short of it would find the
    // two digests equal.
    user.digest[31] = 7;
    EXPECT_EQ(ProgramRef{user}, ProgramRef{user});
    EXPECT_NE(ProgramRef{user}, ProgramRef{UserProgram{}});
    EXPECT_NE(ProgramRef{FactoryProgram{"A"}}, ProgramRef{FactoryProgram{"a"}});
    // An empty name is invalid, yet the reference still holds the factory variant.
    EXPECT_NE(ProgramRef{FactoryProgram{""}}, ProgramRef{DirectProgram{}});
    EXPECT_EQ(ProgramRef{}, ProgramRef{DirectProgram{}});
}

}  // namespace
}  // namespace companion_programs
