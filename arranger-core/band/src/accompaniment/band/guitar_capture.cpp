// Each canonical source of the performance is planned once, in its own clock: a fresh plan when
// the guitar is not locked, the previous plan when it is locked and nothing it depends on has
// changed, or a silent source for a section of explicit no-chords.
#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/section_arrangement/plan/section_song.hpp"
#include "arranger/strum/admission.hpp"
#include "arranger/strum/planner.hpp"
#include "arranger/style/no_chord.hpp"

namespace arranger {
namespace {

using Text = std::unexpected<std::string>;

// Returned for a configuration other than the catalog's, revision 1, when alt_time is not 0.
constexpr char kAltTimeText[] =
    "Guitar does not yet support ALT TIME; choose normal time or disable guitar for this source. "
    "The existing song and tracks are retained.";
// Returned when chart_meter is set, the section has sounding chords and the configuration is not
// revision 2.
constexpr char kChartPulseText[] =
    "The chart pulse clock requires a captured catalog guitar source. The existing source is "
    "retained.";
// One text answers for all the tests in lock_still_fits, so it lists kinds of input instead of the
// one that differed.
constexpr char kIncompatibleLockText[] =
    "The locked guitar source has incompatible harmony, clock, tuning, physical limits or "
    "renderer. Unlock guitar before changing those inputs.";

// The section's source song. `ChartInput` is the chart as a Song, validated here for each
// section as every caller expects, or a ValidatedSong the caller has checked.
template <typename ChartInput>
std::expected<sequencer::Song, std::string> section_source_song(const ChartInput& chart,
                                                                const std::string& section_id) {
    auto checked = sequencer::checked_song(chart);
    if (!checked) return Text(generation_error_from_song(checked.error()).message);
    // Filled through a reference by the builder, so it is returned only after the builder reports
    // success.
    sequencer::Song song;
    auto built = build_section_source_song(*checked, section_id, song);
    if (!built) return Text(std::move(built.error().message));
    return song;
}

// An absent option and a value other than 1 both count as off.
bool slow_practice(const GenerationOptions& options) {
    return options.slow_practice && *options.slow_practice == 1;
}

// Slow practice plans a source on the style's reference clock, where the planners admit it, and
// keeps it at the practice tempo the section plan and the performed song play: the stitched
// guitar needs one clock, and a lock compares the stored tempo with the chart's own. Time limits
// are admitted at the setups' planning ceiling, never at the source tempo, so a plan admitted on
// the faster clock stays playable on the slower one; only a setup-free (silent) source has its
// ceiling at its own tempo, and it follows the restored tempo.
void restore_practice_clock(CapturedGuitarSource& plan, float practice_tempo) {
    // The tempo must be set first, because the ceiling is computed from the plan as it stands. In
    // the other order a silent source would keep a ceiling taken from the planning tempo.
    plan.tempo_bpm = practice_tempo;
    plan.witness.planning_ceiling_bpm = planning_ceiling_bpm(plan);
}

// Picks one of four planners: silence, chart pulse, native catalog for revision 2, and the strum
// planner for the rest. Whichever runs, its result gets the practice tempo back and must pass the
// physical check before it is returned.
std::expected<CapturedGuitarSource, std::string> plan_source(const sequencer::Song& song,
                                                             const style::StyleManifest& manifest,
                                                             const GuitarConfiguration& cfg,
                                                             const GenerationOptions& options,
                                                             float practice_tempo) {
    // Just a starting value: each branch below assigns plan or returns.
    std::expected<CapturedGuitarSource, GuitarPlanError> plan = std::unexpected(GuitarPlanError::options(""));
    // Comes first, so a section of no-chords is silent even where chart_meter would refuse its
    // revision. all_of is true for an empty list, so a section with no chords at all is silent as
    // well.
    if (std::ranges::all_of(song.chords, [](const auto& c) { return style::is_no_chord(c); })) {
        // Any revision but 2 is passed as 1, and just the lowest bit of looped is used: 3 gives 1,
        // 2 gives 0.
        plan = validate_harmonic_silence(song, cfg.revision == 2 ? 2 : 1, cfg.input.looped & 1);
    } else if (options.chart_meter) {
        if (cfg.revision != 2) return Text(kChartPulseText);
        plan = build_catalog_guitar_score(song, manifest, cfg.input, options.chart_meter->revision,
                                          static_cast<std::uint8_t>(options.chart_meter->mode));
    } else if (cfg.revision == 2) {
        plan = build_native_catalog_score(song, manifest, cfg.input, options.alt_time, std::nullopt, 0, 2);
    } else {
        plan = build_strum_plan(song, manifest, cfg.input);
    }
    if (!plan) return Text(plan.error().message);
    restore_practice_clock(*plan, practice_tempo);
    // Runs after the tempo is restored, so it checks the values that will be stored.
    if (auto ok = verify_stored_physical_witness(*plan); !ok) return Text(ok.error().message);
    return std::move(*plan);
}

template <typename ChartInput>
std::expected<CapturedGuitarSection, std::string> capture_unlocked(
    const ChartInput& chart, const sequencer::Section& section,
    const SectionBandSettings& settings, const std::optional<GuitarConfiguration>& cfg) {
    // A section without guitar is still recorded, with its ticks but no plan or configuration.
    // capture_locked later recognizes a disabled source by that missing configuration.
    if (!cfg) return CapturedGuitarSection{std::nullopt, section.start_tick, section.end_tick, std::nullopt};
    if (cfg->revision == 1 && settings.options.alt_time != 0) return Text(kAltTimeText);
    auto song = section_source_song(chart, section.id);
    if (!song) return std::unexpected(std::move(song.error()));
    auto manifest = resolve_section_style_manifest(settings);
    if (!manifest) return Text(manifest.error().message);
    song->playback_instructions.clear();
    // Saved before the tempo may be raised. With a chart at 40 and a style minimum of 60, slow
    // practice plans at 60 and plan_source puts 40 back; a chart at 80 is planned and stored at
    // 80.
    const float practice_tempo = song->tempo_bpm;
    // NaN compares false with any minimum, so it needs its own test to be planned at the minimum.
    if (slow_practice(settings.options) &&
        (std::isnan(song->tempo_bpm) || song->tempo_bpm < manifest->tempo.minimum_bpm)) {
        song->tempo_bpm = manifest->tempo.minimum_bpm;
    }
    auto plan = plan_source(*song, *manifest, *cfg, settings.options, practice_tempo);
    if (!plan) return std::unexpected(std::move(plan.error()));
    return CapturedGuitarSection{std::move(*plan), section.start_tick, section.end_tick, cfg};
}

// Pulses agree when neither side has one, or when both have one with the same mode and revision.
bool same_pulse(const GuitarSetup& setup, const GenerationOptions& options) {
    // Reached when at least one side has no pulse, and true only if both have none. A setup
    // without a pulse under a chart_meter request gives true && false, so the lock is refused.
    if (setup.kind == kSetupNoPulse || !options.chart_meter) {
        return setup.kind == kSetupNoPulse && !options.chart_meter;
    }
    return setup.kind == static_cast<std::uint8_t>(options.chart_meter->mode) &&
           setup.pulse_revision == options.chart_meter->revision;
}

// Each stored voicing must find a chord with its id, symbol, start and end; a chord at 960 lasting
// 480 matches only an end of 1440. The test runs from voicings to chords, so a plan with no
// voicings passes.
bool chord_entries_match(const CapturedGuitarSource& plan, const sequencer::Song& song) {
    return std::ranges::all_of(plan.voicings, [&](const GuitarVoicing& v) {
        return std::ranges::any_of(song.chords, [&](const sequencer::Chord& c) {
            return c.id == v.label && c.symbol == v.chord_symbol && c.start_tick == v.start_tick &&
                   c.start_tick + c.length_ticks == v.end_tick;
        });
    });
}

// Both optionals in previous must be filled, since they are read without a test; capture_locked
// checks them before calling.
bool lock_still_fits(const CapturedGuitarSection& previous, const sequencer::Section& section,
                     const GuitarConfiguration& cfg, const SectionBandSettings& settings,
                     const sequencer::Song& song) {
    const GuitarConfiguration& old = *previous.configuration;
    const CapturedGuitarSource& plan = *previous.plan;
    // Tempo is compared bit for bit, with no tolerance. That works because the stored tempo is the
    // section's own and not the raised planning tempo: a source planned at 60 but stored at 40
    // still matches a chart at 40.
    return previous.source_start == section.start_tick && previous.source_end == section.end_tick &&
           tuning_and_neck_equal(old.input, cfg.input) && hand_timing_equal(old.input.hand, cfg.input.hand) &&
           old.revision == cfg.revision && old.renderer == cfg.renderer &&
           std::bit_cast<std::uint32_t>(plan.tempo_bpm) == std::bit_cast<std::uint32_t>(song.tempo_bpm) &&
           plan.ticks_per_quarter == song.ticks_per_quarter &&
           plan.numerator == song.time_signature.numerator &&
           plan.denominator == song.time_signature.denominator && plan.meter_points == song.meter_points &&
           std::ranges::all_of(plan.setups, [&](const GuitarSetup& s) { return same_pulse(s, settings.options); }) &&
           chord_entries_match(plan, song);
}

// Reuses the previous source as a whole and plans nothing. A lock that cannot be honoured ends the
// capture with a message; it never falls back to a fresh plan.
template <typename ChartInput>
std::expected<CapturedGuitarSection, std::string> capture_locked(
    const ChartInput& chart, const sequencer::Section& section,
    const SectionBandSettings& settings, const std::optional<GuitarConfiguration>& cfg,
    const Accompaniment* previous) {
    const CapturedGuitarSection* old = nullptr;
    // No previous plan, no guitar capture in it and no source for this section all leave old null
    // and share one message.
    if (previous && previous->guitar_capture) {
        const auto found = previous->guitar_capture->sources.find(section.id);
        if (found != previous->guitar_capture->sources.end()) old = &found->second;
    }
    if (!old) return Text("The locked guitar source has no captured previous performance.");
    if (!cfg) return Text("A disabled guitar source cannot preserve an enabled guitar lock.");
    if (!old->configuration) return Text("The previous guitar source was disabled.");
    if (!old->plan) return Text("The locked guitar source has no score.");
    auto song = section_source_song(chart, section.id);
    if (!song) return std::unexpected(std::move(song.error()));
    if (!lock_still_fits(*old, section, *cfg, settings, *song)) return Text(kIncompatibleLockText);
    // Returns a copy with the old configuration, not cfg, so the stored configuration remains the
    // one kept with that plan.
    return *old;
}

// Visits the performed ranges in order and captures each section the first time it is met. sources
// keeps the full record and plans the form used at boundaries; both are filled together under the
// same ids.
template <typename ChartInput>
std::expected<CapturedGuitarSources, std::string> capture_sources(
    const ChartInput& input, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    bool played_guitar_controls, const Accompaniment* previous) {
    const sequencer::Song& chart = sequencer::song_of(input);
    CapturedGuitarSources captured;
    std::set<std::string> locked;
    std::uint64_t gestures = 0;
    for (const auto& range : performance.ranges) {
        const std::string& id = range.section_id;
        // For ranges A, B, A the second A is skipped, so it is neither planned again nor counted
        // twice against the gesture limit.
        if (captured.sources.contains(id)) continue;
        const auto section = std::ranges::find(chart.sections, id, &sequencer::Section::id);
        if (section == chart.sections.end()) return Text("Guitar refers to a missing canonical source section.");
        const auto found = sections.find(id);
        const SectionBandSettings& settings = found == sections.end() ? defaults : found->second;
        const std::optional<GuitarConfiguration> cfg =
            settings.options.guitar ? build_guitar_configuration(settings) : std::nullopt;
        // Tested before capture, so an unsuitable configuration is refused without planning it,
        // locked or not.
        if (played_guitar_controls && cfg && cfg->revision != 2) {
            return Text("Played guitar controls require the catalog guitar capture and its matching physical admission.");
        }
        const bool lock = settings.options.locks[kGuitarPart];
        auto source = lock ? capture_locked(input, *section, settings, cfg, previous)
                           : capture_unlocked(input, *section, settings, cfg);
        if (!source) return std::unexpected(std::move(source.error()));
        // Remembered so that the boundary admission below is told which sources are held by a
        // lock.
        if (lock) locked.insert(id);
        if (source->plan) gestures += source->plan->gestures.size();
        // The sum runs over distinct sources and may reach 65536; one more is refused. Checking
        // inside the loop stops before the next source is planned.
        if (gestures > kMaxCapturedGuitarGestures) return Text("Canonical guitar sources exceed the shared note budget.");
        // Must come before the next statement, which moves the source away; here the plan is still
        // intact and is copied.
        captured.plans.emplace(id, BoundarySource{source->plan, source->source_start, source->source_end});
        captured.sources.emplace(id, std::move(*source));
    }
    // A single revision 2 source is enough to have the boundaries of the whole performance
    // admitted.
    const bool catalog = std::ranges::any_of(captured.sources, [](const auto& entry) {
        return entry.second.configuration && entry.second.configuration->revision == 2;
    });
    if (!played_guitar_controls && catalog) {
        // Admission works on captured.plans across the looping ranges, so it has to wait until the
        // loop above has gathered every source.
        if (auto ok = admit_source_boundaries(captured.plans, performance.ranges,
                                              performance.song.length_ticks, true, locked);
            !ok) {
            return Text(ok.error().message);
        }
        // Brings sources back in step with plans after admission; without it the stored sections
        // would keep their captures from before. at() finds each id because both maps were filled
        // with the same ones.
        for (auto& [id, section] : captured.sources) section.plan = captured.plans.at(id).capture;
    }
    return captured;
}

}  // namespace

// For a chart not yet validated: the check runs again for each distinct section that needs a
// source song.
std::expected<CapturedGuitarSources, std::string> capture_band_guitar_sources(
    const sequencer::Song& chart, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    bool played_guitar_controls, const Accompaniment* previous) {
    return capture_sources(chart, performance, defaults, sections, played_guitar_controls, previous);
}

// For callers that already hold a validated chart. Both overloads run the same template, so locks,
// limits and boundary admission follow the same rules.
std::expected<CapturedGuitarSources, std::string> capture_band_guitar_sources(
    const sequencer::ValidatedSong& chart, const sequencer::Performance& performance,
    const SectionBandSettings& defaults, const SectionSettingsMap& sections,
    bool played_guitar_controls, const Accompaniment* previous) {
    return capture_sources(chart, performance, defaults, sections, played_guitar_controls, previous);
}

}  // namespace arranger
