// A whole composed band (bass, drums, guitar and keys of one take) written as a Standard MIDI
// File and read back by a third-party reader (Debian's python3-mido). The bytes of three
// styles from different families are pinned, so every build type composes the same band.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "arranger/accompaniment/band/compose.hpp"
#include "arranger/services.hpp"
#include "arranger/style/builtin_styles.hpp"
#include "arranger/style/registry.hpp"
#include "midi/smf_writer.hpp"
#include "player/chart/chart_grid.hpp"
#include "player/chart/chart_preset.hpp"
#include "player/chart/generation_options.hpp"
#include "sequencer/drum_piece.hpp"
#include "sequencer/performance.hpp"
#include "support/sha256.hpp"
#include "support/testing/reference_tool.hpp"

#include "mido_reader.hpp"

namespace player::chart {
namespace {

using arranger::style::BuiltinStyle;

// The enum value is used directly as an index, so the manifest table must keep the order of the
// enumerators.
const arranger::style::StyleManifest& manifest_of(BuiltinStyle style) {
    return arranger::style::init_builtin_style_manifests()[static_cast<std::size_t>(style)];
}

struct Band {
    sequencer::Song song;
    arranger::Accompaniment plan;
};

// The opening chart at 112 BPM with the guitar role's options and the keys role's keyboard.
Band whole_band(BuiltinStyle style) {
    session::Settings settings;
    settings.chart = std::string(kChartPreset.chart);
    settings.bpm = 112;
    settings.style = style;
    settings.density = 0.62f;
    settings.effort = 0.68f;
    settings.take = 1;
    const auto& manifest = manifest_of(style);
    auto options = build_generation_options(kChartPreset, settings, manifest);
    EXPECT_TRUE(options.has_value());
    // The keys take is set to the same number as settings.take above, and the keyboard request
    // below repeats its density of 0.62. Change these together, or the keyboard part will be
    // composed for other settings than the rest of the band.
    options->takes[arranger::kKeysPart] = 1;
    options->keyboard = arranger::KeyboardRequest{density_tier(0.62f), 1, 0};
    auto song = build_chart_grid(settings.chart, settings.bpm);
    EXPECT_TRUE(song.has_value());
    const auto sequence = sequencer::default_sequence_from_sections(*song);
    const auto performance = sequencer::compile_performance(*song, sequence);
    EXPECT_TRUE(performance.has_value());
    auto plan = arranger::compose_band_accompaniment(*song, sequence, *performance, manifest, *options, nullptr);
    // The streamed text is evaluated only when the check fails, so error() is not called on a plan
    // that holds a value.
    EXPECT_TRUE(plan.has_value()) << plan.error();
    return {std::move(*song), std::move(*plan)};
}

std::vector<midi::MidiPart> band_parts(const arranger::Accompaniment& plan) {
    const std::uint64_t end = plan.length_ticks;
    // Builds a note that lasts at least one tick and stops no later than the end of the song. With
    // end 3840, a note from 3800 to 4000 stops at 3840, and one from 100 to 100 stops at 101.
    // std::clamp needs its lower bound not to exceed the upper, so a start must lie before the
    // end.
    auto note = [end](std::uint64_t start, std::uint64_t stop, std::uint8_t pitch, std::uint8_t velocity) {
        return midi::MidiNote{start, std::clamp<std::uint64_t>(stop, start + 1, end), pitch, velocity};
    };
    // The order bass, drums, guitar, keys is relied on by the reader test, which expects part i on
    // track i + 1.
    std::vector<midi::MidiPart> parts(4);
    parts[0] = {"Bass", {}, 33, 0};
    // Each bass event becomes one note and must carry a pitch, since the optional is dereferenced
    // directly. The reader test compares the two counts.
    for (const auto& e : plan.bass) parts[0].notes.push_back(note(e.start_tick, e.start_tick + e.length, *e.pitch, e.velocity));
    // Drums carry no program number. Channel 9, counted from zero, is the General MIDI percussion
    // channel.
    parts[1] = {"Drums", {}, std::nullopt, 9};
    for (const auto& e : plan.drums) {
        if (e.velocity == 0) continue;  // a choke stops a cymbal; it strikes nothing
        parts[1].notes.push_back(
            note(e.tick, e.tick + e.length, sequencer::general_midi_drum_note(e.piece, e.articulation), e.velocity));
    }
    parts[2] = {"Guitar", {}, 25, 2};
    // Without a guitar capture the part stays in the list with no notes, so the keys keep their
    // index. The same holds for a missing keyboard below.
    if (plan.guitar_capture) {
        for (const auto& n : plan.guitar_capture->performed.notes)
            parts[2].notes.push_back(note(n.onset_tick, n.end_tick, n.pitch, n.velocity));
    }
    parts[3] = {"Keys", {}, 0, 3};
    if (plan.keyboard) {
        const auto keys = arranger::project_keyboard_part(*plan.keyboard);
        EXPECT_TRUE(keys.has_value());
        for (const auto& n : keys->notes) parts[3].notes.push_back(note(n.start_tick, n.end_tick, n.key, n.velocity));
    }
    return parts;
}

std::vector<std::uint8_t> band_file(const arranger::Accompaniment& plan) {
    const auto parts = band_parts(plan);
    // The tempo is stored as whole microseconds per quarter note: at 112 BPM, 60,000,000 / 112 =
    // 535,714.29, rounded to 535,714. The reader test expects this number.
    const midi::MidiFileHeader header{plan.length_ticks,
                                      static_cast<std::uint32_t>(std::lround(60'000'000.0 / plan.tempo_bpm)),
                                      static_cast<std::int16_t>(plan.ticks_per_quarter)};
    midi::TempoMap tempo;
    tempo.time_signature = sequencer::TimeSignature{plan.numerator, plan.denominator};
    auto bytes = midi::write_standard_midi_file(header, parts, {}, tempo, {});
    EXPECT_TRUE(bytes.has_value()) << bytes.error().message;
    // A failed write has been recorded by the check above; the empty result lets the caller carry
    // on to its own comparisons.
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Prints one fact per line so that the test can look for whole lines. A note_on with velocity 0 is
// MIDI's other way to write a note-off, so it is not counted as a note.
constexpr const char* kReaderScript = R"(import sys
import mido
mid = mido.MidiFile(sys.argv[1])
print('type', mid.type, 'tracks', len(mid.tracks))
for ti, track in enumerate(mid.tracks):
    notes = 0
    for msg in track:
        if msg.type == 'note_on' and msg.velocity > 0:
            notes += 1
        elif msg.type == 'track_name':
            print('name', ti, msg.name)
        elif msg.type == 'set_tempo':
            print('tempo', msg.tempo)
        elif msg.type == 'time_signature':
            print('meter', msg.numerator, msg.denominator)
    print('notes', ti, notes)
)";

TEST(BandExport, AThirdPartyReaderSeesTheWholeBandsTracksNotesTempoAndMeter) {
    TESSALY_REQUIRE_REFERENCE(testing::mido_available(), testing::kMidoWhat);
    const auto band = whole_band(BuiltinStyle::ModernPop);
    const auto parts = band_parts(band.plan);
    ASSERT_TRUE(band.plan.guitar_capture.has_value());
    ASSERT_TRUE(band.plan.keyboard.has_value());
    for (const auto& part : parts) EXPECT_FALSE(part.notes.empty()) << part.name;
    const auto lines = testing::read_with_mido(kReaderScript, band_file(band.plan));
    // Matches a complete line anywhere in the output, so the order in which the script prints its
    // facts does not matter.
    auto has = [&](const std::string& line) { return std::ranges::find(lines, line) != lines.end(); };
    // Five tracks are the four parts plus a leading track without notes, which is why the part
    // numbers below start at 1.
    EXPECT_TRUE(has("type 1 tracks 5"));
    EXPECT_TRUE(has("tempo 535714"));
    EXPECT_TRUE(has("meter 4 4"));
    EXPECT_TRUE(has("notes 0 0"));
    const char* names[] = {"Bass", "Drums", "Guitar", "Keys"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(has("name " + std::to_string(i + 1) + " " + names[i]));
        EXPECT_TRUE(has("notes " + std::to_string(i + 1) + " " + std::to_string(parts[i].notes.size())));
    }
    // The bass and guitar counts are also compared with the plan itself, because the checks above
    // would not notice an event already lost in band_parts. Drums are left out, as their silent
    // chokes are skipped there.
    EXPECT_EQ(parts[0].notes.size(), band.plan.bass.size());
    EXPECT_EQ(parts[2].notes.size(), band.plan.guitar_capture->performed.notes.size());
}

// The digest covers the complete file, so a change in composing, in band_parts or in the MIDI
// writer shows up here, even when it is a single tick or velocity.
TEST(BandExport, TheWholeBandOfThreeStylesIsTheSameInEveryBuild) {
    struct Case {
        BuiltinStyle style;
        const char* sha256;
    };
    const Case cases[] = {
        {BuiltinStyle::ModernPop, "bcf0d633c8fc8a8c9010d5429065daa380bde19ae91acbf7f5c57b75e58b0046"},
        {BuiltinStyle::HeavyMetal, "1e2102540cc845fe6f6f5db6a4bd84092caa447d044fad8a4ed862fafa645bd0"},
        {BuiltinStyle::Bebop, "94428e0401c640c3960a67785c9d43e7141833abb2fd46981d924f4c7d934f50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(arranger::style::builtin_style_id(c.style));
        const auto first = band_file(whole_band(c.style).plan);
        EXPECT_EQ(support::sha256_hex(first), c.sha256);
        // Composes the band a second time in the same process, which would expose state carried
        // over from one composition to the next.
        EXPECT_EQ(band_file(whole_band(c.style).plan), first);
    }
}

}  // namespace
}  // namespace player::chart
