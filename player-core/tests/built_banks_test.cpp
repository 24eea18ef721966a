// The built-in banks play what the General MIDI presets they were chosen from play, quietened by
// their bank's attenuation: the packer's renumbering, sample copying and loop shifting change
// nothing else audible, and the tone variants differ from the original by their offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "player/library/packed.hpp"
#include "support/testing/reference_tool.hpp"
#include "synth/soundfont_synth.hpp"
#include "synth/testing/soundfont_fixture.hpp"
#include "tools/soundfont_pack.hpp"

namespace player::library {
namespace {

std::vector<float> play(const SharedBank& bank, int channel, int program, int key) {
    auto s = synth::new_soundfont_synth(bank, {48000, 16, 48, false});
    EXPECT_TRUE(s.has_value());
    s->program_change(channel, program);
    s->note_on(channel, key, 100);
    std::vector<float> l(24000), r(24000);
    s->render(l, r);
    s->note_off(channel, key);
    std::vector<float> l2(24000), r2(24000);
    s->render(l2, r2);
    l.insert(l.end(), l2.begin(), l2.end());
    l.insert(l.end(), r.begin(), r.end());
    l.insert(l.end(), r2.begin(), r2.end());
    return l;
}

TEST(BuiltBanks, PlayLikeTheirGeneralMidiSources) {
    TESSALY_REQUIRE_REFERENCE(std::filesystem::exists(TESSALY_GM_SOUNDFONT), TESSALY_GM_SOUNDFONT);
    auto gm = synth::testing::read_soundfont_bank(TESSALY_GM_SOUNDFONT);
    ASSERT_NE(gm, nullptr);

    struct Case {
        const char* name;
        std::size_t bank;
        int channel, program, gm_program, key;
        bool same;  // false: a tone variant, which must differ
    };
    const Case cases[] = {
        {"clean pick A", 2, 2, 0, 27, 52, true},
        {"clean pick B", 2, 2, 1, 27, 52, false},
        {"string lift A", 2, 8, 3, 120, 64, true},
        {"muted guitar", 2, 0, 7, 28, 45, true},
        {"overdrive guitar", 2, 5, 11, 29, 70, true},
        {"finger bass A", 0, 0, 0, 33, 36, true},
        {"finger bass C", 0, 0, 2, 33, 36, false},
        {"snare of kit A", 1, 9, 0, 0, 38, true},
        {"crash of kit A", 1, 9, 0, 0, 49, true},
        {"snare of kit B", 1, 9, 1, 0, 38, false},
    };
    // Generator centibels scaled by 0.4, as FluidSynth reads initial attenuation.
    const auto bank_gain = [](std::size_t bank) {
        const int centibels = bank == 0 ? tools::kBassBankAttenuation
                              : bank == 1 ? tools::kDrumBankAttenuation
                                          : tools::kGuitarBankAttenuation;
        return std::pow(10.0, -centibels * 0.4 / 200.0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bank = get_packed_bank(c.bank);
        ASSERT_TRUE(bank.has_value()) << bank.error().message;
        auto ours = play(*bank, c.channel, c.program, c.key);
        auto source = play(gm, c.channel, c.gm_program, c.key);
        double energy = 0;
        for (float v : ours) energy += double{v} * v;
        EXPECT_GT(energy, 1e-3);
        const double gain = bank_gain(c.bank);
        double error = 0, reference = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const double expected = gain * source[i];
            error += (ours[i] - expected) * (ours[i] - expected);
            reference += expected * expected;
        }
        EXPECT_EQ(error <= 1e-8 * reference, c.same) << "relative error " << error / reference;
    }
}

}  // namespace
}  // namespace player::library
