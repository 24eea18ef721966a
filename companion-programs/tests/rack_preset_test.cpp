/*
 * Checks how a parsed preset document becomes a rack state. Each test builds JSON text, parses it
 * through document_of and passes the result to rack_state_from_document, which yields either a
 * state or an error with a kind and a message. Unknown names and unsupported schema versions are
 * errors, whereas out-of-range numbers are adjusted. The last test covers how the chain and the
 * modules' enabled flags affect each other.
 */
#include "companion_programs/rack_preset.hpp"

#include <gtest/gtest.h>

#include <string>

#include "rack/catalogue.hpp"

namespace companion_programs {
namespace {

using rack::RackModuleKind;

// A document with the given members before `master` (modules default to empty).
PresetDocument document_of(std::string_view members, std::string_view master = R"({"level_db":0,"limiter":true})") {
    // `members` is pasted directly before "master", so a non-empty value has to end with its own
    // comma: `"modules":{},` gives `"name":"R","modules":{},"master":...`.
    const std::string text = std::string(R"({"schemaVersion":1,"name":"R",)") + std::string(members) +
                             R"("master":)" + std::string(master) + "}";
    auto document = parse_preset_document(text);
    // ASSERT macros cannot be used in a function that returns a value, so a parse error is
    // recorded here and the caller goes on with a default document.
    if (!document) ADD_FAILURE() << document.error().message << " in " << text;
    return document.value_or(PresetDocument{});
}

float stored(const rack::RackState& state, RackModuleKind kind, std::string_view control) {
    const auto& spec = rack::rack_module(kind);
    // Values are stored by position, so the control's name is first turned into its index through
    // the module's spec.
    return state.module(kind).values[rack::control_index(spec, control).index];
}

TEST(RackPreset, DocumentWithoutModulesIsTheDefaultRack) {
    auto state = rack_state_from_document(document_of(R"("modules":{},)"));
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(*state, rack::default_rack_state());
}

TEST(RackPreset, FirstUnknownThingIsReported) {
    struct Case {
        std::string_view members;
        std::string_view message;
        RackPresetErrorKind kind;
    };
    // The second row writes zeta before alpha but expects alpha, so "first" means name order, not
    // the order in the text. The last row has both a bad chain entry and a bad control, and the
    // control is the one reported.
    const Case cases[] = {
        {R"("modules":{"Gate":{"enabled":true,"controls":{}}},)", "unknown rack module `Gate`",
         RackPresetErrorKind::UnknownModule},
        {R"("modules":{"zeta":{"enabled":true,"controls":{}},"alpha":{"enabled":true,"controls":{}}},)",
         "unknown rack module `alpha`", RackPresetErrorKind::UnknownModule},
        {R"("modules":{"gate":{"enabled":true,"controls":{"treshold":1}}},)",
         "module `gate` declares no control `treshold`", RackPresetErrorKind::UnknownControl},
        // The chain is only looked at once every module was accepted.
        {R"("chain":["gate","fuzzbox"],"modules":{"gate":{"enabled":true,"controls":{}}},)",
         "unknown rack module `fuzzbox`", RackPresetErrorKind::UnknownModule},
        {R"("chain":["fuzzbox"],"modules":{"amp":{"enabled":true,"controls":{"gian":1}}},)",
         "module `amp` declares no control `gian`", RackPresetErrorKind::UnknownControl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        auto state = rack_state_from_document(document_of(c.members));
        // Fatal, so that error() is not read from a result that holds a state.
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error().message, c.message);
        EXPECT_EQ(state.error().kind, c.kind);
    }
}

TEST(RackPreset, OnlySchemaVersionOneIsSupported) {
    PresetDocument document = document_of(R"("modules":{},)");
    // Changed after parsing because document_of always writes version 1; this way the conversion's
    // own check is what refuses it.
    document.schema_version = 2;
    auto state = rack_state_from_document(document);
    ASSERT_FALSE(state);
    // Comparing the whole error also pins the fields that stay empty and the two versions, 2 found
    // and 1 expected.
    const RackPresetError expected{RackPresetErrorKind::UnsupportedSchema,
                                   "rack preset schema version 2 is not supported (expected 1)", {}, {}, 2, 1};
    EXPECT_EQ(state.error(), expected);
}

TEST(RackPreset, ValuesAreClampedNotRefused) {
    auto state = rack_state_from_document(document_of(
        R"("modules":{"gate":{"enabled":false,"controls":{"threshold":-200}},)"
        R"("comp":{"enabled":true,"controls":{"circuit":1.6}}},)",
        R"({"level_db":0,"limiter":false,"tempo_bpm":500,"guard":{"ceilingDb":3,"mode":"truePeak"}})"));
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ(stored(*state, RackModuleKind::Gate, "threshold"), -80.0f);
    // The value is rounded to a whole choice, 1.6 to 2, where the threshold above is limited to
    // its lower bound, -200 to -80.
    EXPECT_EQ(stored(*state, RackModuleKind::Comp, "circuit"), 2.0f);  // "FET"
    EXPECT_FALSE(state->module(RackModuleKind::Gate).enabled);
    EXPECT_TRUE(state->module(RackModuleKind::Comp).enabled);
    EXPECT_EQ(state->master.tempo_bpm, 260.0f);
    EXPECT_EQ(state->master.guard.ceiling_db, 0.0f);
    EXPECT_EQ(state->master.guard.mode, fx::PeakGuardMode::TruePeak);
    EXPECT_FALSE(state->master.limiter);
}

TEST(RackPreset, ChainDecidesOrderAndWhatRuns) {
    // Copies the active part of the chain into a vector, so that order and length are compared
    // together.
    const auto kinds = [](const rack::RackState& state) {
        return std::vector<std::uint8_t>(state.chain.active().begin(), state.chain.active().end());
    };
    // A module named twice runs once, where it first appears.
    auto twice = rack_state_from_document(document_of(R"("chain":["comp","amp","comp"],"modules":{},)"));
    ASSERT_TRUE(twice) << twice.error().message;
    EXPECT_EQ(kinds(*twice), (std::vector<std::uint8_t>{1, 5}));
    // The document sets no module, so being in the chain does not switch one on: kinds 1 and 5
    // keep their default, and the others are turned off.
    for (const auto& spec : rack::rack_catalogue())
        EXPECT_EQ(twice->modules[spec.kind].enabled, (spec.kind == 1 || spec.kind == 5) && spec.default_enabled)
            << spec.id;

    // An empty chain disables every module, even one the document enables.
    auto empty = rack_state_from_document(
        document_of(R"("chain":[],"modules":{"amp":{"enabled":true,"controls":{}}},)"));
    ASSERT_TRUE(empty) << empty.error().message;
    EXPECT_EQ(empty->chain.len, 0);
    for (const auto& block : empty->modules) EXPECT_FALSE(block.enabled);

    // Without a chain the default order stays, and it ends before the expander.
    auto no_chain = rack_state_from_document(
        document_of(R"("modules":{"expander":{"enabled":true,"controls":{}}},)"));
    ASSERT_TRUE(no_chain) << no_chain.error().message;
    EXPECT_TRUE(no_chain->module(RackModuleKind::Expander).enabled);
    // Enabling a module does not add it to the chain, so here the flag is set while the expander
    // stays outside the active order.
    EXPECT_FALSE(no_chain->chain.contains(static_cast<std::uint8_t>(RackModuleKind::Expander)));
    EXPECT_EQ(no_chain->chain, rack::default_rack_state().chain);
}

}  // namespace
}  // namespace companion_programs
