/*
 * Pins down the built-in rigs by comparing the state that rack::factory_rig_state builds from a
 * name with tables typed out here. The broad table gives each rig's tempo, level and enabled
 * modules with option names; its test resolves those names through the module catalogue, so it
 * compares labels instead of raw indices. A narrower table lists control values and chain order
 * for a few rigs number by number. Both tests read controls through the same helper, which turns
 * string ids into a place in the state. The remaining tests cover the default rig, names that are
 * not found, and the exception for a rig that sets a control its module lacks.
 */
#include "rack/factory_rigs.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/internal_error.hpp"

namespace {

using rack::RackModuleKind;
using rack::RackState;

// Each rig's listed modules with the option names of their main selectors and switches.
struct RigSummary {
    std::string name;
    char table;
    float tempo;
    // Master level in decibels, compared for exact float equality, so a rig retuned by 0.1 dB must
    // be changed here too.
    float level;
    // Module id with its option names. An empty list means that the module only has to be enabled;
    // a module that is left out must be disabled, the limiter excepted.
    std::vector<std::pair<std::string, std::vector<std::string>>> modules;
};

// In a row such as Djent Precision, the amp's Tight and Bright are switches and Modern Djent is
// the model; the test sorts them by label, so their order is free. A switch that is not named must
// be off. Modules need not be in chain order either, since the chain has its own checks, but each
// may appear only once in a row because late modules are counted per entry.
const std::vector<RigSummary> kRigs = {
    {"5150 Modern Chug", 'A', 120.0f, -4.5f, {{"gate", {"Tight"}}, {"drive", {"TS808 Tight"}}, {"amp", {"Tight", "5150 Lead"}}, {"cab", {"V30 4×12"}}}},
    {"Djent Precision", 'A', 136.0f, -3.0f, {{"gate", {"Hard Chug"}}, {"drive", {"Precision"}}, {"amp", {"Tight", "Bright", "Modern Djent"}}, {"eq", {"Modern"}}, {"cab", {"V30 4×12"}}}},
    {"Recto Wall of Sound", 'A', 128.0f, -3.0f, {{"gate", {"Tight"}}, {"drive", {"TS808 Tight"}}, {"amp", {"Tight", "Recto Heavy"}}, {"cab", {"Recto OS 4×12"}}}},
    {"Drop-C Deathcore", 'A', 160.0f, -3.5f, {{"gate", {"Hard Chug"}}, {"pitch", {"Drop Tune"}}, {"drive", {"Precision"}}, {"amp", {"Tight", "5150 Lead"}}, {"cab", {"Recto OS 4×12"}}}},
    {"Thrash Bay Area", 'A', 185.0f, -5.5f, {{"gate", {"Tight"}}, {"drive", {"TS808 Tight"}}, {"amp", {"Tight", "5150 Lead"}}, {"eq", {"Mesa V"}}, {"cab", {"V30 4×12"}}}},
    {"Prog Metal Rhythm", 'A', 132.0f, -3.5f, {{"gate", {"Tight"}}, {"boost", {}}, {"amp", {"Tight", "Modern Djent"}}, {"cab", {"V30 4×12"}}, {"reverb", {"Room"}}}},
    {"Blackened Tremolo", 'A', 175.0f, -4.0f, {{"gate", {"Tight"}}, {"amp", {"Tight", "Bright", "5150 Lead"}}, {"cab", {"Greenback 4×12"}}, {"reverb", {"Hall"}}}},
    {"Doom Sludge Fuzz", 'A', 78.0f, -4.0f, {{"drive", {"Muff Fuzz"}}, {"amp", {"Recto Heavy"}}, {"cab", {"Doom 1×15"}}}},
    {"80s Hair Metal", 'A', 138.0f, -3.5f, {{"gate", {"Tight"}}, {"drive", {"TS808 Tight"}}, {"amp", {"Bright", "Brit Plexi"}}, {"cab", {"Greenback 4×12"}}, {"chorus", {}}, {"reverb", {"Plate"}}}},
    {"Nu-Metal Bounce", 'A', 104.0f, -3.0f, {{"gate", {"Hard Chug"}}, {"drive", {"Precision"}}, {"amp", {"Tight", "Recto Heavy"}}, {"cab", {"Recto OS 4×12"}}}},
    {"Liquid Solo Lead", 'B', 120.0f, -3.0f, {{"gate", {"Tight"}}, {"drive", {"TS808 Tight"}}, {"amp", {"Solo Liquid"}}, {"cab", {"V30 4×12"}}, {"delay", {"Ping-Pong"}}, {"reverb", {"Plate"}}}},
    {"Shred Sweep Precision", 'B', 120.0f, -3.0f, {{"gate", {"Tight"}}, {"boost", {}}, {"amp", {"Tight", "5150 Lead"}}, {"cab", {"V30 4×12"}}, {"delay", {"Digital"}}}},
    {"Singing Sustain Lead", 'B', 120.0f, -4.0f, {{"comp", {"Opto"}}, {"amp", {"Solo Liquid"}}, {"cab", {"Greenback 4×12"}}, {"delay", {"Tape"}}, {"reverb", {"Hall"}}}},
    {"Fusion Legato", 'B', 120.0f, -8.0f, {{"comp", {"Opto"}}, {"drive", {"Klon Gold"}}, {"amp", {"Tweed Blues"}}, {"cab", {"British 2×12"}}, {"chorus", {}}, {"delay", {"Ping-Pong"}}}},
    {"Neoclassical Shred", 'B', 120.0f, -3.5f, {{"gate", {"Tight"}}, {"drive", {"TS808 Tight"}}, {"amp", {"Bright", "Brit Plexi"}}, {"cab", {"Greenback 4×12"}}, {"reverb", {"Hall"}}}},
    {"Arena Lead Echo", 'B', 120.0f, -3.0f, {{"gate", {"Tight"}}, {"amp", {"Solo Liquid"}}, {"cab", {"V30 4×12"}}, {"delay", {"Ping-Pong"}}, {"reverb", {"Hall"}}}},
    {"Classic Plexi Crunch", 'B', 120.0f, -8.5f, {{"amp", {"Brit Plexi"}}, {"cab", {"Greenback 4×12"}}, {"reverb", {"Room"}}}},
    {"Hard Rock Anthem", 'B', 120.0f, -5.0f, {{"gate", {"Tight"}}, {"drive", {"TS808 Tight"}}, {"amp", {"Brit Plexi"}}, {"cab", {"V30 4×12"}}, {"reverb", {"Plate"}}}},
    {"Stadium Rock Stack", 'B', 120.0f, -6.5f, {{"comp", {"Opto"}}, {"amp", {"Brit Plexi"}}, {"cab", {"Greenback 4×12"}}, {"delay", {"Tape"}}, {"reverb", {"Hall"}}}},
    {"Garage Punk Grit", 'B', 120.0f, -8.0f, {{"drive", {"Klon Gold"}}, {"amp", {"Bright", "Tweed Blues"}}, {"cab", {"British 2×12"}}}},
    {"Indie Jangle Crunch", 'B', 120.0f, -3.0f, {{"comp", {"Opto"}}, {"amp", {"Bright", "Tweed Blues"}}, {"cab", {"British 2×12"}}, {"chorus", {}}, {"reverb", {"Room"}}}},
    {"90s Grunge Wall", 'B', 120.0f, -2.5f, {{"drive", {"Muff Fuzz"}}, {"amp", {"Recto Heavy"}}, {"cab", {"Greenback 4×12"}}, {"chorus", {}}}},
    {"80s Chorus Clean", 'C', 120.0f, -2.0f, {{"comp", {"Opto"}}, {"amp", {"Bright", "Twin Clean"}}, {"cab", {"Twin 2×12"}}, {"chorus", {}}, {"delay", {"Ping-Pong"}}, {"reverb", {"Plate"}}}},
    {"Funk Glass Squeeze", 'C', 120.0f, -1.0f, {{"comp", {"VCA"}}, {"amp", {"Bright", "Twin Clean"}}, {"cab", {"Twin 2×12"}}}},
    {"Warm Jazz Hollowbody", 'C', 120.0f, -3.5f, {{"comp", {"Opto"}}, {"amp", {"Twin Clean"}}, {"cab", {"Tweed 4×10"}}, {"reverb", {"Room"}}}},
    {"Country Chicken Pickin'", 'C', 120.0f, -1.0f, {{"comp", {"FET"}}, {"amp", {"Bright", "Tweed Blues"}}, {"cab", {"Twin 2×12"}}, {"delay", {"Slapback"}}}},
    {"Acoustic Studio Air", 'C', 120.0f, -4.5f, {{"comp", {"Opto"}}, {"amp", {"Acoustic Air"}}, {"exciter", {"Silk"}}, {"reverb", {"Room"}}}},
    {"Texas Blues Velk", 'C', 120.0f, -9.0f, {{"drive", {"TS808 Tight"}}, {"amp", {"Tweed Blues"}}, {"cab", {"Tweed 4×10"}}, {"reverb", {"Room"}}}},
    {"Edge of Breakup", 'C', 120.0f, -2.0f, {{"amp", {"Tweed Blues"}}, {"cab", {"British 2×12"}}, {"reverb", {"Plate"}}}},
    {"Slow Tremolo Blues", 'C', 120.0f, -3.0f, {{"amp", {"Tweed Blues"}}, {"cab", {"Tweed 4×10"}}, {"tremolo", {"Opto"}}, {"reverb", {"Hall"}}}},
    {"Psychedelic Phaser", 'C', 120.0f, -4.0f, {{"drive", {"Klon Gold"}}, {"amp", {"Brit Plexi"}}, {"cab", {"British 2×12"}}, {"phaser", {"8-Stage"}}, {"delay", {"Tape"}}}},
    {"Ambient Shimmer Wash", 'C', 120.0f, -4.0f, {{"comp", {"Opto"}}, {"amp", {"Twin Clean"}}, {"cab", {"Twin 2×12"}}, {"delay", {"Ping-Pong"}}, {"reverb", {"Shimmer"}}}},
    {"Post-Rock Swell", 'C', 120.0f, -3.0f, {{"comp", {"Opto"}}, {"amp", {"Tweed Blues"}}, {"cab", {"British 2×12"}}, {"chorus", {}}, {"delay", {"Tape"}}, {"reverb", {"Hall"}}}},
    {"Frozen Pad Drone", 'C', 120.0f, -3.0f, {{"amp", {"Twin Clean"}}, {"cab", {"Twin 2×12"}}, {"chorus", {}}, {"reverb", {"Freeze", "Shimmer"}}}},
    {"Lo-Fi Bedroom Tape", 'C', 120.0f, -4.0f, {{"capture", {"Tape Warmth"}}, {"amp", {"Tweed Blues"}}, {"cab", {"Tweed 4×10"}}, {"chorus", {}}, {"delay", {"Tape"}}}},
    {"Bell Rotor Clean", 'D', 120.0f, 2.0f, {{"comp", {"Opto"}}, {"amp", {"Bright", "Twin Clean"}}, {"cab", {"Twin 2×12"}}, {"rotary", {"Slow"}}, {"reverb", {"Plate"}}}},
    {"Palmwire Funk", 'D', 108.0f, -2.6f, {{"comp", {"VCA"}}, {"amp", {"Twin Clean"}}, {"cab", {"British 2×12"}}, {"harmonic-tremolo", {"Free time"}}}},
    {"Twin Track Jangle", 'D', 120.0f, -3.8f, {{"boost", {}}, {"amp", {"Brit Plexi"}}, {"cab", {"British 2×12"}}, {"pattern-delay", {"Free time"}}, {"reverb", {"Room"}}}},
    {"Rust Rail Fuzz", 'D', 120.0f, -9.2f, {{"gate", {"Tight"}}, {"drive", {"Muff Fuzz"}}, {"amp", {"Tweed Blues"}}, {"capture", {"Tape Warmth"}}, {"cab", {"Greenback 4×12"}}, {"delay", {"Slapback"}}}},
    {"Seven String Lock", 'D', 120.0f, -4.0f, {{"gate", {"Tight"}}, {"boost", {}}, {"amp", {"Tight", "Modern Djent"}}, {"dynamic-eq", {}}, {"cab", {"V30 4×12"}}}},
    {"Basalt Doom", 'D', 120.0f, -6.5f, {{"gate", {"Classic"}}, {"pitch", {"Sub Oct"}}, {"amp", {"Recto Heavy"}}, {"eq", {"Modern"}}, {"cab", {"Doom 1×15"}}, {"reverb", {"Room"}}}},
    {"Dotted Lead", 'D', 112.0f, -3.1f, {{"gate", {"Tight"}}, {"drive", {"TS808 Tight"}}, {"amp", {"Solo Liquid"}}, {"cab", {"Greenback 4×12"}}, {"pattern-delay", {"1/8D"}}, {"reverb", {"Plate"}}}},
    {"Satin Slide", 'D', 120.0f, -6.8f, {{"comp", {"Opto"}}, {"amp", {"Tweed Blues"}}, {"dynamic-eq", {}}, {"cab", {"Tweed 4×10"}}, {"delay", {"Tape"}}, {"reverb", {"Plate"}}}},
    {"Gospel Rotary", 'D', 120.0f, -4.7f, {{"drive", {"Klon Gold"}}, {"amp", {"Twin Clean"}}, {"cab", {"Tweed 4×10"}}, {"rotary", {"Fast"}}, {"reverb", {"Room"}}}},
    {"Swamp Pulse", 'D', 78.0f, -2.6f, {{"amp", {"Tweed Blues"}}, {"cab", {"Tweed 4×10"}}, {"harmonic-tremolo", {"Free time"}}, {"delay", {"Tape"}}}},
    {"Glass Orbit", 'D', 120.0f, -0.1f, {{"comp", {"Opto"}}, {"pitch", {"Harmony"}}, {"amp", {"Twin Clean"}}, {"cab", {"Twin 2×12"}}, {"chorus", {}}, {"reverb", {"Hall"}}}},
    {"Tidal Arps", 'D', 86.0f, -1.3f, {{"amp", {"Acoustic Air"}}, {"cab", {"British 2×12"}}, {"pattern-delay", {"1/8"}}, {"reverb", {"Shimmer"}}}},};

// The control that holds a module's main selector, when it has one.
const std::map<std::string, std::string> kSelector = {
    {"gate", "mode"},    {"comp", "circuit"},  {"pitch", "mode"},     {"drive", "circuit"},
    {"amp", "model"},    {"capture", "circuit"}, {"eq", "curve"},     {"cab", "model"},
    {"exciter", "voice"}, {"phaser", "stages"}, {"tremolo", "shape"}, {"delay", "mode"},
    {"reverb", "space"}, {"rotary", "speed"},  {"pattern-delay", "division"},
    {"harmonic-tremolo", "harmonic_division"},
};

// Switches named in the summary ("Tight", "Bright" on the amp; "Freeze" on the reverb).
const std::map<std::string, std::vector<std::pair<std::string, std::string>>> kSwitches = {
    {"amp", {{"Tight", "tight"}, {"Bright", "bright"}}},
    {"reverb", {{"Freeze", "freeze"}}},
};

// Modules outside the sixteen default kinds, each with the module it must directly follow in the
// chain. Rotary and harmonic-tremolo both follow tremolo, so a single rig holding the two could
// not satisfy the position check.
const std::map<std::string, std::string> kPartner = {
    {"dynamic-eq", "eq"}, {"expander", "gate"}, {"rotary", "tremolo"},
    {"pattern-delay", "delay"}, {"harmonic-tremolo", "tremolo"},
};

// Reads one control's value by string ids: the module's kind indexes the modules, and the
// control's place in the module's spec indexes the values. module_id must exist in the catalogue;
// a misspelt control id throws, which fails the test with that id in the message.
float stored(const RackState& state, std::string_view module_id, std::string_view control_id) {
    const auto* spec = rack::find_rack_module(module_id);
    auto [found, index] = rack::control_index(*spec, control_id);
    if (!found) throw std::runtime_error("no control " + std::string(control_id));
    return state.modules[spec->kind].values[index];
}

// Slot of a module in the signal chain, counted from 0. Only the first chain.len entries are in
// use; chain.len itself is the answer for a module that is not in the chain.
std::size_t chain_position(const RackState& state, std::string_view module_id) {
    const auto kind = rack::find_rack_module(module_id)->kind;
    for (std::size_t i = 0; i < state.chain.len; ++i)
        if (state.chain.kinds[i] == kind) return i;
    return state.chain.len;
}

// Derives from each row what must be on, off or selected, then compares that with the state, so
// that a module or switch enabled by mistake fails just as a missing one does.
TEST(FactoryRigs, EveryTableRigPlaysExactlyItsListedModulesWithTheirSelectors) {
    // Both counts are pinned because the loop walks kRigs alone: a rig added only to the factory
    // table would otherwise go untested. Crystal Studio Clean is not in kRigs and has its own
    // test.
    ASSERT_EQ(kRigs.size(), 47u);
    ASSERT_EQ(rack::factory_rig_table().size(), 47u);
    for (const auto& rig : kRigs) {
        SCOPED_TRACE(rig.name);
        auto state = rack::factory_rig_state(rig.name);
        ASSERT_TRUE(state.has_value());

        // Sanitising a copy must change nothing; otherwise the rig would differ from its own
        // definition once it had passed through the sanitiser.
        RackState again = *state;
        rack::sanitize_rack_state(again);
        EXPECT_EQ(again, *state) << "does not sanitise to itself";

        EXPECT_EQ(state->master.tempo_bpm, rig.tempo);
        EXPECT_EQ(state->master.level_db, rig.level);
        EXPECT_TRUE(state->master.limiter);
        EXPECT_EQ(stored(*state, "limiter", "ceiling"), -0.5f);

        // The limiter is on in every rig but listed in none of the rows, so it is put in first.
        std::set<std::string> want_enabled = {"limiter"};
        // Counts listed modules that are keys of kPartner; each adds one slot to the chain's base
        // length.
        std::size_t late_modules = 0;
        for (const auto& [module_id, names] : rig.modules) {
            SCOPED_TRACE(module_id);
            want_enabled.insert(module_id);
            const auto* spec = rack::find_rack_module(module_id);
            ASSERT_NE(spec, nullptr);
            // Holds control ids, not labels, because the check after the loop asks by control id.
            std::set<std::string> switches_on;
            for (const auto& name : names) {
                bool is_switch = false;
                // at() throws for a missing key, and only amp and reverb have an entry, so
                // membership is tested first.
                if (kSwitches.contains(module_id))
                    for (const auto& [label, control] : kSwitches.at(module_id))
                        if (label == name) {
                            switches_on.insert(control);
                            is_switch = true;
                        }
                // A switch label is not an option of the main selector, so it must not reach the
                // lookup below.
                if (is_switch) continue;
                // A module with a name that is not a switch needs an entry in kSelector, or at()
                // throws. Chorus, boost and dynamic-eq have no entry, so their name lists stay
                // empty.
                const auto* control = rack::find_control(*spec, kSelector.at(module_id));
                ASSERT_NE(control, nullptr);
                const float index = stored(*state, module_id, control->id);
                // The stored float is an index into the option list: amp model 4 in Seven String
                // Lock has to name Modern Djent. ASSERT stops the test before an index past the
                // end is used.
                ASSERT_LT(index, control->value.options.size());
                EXPECT_EQ(control->value.options[static_cast<std::size_t>(index)], name);
            }
            // Runs for unnamed switches too: 5150 Modern Chug names only Tight, so tight must be 1
            // and bright 0.
            if (kSwitches.contains(module_id)) {
                for (const auto& [label, control] : kSwitches.at(module_id)) {
                    EXPECT_EQ(stored(*state, module_id, control), switches_on.contains(control) ? 1.0f : 0.0f)
                        << control;
                }
            }
            if (kPartner.contains(module_id)) {
                ++late_modules;
                // Directly behind its partner: with eq at slot 7, dynamic-eq must be at slot 8.
                EXPECT_EQ(chain_position(*state, module_id), chain_position(*state, kPartner.at(module_id)) + 1);
            }
        }
        // Goes through the whole catalogue, so a module the row does not list is shown to be off.
        // Being in the chain is a separate matter: disabled modules keep their slots there.
        for (const auto& spec : rack::rack_catalogue())
            EXPECT_EQ(state->modules[spec.kind].enabled, want_enabled.contains(std::string(spec.id))) << spec.id;

        // The sixteen default kinds keep their order around any late modules.
        EXPECT_EQ(state->chain.len, 16 + late_modules);
        // Next default kind expected. It advances only on kinds below 16, so in a run of 6, 7, 16,
        // 8 the 16 is passed over and 8 still follows 7. EXPECT_EQ evaluates its arguments once,
        // so the increment inside it happens once per default kind.
        std::uint8_t next_default = 0;
        for (std::size_t i = 0; i < state->chain.len; ++i)
            if (state->chain.kinds[i] < 16) {
                EXPECT_EQ(state->chain.kinds[i], next_default++);
            }
    }
}

TEST(FactoryRigs, DefaultRigIsTheDefaultStateAndUnknownNamesGiveNothing) {
    auto crystal = rack::factory_rig_state("Crystal Studio Clean");
    ASSERT_TRUE(crystal.has_value());
    EXPECT_EQ(*crystal, rack::default_rack_state());
    // Names differing only in case are not found; the lookup needs an exact match.
    EXPECT_FALSE(rack::factory_rig_state("crystal studio clean").has_value());
    EXPECT_FALSE(rack::factory_rig_state("5150 modern chug").has_value());
    EXPECT_FALSE(rack::factory_rig_state("No Such Rig").has_value());
    EXPECT_FALSE(rack::factory_rig_state("").has_value());
}

TEST(FactoryRigs, RigsWithoutACabOrReverbLeaveThemOff) {
    auto acoustic = rack::factory_rig_state("Acoustic Studio Air");
    ASSERT_TRUE(acoustic);
    // Checked by kind through module(), independent of the string ids used above.
    EXPECT_FALSE(acoustic->module(RackModuleKind::Cab).enabled);
    auto chug = rack::factory_rig_state("5150 Modern Chug");
    ASSERT_TRUE(chug);
    EXPECT_FALSE(chug->module(RackModuleKind::Reverb).enabled);
    EXPECT_EQ(chug->master.tempo_bpm, 120.0f);
}

// One rig written out in raw stored numbers. Selectors appear as option indices, so reordering a
// module's options breaks these rows, whereas kRigs goes by label.
struct FullRow {
    const char* name;
    std::vector<std::tuple<const char*, const char*, float>> values;  // module, control, value
    std::vector<std::uint8_t> chain;                                  // empty: kinds 0..15
};

// Checks what kRigs cannot express: knob positions, exact indices and the complete chain order.
// Values are compared as floats without a tolerance.
TEST(FactoryRigs, FullySpecifiedRigsMatchValueForValue) {
    // Kind numbers in the chains: 16 after 7 is dynamic-eq behind eq, 18 and 20 after 12 are
    // rotary and harmonic-tremolo behind tremolo, and 19 after 13 is pattern-delay behind delay.
    // The rows with an empty chain are rigs without such late modules.
    const std::vector<FullRow> rows = {
        {"5150 Modern Chug",
         {{"gate", "threshold", -46}, {"gate", "hold", 14}, {"gate", "release", 45}, {"gate", "range", 88},
          {"gate", "hpf", 140}, {"gate", "mode", 1}, {"drive", "circuit", 0}, {"drive", "drive", 1},
          {"drive", "tone", 0.49f}, {"drive", "level", 1.2f}, {"drive", "tight", 0.58f}, {"amp", "model", 3},
          {"amp", "gain", 5.8f}, {"amp", "bass", -0.4f}, {"amp", "mid", 1.4f}, {"amp", "treble", 1.6f},
          {"amp", "presence", 1.3f}, {"amp", "depth", 1.4f}, {"amp", "master", 0}, {"amp", "tight", 1},
          {"amp", "bright", 0}, {"cab", "model", 0}, {"cab", "low_cut", 82}, {"cab", "high_cut", 6600},
          {"cab", "resonance", 0.8f}, {"cab", "air", 1.2f}},
         {}},
        {"80s Chorus Clean",
         {{"comp", "threshold", -24}, {"comp", "ratio", 3.5f}, {"comp", "makeup", 5}, {"amp", "model", 0},
          {"amp", "gain", 2.8f}, {"amp", "treble", 3}, {"amp", "master", 3}, {"amp", "bright", 1},
          {"cab", "model", 4}, {"cab", "high_cut", 9000}, {"chorus", "rate", 0.72f}, {"chorus", "depth", 0.62f},
          {"chorus", "spread", 0.9f}, {"chorus", "mix", 0.46f}, {"delay", "mode", 2}, {"delay", "time", 420},
          {"delay", "mix", 0.2f}, {"reverb", "space", 1}, {"reverb", "mix", 0.2f}},
         {}},
        {"Seven String Lock",
         {{"gate", "threshold", -43}, {"gate", "hold", 10}, {"gate", "release", 34}, {"gate", "hpf", 114},
          {"boost", "gain", 3.6f}, {"boost", "tight", 152}, {"boost", "mid_push", 1.7f}, {"amp", "model", 4},
          {"amp", "gain", 5.3f}, {"amp", "bass", 0.4f}, {"amp", "mid", 1.5f}, {"amp", "treble", 1.1f},
          {"amp", "presence", 0.8f}, {"amp", "tight", 1}, {"dynamic-eq", "freq", 162}, {"dynamic-eq", "q", 1.26f},
          {"dynamic-eq", "range", -5.8f}, {"dynamic-eq", "attack", 4}, {"dynamic-eq", "threshold", -28},
          {"dynamic-eq", "release", 82}, {"cab", "model", 0}, {"cab", "low_cut", 71}, {"cab", "high_cut", 6050},
          {"cab", "resonance", 0.7f}},
         {0, 1, 2, 3, 4, 5, 6, 7, 16, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"Bell Rotor Clean",
         {{"comp", "threshold", -25}, {"comp", "ratio", 2.5f}, {"comp", "makeup", 4}, {"amp", "gain", 2.5f},
          {"amp", "bass", -0.8f}, {"amp", "mid", 1.3f}, {"amp", "bright", 1}, {"cab", "model", 4},
          {"cab", "low_cut", 99}, {"cab", "high_cut", 8960}, {"rotary", "speed", 0}, {"rotary", "horn_slow", 0.78f},
          {"rotary", "drum_slow", 0.42f}, {"rotary", "balance", 0.27f}, {"rotary", "mic_angle", 135},
          {"rotary", "mix", 0.56f}, {"reverb", "space", 1}, {"reverb", "size", 0.49f}, {"reverb", "predelay", 26},
          {"reverb", "mix", 0.18f}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 18, 13, 14, 15}},
        {"Palmwire Funk",
         {{"comp", "circuit", 1}, {"comp", "threshold", -26}, {"comp", "ratio", 5.4f}, {"comp", "attack", 9},
          {"comp", "release", 70}, {"comp", "makeup", 4.5f}, {"amp", "gain", 3.2f}, {"amp", "bass", -3.4f},
          {"amp", "mid", 1.9f}, {"amp", "presence", 3}, {"cab", "model", 3}, {"cab", "low_cut", 125},
          {"cab", "high_cut", 8400}, {"harmonic-tremolo", "rate", 7.2f}, {"harmonic-tremolo", "shape", 0.57f},
          {"harmonic-tremolo", "low_depth", 0.13f}, {"harmonic-tremolo", "high_depth", 0.92f},
          {"harmonic-tremolo", "crossover", 890}, {"harmonic-tremolo", "protect", 0.78f},
          {"harmonic-tremolo", "recovery", 48}, {"harmonic-tremolo", "stereo_phase", 42},
          {"harmonic-tremolo", "mix", 0.86f}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 13, 14, 15}},
        {"Tidal Arps",
         {{"amp", "model", 7}, {"amp", "gain", 2.9f}, {"amp", "mid", -1.5f}, {"amp", "treble", 1.9f},
          {"cab", "model", 3}, {"cab", "high_cut", 9650}, {"pattern-delay", "division", 4},
          {"pattern-delay", "mix", 0.46f}, {"pattern-delay", "feedback", 0.33f}, {"pattern-delay", "source", 4},
          {"pattern-delay", "a_time", 0.5f}, {"pattern-delay", "a_pan", -0.68f}, {"pattern-delay", "b_time", 1},
          {"pattern-delay", "b_pan", 0.65f}, {"pattern-delay", "c_time", 1.5f}, {"pattern-delay", "c_level", 0.57f},
          {"pattern-delay", "d_time", 2}, {"pattern-delay", "d_level", 0.41f}, {"pattern-delay", "e_time", 3},
          {"pattern-delay", "e_level", 0.32f}, {"pattern-delay", "f_time", 3.5f},
          {"pattern-delay", "f_level", 0.21f}, {"pattern-delay", "duck_db", 5.5f},
          {"pattern-delay", "highcut", 5720}, {"pattern-delay", "lowcut", 260}, {"pattern-delay", "width", 1.16f},
          {"reverb", "space", 3}, {"reverb", "size", 0.81f}, {"reverb", "damping", 0.58f}, {"reverb", "mix", 0.32f}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 19, 14, 15}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto state = rack::factory_rig_state(row.name);
        ASSERT_TRUE(state);
        for (const auto& [module_id, control_id, value] : row.values)
            EXPECT_EQ(stored(*state, module_id, control_id), value) << module_id << "." << control_id;
        // Copied because the row is const and an empty chain still has to be filled with 0 to 15.
        std::vector<std::uint8_t> want = row.chain;
        if (want.empty())
            for (std::uint8_t k = 0; k < 16; ++k) want.push_back(k);
        // Only the first len slots are live. Copying them into a vector lets one comparison cover
        // both length and order, with both lists printed on failure.
        EXPECT_EQ(std::vector<std::uint8_t>(state->chain.kinds.begin(), state->chain.kinds.begin() + state->chain.len),
                  want);
    }
    // Controls a rig does not name keep the base values or the catalogue defaults.
    auto chug = rack::factory_rig_state("5150 Modern Chug");
    // The drive is part of this rig but its row gives no blend. The comp is not part of it at all
    // and still holds a ratio: 2.6 is also what the compressor's own test sees when no ratio is
    // set.
    EXPECT_EQ(stored(*chug, "drive", "blend"), 1.0f);
    EXPECT_EQ(stored(*chug, "comp", "ratio"), 2.6f);
    auto bell = rack::factory_rig_state("Bell Rotor Clean");
    // Model 0 is Twin Clean, the option kRigs expects for this rig, although the row above does
    // not set it.
    EXPECT_EQ(stored(*bell, "amp", "model"), 0.0f);
    EXPECT_EQ(stored(*bell, "amp", "treble"), 2.4f);
    EXPECT_EQ(stored(*bell, "cab", "resonance"), 1.8f);
    // The gate is off in this rig, yet it holds mode 1, so switching it on would give Tight.
    EXPECT_EQ(stored(*bell, "gate", "mode"), 1.0f);
}

TEST(FactoryRigs, AControlTheModuleLacksIsABrokenInvariant) {
    // The amp has no control called volume, so building must stop instead of dropping the value.
    // build_rig_state is called directly because this made-up rig cannot be found by name.
    rack::FactoryRig broken{std::nullopt, "Broken", {{RackModuleKind::Amp, {{"volume", 3.0f}}}}, 0.0f};
    try {
        rack::build_rig_state(broken);
        // Reached only if nothing was thrown; a different exception type escapes the handler below
        // and GoogleTest reports it as a failure.
        FAIL() << "no throw";
    } catch (const support::InternalError& e) {
        // Pins the full text, prefix included: it has to name both module and control so that a
        // bad rig entry can be found. EXPECT_STREQ compares characters, not pointers.
        EXPECT_STREQ(e.what(), "internal error: amp declares no control volume");
    }
}

}  // namespace
