// Hand-built contract records for the generate tests: a voicing, a setup, a small guitar source
// and a plan that carries every optional record.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "arranger/records.hpp"
#include "arranger/style/registry.hpp"

namespace arranger::testing_support {

// An open G grip with the lowest string muted: x 2 0 0 3 3 over A2 B2 D3 G3 D4 G4 pitches.
inline GuitarVoicing open_g_voicing() {
    GuitarVoicing v;
    v.label = "c1";
    v.chord_symbol = "G";
    v.fingering = {{5, 2, 1}, {2, 3, 3}, {1, 3, 4}};
    v.provenance = "verse";
    v.start_tick = 0;
    v.end_tick = 1920;
    // Frets and pitches pair up by index. Entry 0 is muted and so has no pitch; each other pitch
    // is the open string of a standard-tuned guitar plus its fret, as in 50 + 2 = 52 for entry 2
    // and 59 + 3 = 62 for entry 4. A change to one list needs the same change in the other.
    v.frets = {fret::StringFret::muted(), fret::StringFret::open(), fret::StringFret::fretted(2),
               fret::StringFret::open(), fret::StringFret::fretted(3),
               fret::StringFret::fretted(3)};
    v.pitches = {std::nullopt, std::uint8_t{45}, std::uint8_t{52}, std::uint8_t{55},
                 std::uint8_t{62}, std::uint8_t{67}};
    v.barre = fret::Barre{3, 2, 1, 1};
    return v;
}

// Looks up the Classic Rock manifest on the first call and keeps a copy for the rest of the run.
// The lambda returns by value, so the reference handed out points at the static and not into the
// lookup's result. A failed lookup throws with the registry's message; the static then stays unset
// and the next call tries again.
inline const style::StyleManifest& rock_manifest() {
    static const style::StyleManifest manifest = [] {
        const auto id = style::builtin_style_id(style::BuiltinStyle::ClassicRock);
        const auto found = style::lookup_style_manifest(style::init_style_registry(),
                                                        style::StyleId::unchecked(std::string(id)));
        if (!found) throw std::logic_error(found.error().message);
        return **found;
    }();
    return manifest;
}

inline GuitarSetup plain_setup() {
    GuitarSetup setup{rock_manifest()};
    setup.identity = "verse";
    return setup;
}

// A source of `notes` single-string gestures over one voicing.
inline CapturedGuitarSource small_guitar_source(std::uint64_t notes) {
    CapturedGuitarSource s;
    // The length grows with the note count: 3 notes give 7680 ticks, and 0 notes still give 1920.
    // The last onset, 480 + (notes - 1) * 240, therefore stays well inside it.
    s.length_ticks = 1920 * (notes + 1);
    s.meter_points.push_back(sequencer::MeterPoint{{2, 2}, 0, 0, 4, 4});
    s.instructions.push_back(
        sequencer::PlaybackInstruction{0, 480, sequencer::Silence{}, sequencer::PlaybackPart::Comping});
    s.setups.push_back(plain_setup());
    GuitarVoicing voicing = open_g_voicing();
    // The grip built above ends at 1920, but the seventh note already starts at 480 + 6 * 240 =
    // 1920, so the grip is stretched over the whole source.
    voicing.end_tick = s.length_ticks;
    s.voicings.push_back(voicing);
    for (std::uint64_t i = 0; i < notes; ++i) {
        // Onsets begin where the rest ranges below end, at 480. A note and its gesture share the
        // index i and the onset, and 1 + i % 5 stays within 1 to 5, so i = 5 gives 1 again.
        const std::uint64_t onset = 480 + i * 240;
        s.notes.push_back(GuitarNote{"c1", "verse", i, i, onset, onset + 200, i, 0, 0,
                                     static_cast<std::uint8_t>(1 + i % 5), 0, 45, 90});
        s.gestures.push_back(GuitarGesture{{i}, i, 0, onset, onset, 0, 0});
    }
    s.rest_ranges = {{0, 240, kRestNoChord}, {240, 480, kRestSilence}};
    // Both counts have to match what the loop above pushed.
    s.witness.note_count = notes;
    s.witness.gesture_count = notes;
    s.witness.planning_ceiling_bpm = 160.0f;
    s.witness.min_pick_interval = 40;
    s.witness.transitions.push_back(PreparationTransition{0, 0, 100, 200, 30, 1, 2});
    return s;
}

// A plan with every optional record present and something in every list and map.
inline Accompaniment full_plan() {
    Accompaniment plan;
    const sequencer::PerformanceRange range{"step", "verse", 0, 7680, 0, 7680, 0};
    plan.sampled_seeds = SampledSeedCapture{1, 2, {{"verse", SeedPair{3, 4}}}, 1};

    GuitarCapture capture;
    // Three notes make this source 1920 * 4 = 7680 ticks long, which is also the end of the range
    // above.
    capture.performed = small_guitar_source(3);
    capture.ranges = {range};
    GuitarConfiguration configuration;
    capture.sources["verse"] =
        CapturedGuitarSection{small_guitar_source(2), 0, 7680, configuration};
    capture.revision = kGuitarCaptureExplicitControls;
    capture.control_entries = true;
    plan.guitar_capture = capture;

    plan.source_occurrences = {range};
    BassEvent bass;
    bass.chord_label = "c1";
    bass.source_label = "verse";
    bass.length = 480;
    bass.pitch = 40;
    plan.bass = {bass};
    DrumEvent drum;
    drum.chord_id = "c1";
    drum.section_id = "verse";
    plan.drums = {drum};
    plan.warnings = {"verse: chord c9 (H) was retained in the song but omitted from generation"};
    plan.chart_pulse = ChartMeterCapture{
        {sequencer::MeterPoint{}},
        {{"verse", CapturedSourceClock{{}, 1, sequencer::Pulse::Triplet, 0, 7680, 4, 4}}},
        1};
    // The style id, manifest, timbre and section settings all come from rock_manifest, so they
    // agree with one another.
    plan.style_id = rock_manifest().id.text();
    plan.manifest = rock_manifest();

    RhythmPlaybackCapture rhythm;
    rhythm.input.song.name = "verse";
    rhythm.input.song.length_ticks = 7680;
    rhythm.input.bass = {bass};
    rhythm.input.drums = {drum};
    rhythm.bass_origins = {0};
    rhythm.drum_origins = {0};
    // An empty record is enough here: assigning it makes the limit present, with default values
    // inside.
    rhythm.limits.drum_kit = DrumKitBounds{};
    rhythm.limits.hand_limits = HandLimits{};
    plan.rhythm_capture = rhythm;

    KeyboardPart keyboard;
    keyboard.occurrences = {range};
    keyboard.instructions = {sequencer::PlaybackInstruction{
        0, 480, sequencer::Shot{}, sequencer::PlaybackPart::Comping}};
    KeyboardSectionPart section;
    section.chords = {KeyboardChordEntry{"G", {43, 55, 59, 62}, 0, 1920}};
    section.performance.notes = {KeyboardNote{0, 480, 55, 80, 1}};
    section.performance.dampers = {KeyboardSpan{0, 960}};
    section.length_ticks = 7680;
    keyboard.sections["verse"] = section;
    keyboard.length_ticks = 7680;
    keyboard.base_schema_version = 6;
    plan.keyboard = keyboard;

    plan.sampled_revision = 3;
    plan.options.guitar = configuration;
    plan.options.keyboard = KeyboardRequest{};
    plan.options.chart_meter = ChartMeterRequest{};
    // This copies plan.options, so it has to follow the three option assignments above; placed
    // before them, the section would miss their values.
    plan.section_settings["verse"] = SectionBandSettings{rock_manifest().id.text(), rock_manifest(), plan.options};
    plan.section_laws["verse"] = 2;
    plan.length_ticks = 7680;
    plan.timbre = rock_manifest().timbre;
    plan.schema_version = kKeyboardSchemaVersion;
    plan.guitar_genre = style::GuitarGenre::Rock;
    return plan;
}

}  // namespace arranger::testing_support
