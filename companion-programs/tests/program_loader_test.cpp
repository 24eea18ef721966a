/*
 * Tests loading a program into a playable chain and running audio through it. A load takes a
 * product, a program ref and a sample rate, and ends in one of three ways, which outcome turns
 * into a word or the error's message. The processing tests run the loaded chain and a reference
 * chain, built straight from the rack, over equal buffers and expect identical samples. For that
 * both chains must be fresh and get the same frames in the same order.
 */
#include "companion_programs/program_loader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "preset_tree.hpp"
#include "rack/rack_state.hpp"

namespace companion_programs {
namespace {

using testing::preset_text;
using testing::PresetTree;
using testing::sha256sum_of;

constexpr auto kPelmora = CompanionProduct::Pelmora;

// What a load gave, as one comparable word: the error text, "none" or "chain".
std::string outcome(const LoadedProgram& loaded) {
    // `loaded` tests the expected, `*loaded` the pointer within it: a load can succeed and still
    // hold no chain, which is how a direct program or an unlisted name comes back.
    if (!loaded) return loaded.error().message;
    return *loaded ? "chain" : "none";
}

// A sine of peak 0.5 that advances 0.03 radians a frame. The tests that compare chains give left
// and right different phases, so swapped channels would not compare equal.
std::vector<float> test_signal(std::size_t frames, float phase) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = 0.5f * std::sin(0.03f * static_cast<float>(i) + phase);
    return out;
}

// Rates from 16,000 to 192,000 are accepted, both ends included, and a factory name needs 1 to 128
// characters. A bad rate fails even a direct program, which needs no chain. Names match by exact
// case: the lower-case spelling is valid but finds nothing, so it gives "none" and not an error.
TEST(ProgramLoader, RateAndNameAreCheckedBeforeAnyLookup) {
    struct Case {
        ProgramRef program;
        std::uint32_t rate;
        std::string_view outcome;
    };
    const Case cases[] = {
        {DirectProgram{}, 15'999, "Invalid program"},
        {DirectProgram{}, 192'001, "Invalid program"},
        {DirectProgram{}, 16'000, "none"},
        {DirectProgram{}, 192'000, "none"},
        {FactoryProgram{""}, 48'000, "Invalid program"},
        {FactoryProgram{std::string(129, 'a')}, 48'000, "Invalid program"},
        {FactoryProgram{std::string(128, 'a')}, 48'000, "none"},  // valid, but not listed
        {FactoryProgram{"crystal studio clean"}, 48'000, "none"},
        {FactoryProgram{"Crystal Studio Clean"}, 16'000, "chain"},
        {FactoryProgram{"Tidal Arps"}, 192'000, "chain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.program.index() << " " << c.rate);
        EXPECT_EQ(outcome(load_companion_program(kPelmora, c.program, c.rate)), c.outcome);
    }
    EXPECT_EQ(outcome(load_companion_program(CompanionProduct::Brandeck, FactoryProgram{"Crystal Studio Clean"}, 48'000)),
              "none");
}

TEST(ProgramLoader, FactoryProgramPlaysLikeAChainOfItsRig) {
    auto loaded = load_companion_program(kPelmora, FactoryProgram{"Crystal Studio Clean"}, 48'000);
    ASSERT_TRUE(loaded && *loaded);
    // The default rack state stands for this rig, so the test breaks if either changes alone.
    rack::PreparedChain reference = rack::prepare_rack_chain(rack::default_rack_state(), 48'000);
    EXPECT_EQ((*loaded)->order, reference.order);
    EXPECT_EQ((*loaded)->len, reference.len);
    EXPECT_EQ((*loaded)->enabled, reference.enabled);
    auto left = test_signal(512, 0.0f), right = test_signal(512, 1.0f);
    auto ref_left = left, ref_right = right;
    process_companion_program(loaded->get(), left, right);
    rack::process_rack_chain(reference, ref_left, ref_right);
    EXPECT_EQ(left, ref_left);
    EXPECT_EQ(right, ref_right);
}

TEST(ProgramLoader, FactoryNameThatNoRigBuildsIsAnUnknownRack) {
    // Where a load of an unlisted name gives "none", the same kind of name handed straight to the
    // builder is an error. The product still counts: a real rig name under a product without
    // factory programs gives "none".
    const auto built = build_companion_program_chain(kPelmora, FactoryName{"No Such Rig"}, 48'000);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), (ProgramLoadError{ProgramLoadErrorKind::UnknownRack, "Unknown rack"}));
    EXPECT_EQ(outcome(build_companion_program_chain(CompanionProduct::Sorvane, FactoryName{"Tidal Arps"}, 48'000)),
              "none");
}

TEST_F(PresetTree, UserProgramIsFoundByTheDigestOfItsBytes) {
    write("good.pmpreset.json", preset_text("Good"));
    write("broken.pmpreset.json", R"({"schemaVersion":1,"name":"Broken")");
    write("unknown.pmpreset.json",
          R"({"schemaVersion":1,"name":"U","modules":{"fuzz":{"enabled":true,"controls":{}}},"master":{"level_db":0,"limiter":true}})");
    // Digests are taken from the files as written, so a document that does not parse has an
    // identity too. Loading it by digest reports why it fails.
    const UserProgram good{sha256sum_of(folder_ / "good.pmpreset.json")};
    const UserProgram broken{sha256sum_of(folder_ / "broken.pmpreset.json")};
    const UserProgram unknown{sha256sum_of(folder_ / "unknown.pmpreset.json")};

    EXPECT_EQ(outcome(load_companion_program(kPelmora, good, 44'100)), "chain");
    // The broken text is 34 characters long and stops where a comma or brace is due, hence column
    // 34.
    EXPECT_EQ(outcome(load_companion_program(kPelmora, broken, 44'100)), "EOF while parsing an object at line 1 column 34");
    EXPECT_EQ(outcome(load_companion_program(kPelmora, unknown, 44'100)), "unknown rack module `fuzz`");
    // Another product never builds a program from a preset.
    EXPECT_EQ(outcome(load_companion_program(CompanionProduct::Brandeck, good, 44'100)), "none");

    // Editing the file gives it another identity; deleting it leaves nothing to find.
    write("good.pmpreset.json", preset_text("Good, edited"));
    // Writing replaced the file's contents, so no file in the folder has the old digest any more.
    EXPECT_EQ(outcome(load_companion_program(kPelmora, good, 44'100)), "none");
    std::filesystem::remove(folder_ / "broken.pmpreset.json");
    EXPECT_EQ(outcome(load_companion_program(kPelmora, broken, 44'100)), "none");
}

TEST(ProgramProcessing, LongBlocksRunInPiecesOfAtMost1024Frames) {
    auto program = load_companion_program(kPelmora, FactoryProgram{"Crystal Studio Clean"}, 48'000);
    ASSERT_TRUE(program && *program);
    rack::PreparedChain reference = rack::prepare_rack_chain(rack::default_rack_state(), 48'000);
    // 2500 frames split into 1024, 1024 and 452. The reference runs those pieces in turn, and the
    // samples must match exactly.
    auto left = test_signal(2500, 0.0f), right = test_signal(2500, 2.0f);
    auto ref_left = left, ref_right = right;
    process_companion_program(program->get(), left, right);
    for (auto [offset, count] : {std::pair<std::size_t, std::size_t>{0, 1024}, {1024, 1024}, {2048, 452}})
        rack::process_rack_chain(reference, std::span(ref_left).subspan(offset, count),
                                 std::span(ref_right).subspan(offset, count));
    EXPECT_EQ(left, ref_left);
    EXPECT_EQ(right, ref_right);
    EXPECT_EQ((*program)->processed, reference.processed);
}

TEST(ProgramProcessing, OnlyTheShorterLengthIsProcessed) {
    auto program = load_companion_program(kPelmora, FactoryProgram{"Crystal Studio Clean"}, 48'000);
    ASSERT_TRUE(program && *program);
    rack::PreparedChain reference = rack::prepare_rack_chain(rack::default_rack_state(), 48'000);
    const auto input = test_signal(300, 0.0f);
    // Left has 300 frames and right 200, so 200 are processed and the last 100 of left must equal
    // the input.
    auto left = input, right = test_signal(200, 1.0f);
    auto ref_left = left, ref_right = right;
    process_companion_program(program->get(), left, right);
    rack::process_rack_chain(reference, std::span(ref_left).first(200), ref_right);
    EXPECT_EQ(right, ref_right);
    EXPECT_TRUE(std::equal(left.begin(), left.begin() + 200, ref_left.begin()));
    EXPECT_TRUE(std::equal(left.begin() + 200, left.end(), input.begin() + 200));  // untouched
    EXPECT_NE(left, input);  // and the first 200 did change
}

TEST(ProgramProcessing, WithoutAProgramTheBuffersStayAsTheyAre) {
    const auto input = test_signal(64, 0.0f);
    auto left = input, right = input;
    // A load that ends in "none" holds such a null pointer, so its result can be passed on as it
    // is and the audio goes through unchanged.
    process_companion_program(nullptr, left, right);
    EXPECT_EQ(left, input);
    EXPECT_EQ(right, input);
}

}  // namespace
}  // namespace companion_programs
