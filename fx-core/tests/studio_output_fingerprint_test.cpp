// The studio and tone engines' faster forms (one ring index for paired rings, vector lanes,
// coefficients derived on first use, shared designs of linked channels, branch-free sanitising)
// must give the very same samples as their plain forms. The fingerprints below were taken from the plain forms over the same seeded runs; any
// change in any output bit at either rate, at rest or with the values drifting, jumping and
// turning NaN, changes the hash.
#include <gtest/gtest.h>

#include "studio_output_fingerprint.hpp"

namespace {

// Replays a table of recorded runs and compares one 64-bit hash per run. A row names the engine,
// rate and style; fingerprint() builds that engine at its catalogue defaults, configures it before
// each frame, processes the seeded noise and folds left and right samples in turn. The rows are
// independent, since each run builds its own engine, generators and hash. Because the hash carries
// every earlier sample forward, it tells that a run differs but not at which frame or by how much.
struct Case {
    // Must be spelt as in fingerprint(), which picks the engine by comparing this text.
    const char* engine;
    // Also given to the constructor or its storage plan, so the same engine has unrelated hashes
    // at the two rates.
    float sample_rate;
    int style;  // 0 at rest, 1 drifting, 2 drifting with jumps and NaN values
    // The hash after the last frame. It belongs to the run length and to the seeds, noise levels,
    // tempo pattern and draw order in the header, so a change to any of these makes the recorded
    // values useless even when the engines are untouched.
    std::uint64_t fingerprint;
};

// Sixteen engines with six rows each, two rates by three styles, make 96 runs. An engine's rows
// fail in patterns that help to narrow a change: if only style 2 differs, look at how jumps and
// NaN values are taken in; if style 0 differs too, the sound at constant values has changed. The
// C++ standard fixes the sequence of mt19937_64 but not the algorithm of
// uniform_real_distribution, so the values also depend on the standard library that produced the
// noise.
constexpr Case kCases[] = {
    {"stereo motion", 44100, 0, 0x15f6fedbef61c69eull},
    {"stereo motion", 44100, 1, 0x6daf3741e7cb1f69ull},
    {"stereo motion", 44100, 2, 0xd6cbb8d21af16326ull},
    {"stereo motion", 48000, 0, 0x931f91a811a25589ull},
    {"stereo motion", 48000, 1, 0x58f7f3477a8f7d4aull},
    {"stereo motion", 48000, 2, 0x5f1be0f0e273ac83ull},
    {"auto-pan", 44100, 0, 0x9c92cae2a47c4341ull},
    {"auto-pan", 44100, 1, 0x9e73d81a74026bd0ull},
    {"auto-pan", 44100, 2, 0x503b3b0b99940ab7ull},
    {"auto-pan", 48000, 0, 0xe43fae89182795a4ull},
    {"auto-pan", 48000, 1, 0xdbaa2404dad7f77eull},
    {"auto-pan", 48000, 2, 0xb73a441c3461a873ull},
    {"harmonic tremolo", 44100, 0, 0x3f3943c313a61cdbull},
    {"harmonic tremolo", 44100, 1, 0xf41ec323428b6895ull},
    {"harmonic tremolo", 44100, 2, 0x4cd1221510d6defcull},
    {"harmonic tremolo", 48000, 0, 0xe61953d777573cbcull},
    {"harmonic tremolo", 48000, 1, 0xc14b67654a7d6e41ull},
    {"harmonic tremolo", 48000, 2, 0xabce0cb6770aeb52ull},
    {"stereo phaser", 44100, 0, 0x97fecd70c859f6cdull},
    {"stereo phaser", 44100, 1, 0x7fad1d61e8694035ull},
    {"stereo phaser", 44100, 2, 0x2fcb98c278c9142aull},
    {"stereo phaser", 48000, 0, 0xbd40d9cb286bd4b6ull},
    {"stereo phaser", 48000, 1, 0x534433b7c43e58c8ull},
    {"stereo phaser", 48000, 2, 0x3e018a9395c83f87ull},
    {"rotary speaker", 44100, 0, 0x382eda96af36c249ull},
    {"rotary speaker", 44100, 1, 0x280f3e6ab77d570aull},
    {"rotary speaker", 44100, 2, 0x8fddb743998a852eull},
    {"rotary speaker", 48000, 0, 0xa50b47cdd6581123ull},
    {"rotary speaker", 48000, 1, 0xf39ccdc9f6560772ull},
    {"rotary speaker", 48000, 2, 0x8670aaed3e7ab283ull},
    {"expander", 44100, 0, 0x7204bdf9de3b2b8full},
    {"expander", 44100, 1, 0xb4c4a52cfde91327ull},
    {"expander", 44100, 2, 0x068dd27645007452ull},
    {"expander", 48000, 0, 0x9841346633c7362aull},
    {"expander", 48000, 1, 0xe9f3d94be1a41598ull},
    {"expander", 48000, 2, 0x511d8e30b8bd59dcull},
    {"dynamic EQ", 44100, 0, 0x1aef07a54ea6f899ull},
    {"dynamic EQ", 44100, 1, 0xe44547844800c61cull},
    {"dynamic EQ", 44100, 2, 0xed073ae52c099535ull},
    {"dynamic EQ", 48000, 0, 0xb3d90b187cb53d2dull},
    {"dynamic EQ", 48000, 1, 0xf1ef0c916427c9ecull},
    {"dynamic EQ", 48000, 2, 0x0749488d5ad68d62ull},
    {"pattern delay", 44100, 0, 0x847775ab24c5712aull},
    {"pattern delay", 44100, 1, 0xd1dfa65d37cb2366ull},
    {"pattern delay", 44100, 2, 0x95afac1f6ba0fea6ull},
    {"pattern delay", 48000, 0, 0x4ab20c78656f278cull},
    {"pattern delay", 48000, 1, 0xfa99eb07cb712698ull},
    {"pattern delay", 48000, 2, 0x0b4d7151e0d9a938ull},
    {"room", 44100, 0, 0x664428f627d3d399ull},
    {"room", 44100, 1, 0xa3a529dff0301232ull},
    {"room", 44100, 2, 0x34d2816656178402ull},
    {"room", 48000, 0, 0x69c2dadccf326653ull},
    {"room", 48000, 1, 0x04f737c62ffcf4f1ull},
    {"room", 48000, 2, 0x4c2bfddd3d57f9d7ull},
    {"acoustic room", 44100, 0, 0xcb487de84ed74a25ull},
    {"acoustic room", 44100, 1, 0x008dcb0c8c66f56eull},
    {"acoustic room", 44100, 2, 0xca1355b407e684a2ull},
    {"acoustic room", 48000, 0, 0xa04ca9900331dfb2ull},
    {"acoustic room", 48000, 1, 0x949d5c8fa7220127ull},
    {"acoustic room", 48000, 2, 0x1e3f23638f6c69c5ull},
    // Tone engines through their graph adapters.
    {"envelope filter", 44100, 0, 0x3b48aa423c7db6adull},
    {"envelope filter", 44100, 1, 0xb9fdd4f9d7f2c974ull},
    {"envelope filter", 44100, 2, 0x66a7450f846202b8ull},
    {"envelope filter", 48000, 0, 0xd995f48ee07f5111ull},
    {"envelope filter", 48000, 1, 0x903f269eca6e4b1aull},
    {"envelope filter", 48000, 2, 0xb21024134435d071ull},
    {"multiband compressor", 44100, 0, 0x25211972f361f4c7ull},
    {"multiband compressor", 44100, 1, 0x9ba75dca5e2bbe5cull},
    {"multiband compressor", 44100, 2, 0x8b62f389176d8e5eull},
    {"multiband compressor", 48000, 0, 0xacb6e557468e1ba2ull},
    {"multiband compressor", 48000, 1, 0xe59d03c4bce767bdull},
    {"multiband compressor", 48000, 2, 0x228ef3675bdbbf70ull},
    {"multiband drive", 44100, 0, 0xcbb543085c08f26full},
    {"multiband drive", 44100, 1, 0xf461fbf0bb2c92e1ull},
    {"multiband drive", 44100, 2, 0xbc94cb915dc4f4f4ull},
    {"multiband drive", 48000, 0, 0x7fce4c9ca86a0cc8ull},
    {"multiband drive", 48000, 1, 0x63c84b020490b191ull},
    {"multiband drive", 48000, 2, 0xd52be44bcc1da802ull},
    {"saturation", 44100, 0, 0x8ef2236899668923ull},
    {"saturation", 44100, 1, 0x3616a47cc1e9aebbull},
    {"saturation", 44100, 2, 0x726075c5ce774e76ull},
    {"saturation", 48000, 0, 0xe060ba9e8de513aaull},
    {"saturation", 48000, 1, 0x137e2c7c6744e9d7ull},
    {"saturation", 48000, 2, 0x2c404a871c9c2d9full},
    {"de-esser", 44100, 0, 0x4727a419ff7c7a9eull},
    {"de-esser", 44100, 1, 0xae2a2a69c0d22689ull},
    {"de-esser", 44100, 2, 0xd3cbc210d1637d99ull},
    {"de-esser", 48000, 0, 0x6a53ee23ca0810fcull},
    {"de-esser", 48000, 1, 0x6b9d04980e711cc4ull},
    {"de-esser", 48000, 2, 0xb903d1b877dca452ull},
    {"transient shaper", 44100, 0, 0x49899ad865ad8f0cull},
    {"transient shaper", 44100, 1, 0x621df2a4c0ef12aaull},
    {"transient shaper", 44100, 2, 0xf6771e1253d47a1full},
    {"transient shaper", 48000, 0, 0xde47d24fa6cfec4full},
    {"transient shaper", 48000, 1, 0xe5d23b73ab873ce3ull},
    {"transient shaper", 48000, 2, 0x460af3ee5148e227ull},
};

// Equality of hashes leaves no tolerance: a last-bit rounding difference in one sample, such as
// from adding the same terms in another order, is enough to fail a row. A new hash should be
// recorded only when a change in the sound is intended.
TEST(StudioEngineOutput, FasterFormsGiveThePlainFormsSamplesBitForBit) {
    for (const Case& c : kCases) {
        // Names the row, because the hashes alone say nothing about which engine, rate or style
        // failed.
        SCOPED_TRACE(::testing::Message() << c.engine << " at " << c.sample_rate << " Hz, style " << c.style);
        // EXPECT rather than ASSERT, so a mismatch does not stop the loop and the full pattern of
        // failing rows is reported. The 60000 frames are about 1.36 s at 44100 Hz and 1.25 s at
        // 48000 Hz, long enough for three quiet stretches and both stretches at the slower tempo.
        EXPECT_EQ(studio_fingerprint::fingerprint(c.engine, c.sample_rate, c.style, 60000), c.fingerprint);
    }
}

}  // namespace
