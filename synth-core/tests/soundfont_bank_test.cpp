/*
 * Checks which banks the SoundFont loader and reader accept, and how their refusals read as text.
 * Small banks are built in memory, damaged either as records before write_sf2 or as bytes after
 * it, and passed to load_soundfont_bank. Faults in the outer RIFF header and a bank without
 * presets come back as InvalidInput, while broken chunks and indices come back as DecodeError. The
 * last two tests read a bank, write it back byte for byte, and compare a full General MIDI bank
 * with what FluidSynth finds in it.
 */
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/format.hpp"
#include "support/little_endian.hpp"
#include "support/testing/reference_tool.hpp"
#include "synth/soundfont_bank.hpp"
#include "synth/testing/soundfont_fixture.hpp"

namespace synth {
namespace {

using testing::read_file;

// Gives just the 12 bytes of a RIFF header: tag, size field, form. RIFF sizes leave out the first
// 8 bytes, so a header with nothing after it is consistent when size_field is 4. `form` must have
// at least four characters.
std::vector<std::uint8_t> riff_header(std::uint32_t size_field, const char* form = "sfbk") {
    std::vector<std::uint8_t> b{'R', 'I', 'F', 'F'};
    support::append_le_u32(b, size_field);
    b.insert(b.end(), form, form + 4);
    return b;
}

std::vector<std::uint8_t> one_note_bank() {
    using namespace testing;
    return write_sf2(make_soundfont({sine_sample(4)}, {{{}, 0}}, {{0, 0, 0}}));
}

TEST(SynthError, DisplaysAndDebugFormsEveryVariant) {
    struct Case {
        SynthError error;
        const char* display;
        const char* debug;
    };
    // Debug forms quote text and leave numbers bare. An allocation failure has two fields, so both
    // the context and the byte count must appear in each form.
    const Case cases[] = {
        {SynthError::io_error("file gone"), "io error: file gone", "IoError(\"file gone\")"},
        {SynthError::decode_error("SoundFont: bad"), "decode failed: SoundFont: bad", "DecodeError(\"SoundFont: bad\")"},
        {SynthError::encode_error("x"), "encode failed: x", "EncodeError(\"x\")"},
        {SynthError::unsupported_sample_rate(12345), "unsupported sample rate: 12345", "UnsupportedSampleRate(12345)"},
        {SynthError::invalid_input("bad"), "invalid input: bad", "InvalidInput(\"bad\")"},
        {SynthError::allocation_failed("voice bank", 4096),
         "audio allocation failed for voice bank (4096 bytes requested)",
         "AllocationFailed { context: \"voice bank\", requested_bytes: 4096 }"},
        {SynthError::backend_unavailable("none"), "backend unavailable: none", "BackendUnavailable(\"none\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(c.error.message, c.display);
        EXPECT_EQ(fmt::format("{}", c.error), c.display);
        EXPECT_EQ(support::debug(c.error), c.debug);
    }
}

TEST(LoadSoundFontBank, RefusesMalformedBytesWithTheLoaderMessages) {
    const std::string size_text = "SoundFont bank must contain 12 bytes to 64 MiB";
    const std::string riff_text = "SoundFont bank must be an uncompressed SF2 RIFF bank";
    const std::string mismatch = "SoundFont RIFF size does not match the supplied asset";
    auto good = one_note_bank();
    // The tag and the size field itself, 8 bytes together, are not counted by a RIFF size.
    auto size_field = static_cast<std::uint32_t>(good.size() - 8);
    // Both helpers alter a fresh copy of the good bank, so each case differs from a loadable bank
    // only in the bytes it names.
    auto with_size = [&](std::uint32_t s) {
        auto b = good;
        std::memcpy(b.data() + 4, &s, 4);
        return b;
    };
    auto with_byte = [&](std::size_t at, char c) {
        auto b = good;
        b[at] = static_cast<std::uint8_t>(c);
        return b;
    };
    // One byte over 64 MiB (67108864), with a real header in front so that the tag and form are
    // right. Its size field is wrong too, so expecting the length message also pins that the
    // length is checked before the size field.
    std::vector<std::uint8_t> too_big(67108864 + 1, 0);
    std::memcpy(too_big.data(), good.data(), 12);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"11 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 11), size_text},
        {"64 MiB plus one", too_big, size_text},
        {"lower-case riff", with_byte(0, 'r'), riff_text},
        {"RIFX", with_byte(3, 'X'), riff_text},
        {"form SFBK", with_byte(8, 'S'), riff_text},
        {"wave form", riff_header(4, "WAVE"), riff_text},
        {"size one too small", with_size(size_field - 1), mismatch},
        {"size one too large", with_size(size_field + 1), mismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = load_soundfont_bank(c.bytes);
        // Must stop the test here, since error() may only be read when the result holds no value.
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, SynthErrorKind::InvalidInput);
        EXPECT_EQ(r.error().message, "invalid input: " + c.message);
    }
}

TEST(LoadSoundFontBank, TwelveByteHeaderFailsInTheReader) {
    // Twelve bytes is the smallest length allowed and 4 is the matching size, so the loader's own
    // checks pass and the failure comes from the reader, which finds no chunks.
    auto r = load_soundfont_bank(riff_header(4));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, SynthErrorKind::DecodeError);
    // `detail` is the bare reader text; `message` puts the "decode failed: " prefix in front of
    // it.
    EXPECT_EQ(r.error().detail, "SoundFont: missing INFO list");
    EXPECT_EQ(r.error().message, "decode failed: SoundFont: missing INFO list");
}

TEST(LoadSoundFontBank, RefusesAWellFormedBankWithoutPresets) {
    // The sample and instrument are intact and only the preset list is empty, so the bank parses
    // and is refused afterwards, as InvalidInput rather than DecodeError.
    auto file = testing::make_soundfont({testing::sine_sample(4)}, {{{}, 0}}, {});
    auto r = load_soundfont_bank(write_sf2(file));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "invalid input: SoundFont bank has no playable presets or samples");
}

TEST(LoadSoundFontBank, ReportsBrokenStructureAsReaderErrors) {
    using namespace testing;
    auto base = [] { return make_soundfont({sine_sample(4)}, {{{}, 0}}, {{0, 0, 0}}); };
    struct Case {
        const char* name;
        Sf2File file;
        std::string message;
    };
    std::vector<Case> cases;
    {
        auto f = base();
        // Indices count from 0 and the bank has one instrument, so 0 is the only valid amount
        // here.
        f.preset_generators[0].amount = 5;
        cases.push_back({"preset names a missing instrument", f, "SoundFont: preset generator 0 refers to instrument 5 of 1"});
    }
    {
        auto f = base();
        f.instrument_generators[0].amount = 3;
        cases.push_back({"instrument names a missing sample", f, "SoundFont: instrument generator 0 refers to sample 3 of 1"});
    }
    {
        auto f = base();
        // One past the sample data: with 446 samples in the bank, the end becomes 447.
        f.sample_headers[0].end = static_cast<std::uint32_t>(f.samples.size() + 1);
        cases.push_back({"sample beyond the data", f,
                         "SoundFont: sample header 0 (\"sample0\") spans 0..447 outside the 446 samples of the bank"});
    }
    {
        // The file's own bytes in the name never reach a terminal or log as they are.
        auto f = base();
        // Covers three kinds of escape: 0xff is never valid in UTF-8 and is shown as a raw byte,
        // the escape character 0x1b as a code point, and the quote with a backslash so that it
        // cannot end the quoted name.
        f.sample_headers[0].name = make_sf2_name("H\xff\x1b[2J\"");
        f.sample_headers[0].end = static_cast<std::uint32_t>(f.samples.size() + 1);
        cases.push_back({"sample with a hostile name", f,
                         "SoundFont: sample header 0 (\"H\\xff\\u{1b}[2J\\\"\") spans 0..447 outside the 446 samples "
                         "of the bank"});
    }
    {
        auto f = base();
        // The last preset header is the terminal record, whose bag index closes the range of the
        // preset before it, so it is checked as well. The 2 in the message counts the one zone's
        // bag and the terminal bag.
        f.presets.back().bag_index = 7;
        cases.push_back({"bag index past the end", f, "SoundFont: preset header bag index 1 points past the end (7 of 2)"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = load_soundfont_bank(write_sf2(c.file));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, SynthErrorKind::DecodeError);
        EXPECT_EQ(r.error().detail, c.message);
    }

    auto truncated = write_sf2(base());
    truncated.resize(truncated.size() - 10);
    // The outer size is made to match the shortened file; otherwise the loader would refuse it for
    // the mismatch before the reader saw the LIST chunk that now claims too much.
    std::uint32_t size = static_cast<std::uint32_t>(truncated.size() - 8);
    std::memcpy(truncated.data() + 4, &size, 4);
    auto r = load_soundfont_bank(truncated);
    ASSERT_FALSE(r.has_value());
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(r.error().detail.rfind("SoundFont: chunk \"LIST\" in the RIFF form claims", 0), 0u) << r.error().detail;
}

TEST(Sf2File, WritingWhatWasReadGivesTheSameBytes) {
    auto bytes = one_note_bank();
    auto parsed = parse_sf2(bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(write_sf2(*parsed), bytes);
    EXPECT_EQ(sf2_sample_data_offset(*parsed) % 2, 0u);
    std::int16_t first_after_start = 0;
    // The offset counts bytes from the start of the file and samples are 16 bits wide, so 2 bytes
    // further on lies samples[1].
    std::memcpy(&first_after_start, bytes.data() + sf2_sample_data_offset(*parsed) + 2, 2);
    EXPECT_EQ(first_after_start, parsed->samples[1]);
}

// The Debian General MIDI bank: our reader's counts agree with FluidSynth's, and the file
// survives a read and write unchanged.
TEST(Sf2File, ReadsTheGeneralMidiBankLikeFluidSynth) {
    TESSALY_REQUIRE_REFERENCE(std::filesystem::exists(TESSALY_GM_SOUNDFONT), TESSALY_GM_SOUNDFONT);
    auto bytes = read_file(TESSALY_GM_SOUNDFONT);
    auto parsed = parse_sf2(bytes);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(write_sf2(*parsed), bytes);
    // Taken now because build() below receives the parsed file by move.
    const std::size_t header_count = parsed->sample_headers.size();
    auto bank = SoundFontBank::build(std::move(*parsed));
    ASSERT_TRUE(bank.has_value());

    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* fs = new_fluid_synth(settings);
    int id = fluid_synth_sfload(fs, TESSALY_GM_SOUNDFONT, 0);
    ASSERT_NE(id, FLUID_FAILED);
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(fs, id);
    std::size_t fluid_presets = 0;
    fluid_sfont_iteration_start(sfont);
    while (fluid_preset_t* p = fluid_sfont_iteration_next(sfont)) {
        ++fluid_presets;
        // Finding each FluidSynth preset in our bank would not reveal extra ones on our side; the
        // comparison of counts below does.
        EXPECT_TRUE(bank->has_preset(static_cast<std::uint16_t>(fluid_preset_get_banknum(p)),
                                     static_cast<std::uint16_t>(fluid_preset_get_num(p))));
    }
    // The synth owns the loaded font and uses the settings, so the iteration must be over by now
    // and the settings go last.
    delete_fluid_synth(fs);
    delete_fluid_settings(settings);
    EXPECT_EQ(bank->preset_count(), fluid_presets);
    // FluidSynth's API has no sample count; it keeps every sample header but the terminal one.
    EXPECT_EQ(bank->sample_count(), header_count - 1);
    // Both sides of the check above come from our own reader, so a fixed floor guards against
    // headers lost from both.
    EXPECT_GT(bank->sample_count(), 800u);
}

}  // namespace
}  // namespace synth
