// The calls the band arrangement, accompaniment generation and the guitar planner make into one
// another on the guitar, keyboard, chart-pulse and rhythm-capture roads. They are declared here,
// in the lowest library that calls them, and defined by their owners: generation answers its own,
// arranger-band the band guitar's (and installs the checks that re-run the planner), the strum
// library the planner's. Optional borrowed plans are passed as pointers (null: none).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "arranger/errors.hpp"
#include "arranger/guitar_records.hpp"
#include "arranger/options.hpp"
#include "arranger/records.hpp"
#include "arranger/style/manifest.hpp"
#include "sequencer/performance.hpp"
#include "sequencer/song.hpp"
#include "sequencer/validated_song.hpp"
#include "sequencer/written_meter.hpp"

namespace arranger {

using SectionSettingsMap = std::map<std::string, SectionBandSettings>;
using BoundarySourceMap = std::map<std::string, BoundarySource>;

// --- Band arrangement ----------------------------------------------------------------------

// The captured per-section sources and the source plans composition uses, by source id.
struct CapturedGuitarSources {
    std::map<std::string, CapturedGuitarSection> sources;
    BoundarySourceMap plans;

    bool operator==(const CapturedGuitarSources&) const = default;
};

std::expected<CapturedGuitarSources, std::string> capture_band_guitar_sources(
    const sequencer::Song& chart, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    bool played_guitar_controls, const Accompaniment* previous);
// The same over a chart the caller has validated.
std::expected<CapturedGuitarSources, std::string> capture_band_guitar_sources(
    const sequencer::ValidatedSong& chart, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    bool played_guitar_controls, const Accompaniment* previous);

std::expected<Accompaniment, std::string> finish_band_guitar(
    const sequencer::Performance& performance, const SectionBandSettings& defaults,
    const SectionSettingsMap& sections, bool played_guitar_controls,
    const CapturedGuitarSources& captured, const Accompaniment* previous, Accompaniment plan);

std::expected<void, GenerationError> verify_captured_guitar(const GuitarCapture& capture,
                                                            const Accompaniment& plan);

// True without a capture; with one, whether it validates and plays nothing.
bool check_captured_guitar_notes(const std::optional<GuitarCapture>& capture);

// The stored performed guitar composed again from its captured sources over `performed`.
std::expected<void, GenerationError> verify_guitar_performance_sources(
    const GuitarCapture& capture, const sequencer::Song& performed);

// verify_captured_guitar, the capture branch of check_captured_guitar_notes and
// verify_guitar_performance_sources re-run the guitar planner, which sits above this library.
// This is the tree's one deliberate inversion: arranger-band hands its checks down through
// install_band_guitar_checks, called from arranger::initialize_band_guitar_checks(), which every
// entry point that can validate a captured guitar (band compose, take composition) names. There
// is no start-up registration, so a program that never calls it cannot pretend otherwise: a
// guitar capture met without the checks installed is a broken build, reported as
// support::InternalError.
struct BandGuitarChecks {
    std::expected<void, GenerationError> (*verify_captured_guitar)(const GuitarCapture&,
                                                                   const Accompaniment&) = nullptr;
    bool (*check_captured_guitar_notes)(const GuitarCapture&) = nullptr;
    std::expected<void, GenerationError> (*verify_guitar_performance_sources)(
        const GuitarCapture&, const sequencer::Song&) = nullptr;
};
// `checks` must live as long as the program (a table with static storage); installing it again,
// from any thread, is harmless.
void install_band_guitar_checks(const BandGuitarChecks& checks);

// Without a chart-pulse capture: success unless the effective schema is 6 or some options ask
// for a chart meter ("chart pulse settings require an explicit schema 6 clock capture").
std::expected<void, GenerationError> check_chart_pulse_capture(const Accompaniment& plan);

// The clock the plan was performed on: its opening meter, resolution and length with the
// capture's meter points.
std::expected<sequencer::MeterClock, GenerationError> performed_chart_meter_clock(
    const ChartMeterCapture& capture, const Accompaniment& plan);

std::expected<void, RhythmControlError> verify_captured_rhythm(
    const RhythmPlaybackCapture& capture, const Accompaniment& plan);

std::expected<Accompaniment, GenerationError> restore_ordinary_accompaniment(
    const Accompaniment& plan);

// False without a capture; else whether its ranges differ from `ranges`.
bool section_sources_differ(const std::optional<GuitarCapture>& capture,
                            std::span<const sequencer::PerformanceRange> ranges);

// --- Keyboard comping ----------------------------------------------------------------------

std::expected<Accompaniment, GenerationError> generate_keyboard_part(
    const sequencer::Song& source, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    const Accompaniment* previous, Accompaniment plan);
// The same over a chart the caller has validated.
std::expected<Accompaniment, GenerationError> generate_keyboard_part(
    const sequencer::ValidatedSong& source, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    const Accompaniment* previous, Accompaniment plan);

std::expected<KeyboardPerformance, std::string> project_keyboard_part(const KeyboardPart& part);

// --- Strummed guitar planner ---------------------------------------------------------------

std::expected<CapturedGuitarSource, GuitarPlanError> build_strum_plan(
    const sequencer::Song& song, const style::StyleManifest& manifest,
    const StrumPlannerInput& input);

// build_catalog_guitar_score and build_native_catalog_score take the planner's controls lane:
// they are declared with it in arranger/strum/planner.hpp.

std::expected<CapturedGuitarSource, GuitarPlanError> validate_harmonic_silence(
    const sequencer::Song& song, std::uint8_t policy, std::uint8_t groove);

std::expected<void, GuitarPlanError> verify_stored_physical_witness(
    const CapturedGuitarSource& source);

std::expected<void, GuitarPlanError> admit_source_boundaries(
    BoundarySourceMap& sources, std::span<const sequencer::PerformanceRange> ranges,
    std::uint64_t loop_length, bool looping, const std::set<std::string>& locked);

std::expected<CapturedGuitarSource, GuitarPlanError> assemble_guitar_source(
    const sequencer::Song& performed, const BoundarySourceMap& plans,
    std::span<const sequencer::PerformanceRange> ranges, std::uint8_t flag);

std::expected<CapturedGuitarSource, GuitarPlanError> compose_controlled_entries(
    const sequencer::Song& performed, const BoundarySourceMap& plans,
    std::span<const sequencer::PerformanceRange> ranges, std::uint8_t flag,
    bool explicit_policy);

bool is_plain_uncontrolled_note(const CapturedGuitarSource& source);
bool all_entries_plain(const BoundarySourceMap& plans);
bool any_entry_has_active_snapshot(const BoundarySourceMap& plans);
bool source_text_differs(const std::optional<ChartMeterCapture>& chart,
                         const GuitarCapture& capture);
bool capture_entry_differs(const CapturedGuitarSource& plan, const CapturedSourceClock& clock);

GuitarCapture clone_guitar_capture(const GuitarCapture& capture);

}  // namespace arranger
