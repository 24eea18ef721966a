/*
 * Tests the packed form of the sound banks, in which a SoundFont is split into zlib-compressed
 * metadata and FLAC samples behind a small header. Small banks are built in memory, spoiled in one
 * place each, and must be refused with an exact message. The banks from the build are then
 * unpacked and compared with their source SoundFonts byte for byte. The last tests cover the
 * shared loader: one bank object for all callers and threads, and synthesizers that use its
 * samples without copying them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <thread>

#include "player/library/packed.hpp"
#include "player/library/packed_reader.hpp"
#include "support/sha256.hpp"
#include "synth/soundfont_synth.hpp"
#include "synth/testing/soundfont_fixture.hpp"
#include "tools/soundfont_pack.hpp"

namespace player::library {
namespace {

using support::sha256_hex;
using synth::testing::read_file;

std::string bank_path(const char* name, const char* ext) {
    return std::string(TESSALY_BINARY_DIR) + "/player-core/banks/" + name + ext;
}

// A SoundFont with one short sample and a preset for each program given (all in MIDI bank 0).
synth::Sf2File fixture_soundfont(const std::vector<std::uint16_t>& programs) {
    synth::testing::FixtureSample tone;
    // Gives a repeatable signal between -10000 and 9999, which fits 16 bits: the first values are
    // -10000 and -9023. It is loud enough not to be mistaken for silence.
    for (int i = 0; i < 300; ++i) tone.data.push_back(static_cast<std::int16_t>((i * 977) % 20000 - 10000));
    tone.sample_rate = 44100;
    tone.root_key = 60;
    tone.loop_start = 10;
    tone.loop_end = 290;
    std::vector<synth::testing::FixturePreset> presets;
    for (std::uint16_t p : programs) presets.push_back({0, p, 0});
    return synth::testing::make_soundfont({tone}, {{{}, 0}}, presets);
}

// With -1 nothing matches and all twelve programs 0 to 11 are returned; a number in that range
// leaves out that one.
std::vector<std::uint16_t> programs_without(int missing) {
    std::vector<std::uint16_t> p;
    for (std::uint16_t i = 0; i < 12; ++i) {
        if (i != missing) p.push_back(i);
    }
    return p;
}

// The parts of a packed fixture, each of which a case may replace before assembling.
struct Parts {
    std::vector<std::uint8_t> soundfont;
    synth::PackedBankHeader header;
    std::vector<std::uint8_t> metadata;
    std::vector<std::int32_t> samples;
    std::vector<std::uint8_t> flac;

    // Splits the written SoundFont the way the packed format does. The sample bytes are cut out
    // and stored as mono 16-bit FLAC, and what lies before and after them is joined and compressed
    // as the metadata. The loader has to undo this by putting the samples back at `offset`.
    explicit Parts(const synth::Sf2File& file) : soundfont(synth::write_sf2(file)) {
        auto offset = static_cast<std::uint32_t>(synth::sf2_sample_data_offset(file));
        auto bytes = static_cast<std::uint32_t>(file.samples.size() * 2);
        std::vector<std::uint8_t> rest(soundfont.begin(), soundfont.begin() + offset);
        rest.insert(rest.end(), soundfont.begin() + offset + bytes, soundfont.end());
        metadata = tools::zlib_compress(rest);
        samples.assign(file.samples.begin(), file.samples.end());
        flac = tools::encode_flac(samples, 1, 16);
        // The last field is the compressed length, so it can be set only after the metadata has
        // been compressed. A case that replaces the metadata must update it too.
        header = {static_cast<std::uint32_t>(soundfont.size()), offset, bytes,
                  static_cast<std::uint32_t>(metadata.size())};
    }
    // Assembled anew on each call from the current fields, so a case can change the header or a
    // stream and still get a well-formed file around it.
    std::vector<std::uint8_t> packed() const { return tools::assemble_packed(header, metadata, flac); }
    // Expectations of a guitar-like bank built from these exact packed bytes and the original SoundFont.
    PackedBankSpec spec(const std::vector<std::uint8_t>& packed_bytes, std::string& packed_digest,
                        std::string& soundfont_digest) const {
        // The digests are written to strings the caller owns, so they stay available for as long
        // as the caller keeps them beside the spec.
        packed_digest = sha256_hex(packed_bytes);
        soundfont_digest = sha256_hex(soundfont);
        return PackedBankSpec{"Guitar", true, 0, 12, true, packed_bytes.size(),
                              static_cast<std::uint32_t>(soundfont.size()), packed_digest,
                              soundfont_digest};
    }
};

// A reader that yields what a test tells it to, for failures a real FLAC stream cannot give.
class ScriptedReader final : public SampleTrackReader {
public:
    ScriptedReader(std::uint32_t packet_track, bool signed_16) : track_(packet_track), signed_16_(signed_16) {}
    // Track 0 with 16 bits passes the track checks, so the refusal has to come from the packet's
    // track number or the sample representation.
    std::optional<SampleTrack> track() const override { return SampleTrack{0, 16}; }
    // Never reports the end of the stream, so reading stops only when the loader refuses a packet.
    NextResult next_packet() override { return {Next::Packet, track_, {}}; }
    std::expected<DecodedPacket, PackedBankError> decode() override {
        return DecodedPacket{1, 1, signed_16_, table_.data()};
    }

private:
    std::uint32_t track_;
    bool signed_16_;
    std::int32_t sample_ = 0;
    // Points at this object's own sample_, so a copy would still refer to the original. The tests
    // create the reader behind a unique_ptr, where it stays in place.
    std::array<const std::int32_t*, 1> table_{&sample_};
};

TEST(PackedLibrary, EveryFailureHasItsMessage) {
    // Built once and copied for each case. It also supplies the expected size and digest of the
    // SoundFont, so a change to a case's parts shows up as a difference.
    const Parts good(fixture_soundfont(programs_without(-1)));
    struct Case {
        const char* name;
        // A change made here is in the file before its digest is taken, so it gets past the digest
        // check and reaches the later ones.
        std::function<void(Parts&)> change;      // alters the parts before assembling
        std::function<void(std::vector<std::uint8_t>&, PackedBankSpec&)> after;  // alters file or spec
        PackedReadHooks hooks;
        std::string message;
    };
    auto scripted = [](std::uint32_t track, bool signed_16) {
        PackedReadHooks h = default_packed_read_hooks();
        // Captures by value, because the hook runs after `scripted` has returned. The FLAC bytes
        // passed in are ignored.
        h.open = [=](std::vector<std::uint8_t>) -> std::expected<std::unique_ptr<SampleTrackReader>, PackedBankError> {
            return std::make_unique<ScriptedReader>(track, signed_16);
        };
        return h;
    };
    auto no_memory = default_packed_read_hooks();
    no_memory.reserve = [](std::vector<std::uint8_t>&, std::size_t) { return false; };
    const auto hooks = default_packed_read_hooks();
    auto none = [](Parts&) {};
    auto keep = [](std::vector<std::uint8_t>&, PackedBankSpec&) {};
    // Makes the spec expect whatever size the altered header declares. Otherwise the comparison of
    // the two sizes would refuse the file first, with the same message, and the limit under test
    // would not be reached.
    auto declared_size = [](std::vector<std::uint8_t>& bytes, PackedBankSpec& spec) {
        spec.decoded_size = synth::read_packed_bank_header(bytes).decoded_size;
    };
    const std::string signature = "Packed SoundFont signature or checksum differs.";
    const std::string sizes = "Packed SoundFont sizes are invalid.";
    const std::string exceeds = "Packed SoundFont exceeds its declared mono sample length.";

    std::vector<Case> cases = {
        {"packed size of the guitar bank", none,
         [](auto&, auto& spec) { spec.packed_size += 1; }, hooks,
         "The offline guitar bank failed its packed size/integrity check."},
        {"wrong magic", none, [](auto& bytes, auto&) { bytes[7] = '2'; }, hooks, signature},
        {"23 bytes", none, [](auto& bytes, auto&) { bytes.resize(23); }, hooks, signature},
        {"64 MiB plus one byte", none, [](auto& bytes, auto&) { bytes.resize(kMaxPackedBytes + 1u); }, hooks, signature},
        {"digest differs", none, [](auto& bytes, auto&) { bytes.back() ^= 1; }, hooks, signature},
        {"odd sample bytes", [](Parts& p) { p.header.sample_bytes += 1; }, keep, hooks, sizes},
        {"no sample bytes", [](Parts& p) { p.header.sample_bytes = 0; }, keep, hooks, sizes},
        {"decoded size not the expected one", [](Parts& p) { p.header.decoded_size += 2; }, keep, hooks, sizes},
        {"metadata longer than the file", [](Parts& p) { p.header.metadata_length = 1u << 30; }, keep, hooks, sizes},
        {"samples beyond the decoded size", [](Parts& p) { p.header.sample_offset = p.header.decoded_size; }, keep, hooks, sizes},
        {"no memory", none, keep, no_memory, "Not enough memory to prepare the SoundFont."},
        // Declared sizes the data cannot hold are refused before anything is reserved (the hooks
        // refuse every reservation, so reaching one would report memory instead).
        {"64 MiB of metadata from a short zlib stream",
         [](Parts& p) { p.header.decoded_size = kMaxPackedBytes; p.header.sample_offset = 0; p.header.sample_bytes = 2; },
         declared_size, no_memory, sizes},
        {"64 MiB of samples from a short FLAC stream",
         [](Parts& p) {
             const std::uint32_t metadata = p.header.decoded_size - p.header.sample_bytes;
             // Takes what is left under the limit after the metadata and clears the lowest bit,
             // because an odd number of sample bytes is refused for a different reason. The
             // decoded size is then recomputed so that the header agrees with itself.
             p.header.sample_bytes = (kMaxPackedBytes - metadata) & ~1u;
             p.header.decoded_size = metadata + p.header.sample_bytes;
         },
         declared_size, no_memory, sizes},
        {"bad zlib stream", [](Parts& p) { std::fill(p.metadata.begin(), p.metadata.end(), 0x55); }, keep, hooks,
         "Could not decode SoundFont metadata: incorrect header check"},
        {"metadata one byte short",
         [](Parts& p) {
             // The joined bytes lose their last one and are compressed again with the right
             // compressed length. The stream therefore decodes without error, and only its decoded
             // length gives the fault away.
             std::vector<std::uint8_t> rest(p.soundfont.begin(), p.soundfont.begin() + p.header.sample_offset);
             rest.insert(rest.end(), p.soundfont.begin() + p.header.sample_offset + p.header.sample_bytes, p.soundfont.end() - 1);
             p.metadata = tools::zlib_compress(rest);
             p.header.metadata_length = static_cast<std::uint32_t>(p.metadata.size());
         },
         keep, hooks, "Decoded SoundFont metadata length differs."},
        {"no sample track", [](Parts& p) { p.flac.clear(); }, keep, hooks, "Packed SoundFont is missing its sample track."},
        {"24-bit samples", [](Parts& p) { p.flac = tools::encode_flac(p.samples, 1, 24); }, keep, hooks,
         "Packed SoundFont samples must be 16-bit."},
        {"packet of another track", none, keep, scripted(1, true), "Unexpected track in packed SoundFont."},
        {"samples not signed 16-bit", none, keep, scripted(0, false), "Unexpected sample representation in packed SoundFont."},
        {"one sample long",
         [](Parts& p) {
             // The header still declares the old sample count, so the added zero is one more than
             // there is room for.
             auto s = p.samples;
             s.push_back(0);
             p.flac = tools::encode_flac(s, 1, 16);
         },
         keep, hooks, exceeds},
        {"stereo",
         [](Parts& p) {
             std::vector<std::int32_t> s;
             // Pairs neighbouring samples as left and right, so the values are the same but come
             // as two channels. The bound of i + 1 drops an unpaired last sample.
             for (std::size_t i = 0; i + 1 < p.samples.size(); i += 2) {
                 s.push_back(p.samples[i]);
                 s.push_back(p.samples[i + 1]);
             }
             p.flac = tools::encode_flac(s, 2, 16);
         },
         keep, hooks, exceeds},
        {"one sample short",
         [](Parts& p) {
             auto s = p.samples;
             s.pop_back();
             p.flac = tools::encode_flac(s, 1, 16);
         },
         keep, hooks, "The decoded SoundFont has too few samples."},
        {"sample value changed",
         [](Parts& p) {
             auto s = p.samples;
             // The sample count stays the same and the packed digest covers the changed file, so
             // only the digest of the rebuilt SoundFont can show the difference.
             s[5] += 1;
             p.flac = tools::encode_flac(s, 1, 16);
         },
         keep, hooks, "Reconstructed SoundFont checksum differs."},
        {"not supplied", none, [](auto&, auto& spec) { spec.supplied = false; }, hooks, "Recordings unavailable for Guitar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parts parts = good;
        c.change(parts);
        auto bytes = parts.packed();
        std::string packed_digest, soundfont_digest;
        // The order matters: the digest is taken from the bytes as packed, and `after` runs on the
        // next line. Edits in `after` therefore break the digest, while edits in `change` do not.
        // Size and digest of the SoundFont come from `good`, not from the altered parts.
        PackedBankSpec spec = good.spec(bytes, packed_digest, soundfont_digest);
        c.after(bytes, spec);
        // These two faults belong to load_packed_bank, which knows the bank's name, packed size
        // and supplied flag. The rest go straight to the reader, the call that accepts hooks. The
        // message text picks the route, so a new case with one of these openings runs without its
        // hooks.
        if (c.message.starts_with("Recordings") || c.message.starts_with("The offline")) {
            auto r = load_packed_bank(spec, bytes);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message, c.message);
            continue;
        }
        auto r = read_packed_soundfont(bytes, spec.packed_digest, spec.decoded_size, spec.soundfont_digest, c.hooks);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message, c.message);
    }

    // The untouched fixture loads; without program 7 it is refused.
    auto bytes = good.packed();
    std::string pd, sd;
    auto ok = load_packed_bank(good.spec(bytes, pd, sd), bytes);
    ASSERT_TRUE(ok.has_value()) << ok.error().message;
    EXPECT_EQ((*ok)->preset_count(), 12u);
    Parts missing(fixture_soundfont(programs_without(7)));
    auto missing_bytes = missing.packed();
    // The spec is made from the incomplete bank itself, so sizes and digests agree and the missing
    // program is all that is left to refuse.
    auto refused = load_packed_bank(missing.spec(missing_bytes, pd, sd), missing_bytes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "A required recording is missing from the Guitar bank");
}

TEST(PackedLibrary, BankLoaderFailuresPassThroughInDisplayForm) {
    auto file = fixture_soundfont(programs_without(-1));
    // Keeps the closing record that ends an SF2 preset list, so the file is well formed but offers
    // nothing to play. The bags and generators below are cut to match, with the record pointing at
    // bag 0.
    file.presets.erase(file.presets.begin(), file.presets.end() - 1);  // only the terminal record
    file.presets.back().bag_index = 0;
    file.preset_bags = {{0, 0}};
    file.preset_generators = {{}};
    Parts parts(file);
    auto bytes = parts.packed();
    std::string pd, sd;
    auto r = load_packed_bank(parts.spec(bytes, pd, sd), bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "invalid input: SoundFont bank has no playable presets or samples");
}

// Uses the system tool instead of the project's own SHA-256, so an error in that code cannot
// confirm itself.
std::string sha256sum_tool(const std::string& path) {
    std::string cmd = "sha256sum '" + path + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return {};
    char buf[65] = {};
    // A digest is 64 hex characters, and the tool prints it before the file name; reading just
    // those leaves the rest of the line out.
    std::size_t n = std::fread(buf, 1, 64, pipe);
    pclose(pipe);
    return std::string(buf, n);
}

TEST(PackedLibrary, BuiltBanksRebuildTheirSoundFontsByteForByte) {
    // The order has to match the bank indexes, because the name at `i` is compared with the spec
    // and the compiled bytes at `i`.
    const char* names[] = {"bass", "drums", "guitar"};
    for (std::size_t i = 0; i < kPackedBankCount; ++i) {
        SCOPED_TRACE(names[i]);
        auto packed = read_file(bank_path(names[i], ".msf2"));
        auto soundfont = read_file(bank_path(names[i], ".sf2"));
        ASSERT_FALSE(packed.empty());
        const auto& spec = packed_bank_spec(i);
        auto compiled = compiled_packed_bank(i);
        // The bytes compiled into the program must equal the file from the build, so what follows
        // holds for the embedded copy as well.
        EXPECT_TRUE(std::equal(compiled.begin(), compiled.end(), packed.begin(), packed.end()));
        EXPECT_EQ(sha256sum_tool(bank_path(names[i], ".msf2")), spec.packed_digest);
        EXPECT_EQ(sha256sum_tool(bank_path(names[i], ".sf2")), spec.soundfont_digest);
        EXPECT_EQ(spec.decoded_size, soundfont.size());
        auto rebuilt = read_packed_soundfont(packed, spec.packed_digest, spec.decoded_size, spec.soundfont_digest);
        ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().message;
        EXPECT_TRUE(*rebuilt == soundfont);
    }
}

TEST(PackedLibrary, EachBankLoadsOnceAndIsShared) {
    std::array<SharedBank, 8> seen;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // `t` is captured by value because the loop goes on changing it. Each thread writes its
        // own slot, so no lock is needed, and the slots are read only after all threads have been
        // joined.
        threads.emplace_back([&, t] {
            auto r = get_packed_bank(2);
            if (r) seen[t] = *r;
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    // Compares addresses, not contents: threads that each loaded their own copy would have equal
    // banks but different pointers.
    for (const auto& b : seen) EXPECT_EQ(b.get(), seen[0].get());

    struct Case {
        std::size_t index;
        std::uint16_t midi_bank;
        std::uint16_t programs;
    };
    // Programs count from 0, so the guitar bank must offer 0 to 11. The second bank's four presets
    // are in MIDI bank 128, and asking for them in bank 0 would be a different lookup.
    for (const auto& c : {Case{0, 0, 3}, Case{1, 128, 4}, Case{2, 0, 12}}) {
        SCOPED_TRACE(c.index);
        auto first = get_packed_bank(c.index);
        auto second = get_packed_bank(c.index);
        ASSERT_TRUE(first.has_value()) << first.error().message;
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(first->get(), second->get());
        for (std::uint16_t p = 0; p < c.programs; ++p) EXPECT_TRUE((*first)->has_preset(c.midi_bank, p)) << p;
    }
    // Valid indexes are 0 to 2, so 3 is the first one past the end; it must come back as an error.
    auto bad = get_packed_bank(3);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "bank index must be in 0..=2, got 3");
}

TEST(PackedLibrary, SynthesizersOnOneBankShareItsSamples) {
    auto bank = get_packed_bank(2);
    ASSERT_TRUE(bank.has_value()) << bank.error().message;
    const long before = bank->use_count();
    synth::SoundFontSynthSettings settings{48000, 16, 48, false};
    auto a = synth::new_soundfont_synth(*bank, settings);
    auto b = synth::new_soundfont_synth(*bank, settings);
    ASSERT_TRUE(a.has_value() && b.has_value());
    // Each synthesizer adds one owner to the bank, which keeps it alive while they play. The equal
    // data pointers checked next show that the samples were not duplicated.
    EXPECT_EQ(bank->use_count(), before + 2);
    EXPECT_EQ(a->bank()->sample_data().data(), b->bank()->sample_data().data());

    // Every guitar program sounds: picks on a string channel, lifts on a lift channel.
    for (int program = 0; program < 12; ++program) {
        SCOPED_TRACE(program);
        // Programs 3 to 6 are the lifts and play on channel 8; the picks play on channel 2.
        int channel = program >= 3 && program <= 6 ? 8 : 2;
        // Ends what the previous program left sounding, so the peak measured below belongs to the
        // current one and a silent program cannot pass on an old tail.
        a->note_off_all(true);
        a->program_change(channel, program);
        a->note_on(channel, 64, 100);
        std::vector<float> l(4800), r(4800);
        a->render(l, r);
        float peak = 0;
        for (float v : l) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 0.001f);
    }
}

}  // namespace
}  // namespace player::library
