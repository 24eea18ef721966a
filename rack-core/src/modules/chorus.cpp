/*
 * Runs a classic chorus, one voice bank per channel, and a stereo studio engine from one shared
 * set of controls. The controls are stored first, then the classic voices are refreshed from the
 * stored values and the studio engine is configured. Audio passes through the classic voices in
 * place and then, together with a saved dry copy, into the studio frame call, whose result is the
 * output.
 */
#include "rack/modules/chorus.hpp"

#include <algorithm>
#include <cmath>

#include "rack/filter_stage.hpp"
#include "read_control.hpp"

namespace rack {
namespace {

fx::ChorusVoiceSettings classic_settings(float rate, float depth, float spread, float mix) {
    return fx::ChorusVoiceSettings{3, rate, depth, spread, mix, 14.0f, 6.0f};
}

}  // namespace

// Clamps the choice into the table, so 2 gives 4 beats and 9 gives 8.
float chorus_division_beats(int index) {
    constexpr float kBeats[] = {1.0f, 2.0f, 4.0f, 8.0f};
    return kBeats[std::clamp(index, 0, 3)];
}

ChorusModule::ChorusModule(float sample_rate)
    : classic_left_(fx::new_chorus_channel_voices(module_sample_rate(sample_rate), classic_settings(0.65f, 0.42f, 0.78f, 0.3f))),
      classic_right_(fx::new_chorus_channel_voices(module_sample_rate(sample_rate), classic_settings(0.65f, 0.42f, 0.78f, 0.3f))),
      studio_(fx::new_stereo_chorus(module_sample_rate(sample_rate))) {
    update_classic();
}

void ChorusModule::update_classic() {
    // Dividing by 240 gives a quarter of the beats per second, so 120 bpm becomes 0.5. The cycle
    // choice does not reach the classic voices.
    const float rate = sync_ ? std::clamp(tempo_ / 240.0f, 0.05f, 8.0f) : rate_;
    fx::sanitize_chorus_voice_settings(classic_left_, classic_settings(rate, depth_, spread_, mix_));
    // The right channel runs up to 8 percent faster than the left, so the two drift apart: rate 1
    // and spread 0.5 give 1.04. With the rate already at 8 the cap makes both equal.
    fx::sanitize_chorus_voice_settings(
        classic_right_, classic_settings(std::min((0.08f * spread_ + 1.0f) * rate, 8.0f), depth_, spread_, mix_));
}

void ChorusModule::apply_controls(const ModuleValues& values, const RackModuleSpec& row) {
    rate_ = detail::read_clamped(values, row, "rate", 0.05f, 8.0f);
    depth_ = detail::read_clamped(values, row, "depth", 0.0f, 1.0f);
    spread_ = detail::read_clamped(values, row, "spread", 0.0f, 1.0f);
    mix_ = detail::read_clamped(values, row, "mix", 0.0f, 1.0f);
    sync_ = switch_on(control_value(values, row, "sync"));
    update_classic();

    const auto value = [&](std::string_view id) { return static_cast<double>(control_value(values, row, id)); };
    fx::StereoChorusSettings studio;
    studio.rate = rate_;
    studio.cycle_beats = sync_ ? chorus_division_beats(round_choice(control_value(values, row, "cycle"))) : 0.0;
    studio.base_delay = value("base");
    // Depth scales the excursion, so depth 0 stops the studio engine's sweep as well.
    studio.excursion = value("excursion") * depth_;
    studio.tap_spread = value("tap_spread");
    studio.phase_spread = spread_;
    studio.right_phase = value("phase");
    studio.triangle_blend = value("wave");
    studio.drift = value("drift");
    studio.wet_low_cut = value("lowcut");
    studio.wet_high_cut = value("highcut");
    studio.wet_width = value("width");
    studio.wet_gain = value("wet_gain");
    studio.mix = mix_;
    // Choices 0 to 3 become 1 to 4 voices.
    studio.voices = static_cast<std::uint8_t>(std::clamp(round_choice(control_value(values, row, "voices")), 0, 3) + 1);
    fx::configure_stereo_chorus(studio_.engine, studio);

    studio_.mix.target = switch_on(control_value(values, row, "engine")) ? 1.0 : 0.0;
    // Until the engine is marked as started the mix jumps to its target; after that only the
    // target moves here.
    if (!studio_.started) studio_.mix.current = studio_.mix.target;
}

void ChorusModule::set_tempo(double bpm) {
    // The negated test also rejects a NaN tempo. Changes are measured from the last accepted
    // tempo, so small drifts add up: from 120, 120.05 is ignored but 120.15 is taken.
    if (!(std::abs(bpm - static_cast<double>(tempo_)) > 0.1)) return;
    tempo_ = static_cast<float>(bpm);
    fx::set_stereo_chorus_tempo(studio_.engine, bpm);
    if (sync_) update_classic();
}

void ChorusModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t start = 0; start < frames; start += kMaxChunk) {
        const std::size_t n = std::min(kMaxChunk, frames - start);
        const std::span<float> l = left.subspan(start, n), r = right.subspan(start, n);
        for (std::size_t i = 0; i < n; ++i) {
            // Non-finite samples play as silence: the voice buffers would hold them for 60 ms.
            if (!std::isfinite(l[i])) l[i] = 0.0f;
            if (!std::isfinite(r[i])) r[i] = 0.0f;
            // The classic voices overwrite l and r, so the dry input has to be saved before they
            // run.
            dry_left_[i] = l[i];
            dry_right_[i] = r[i];
        }
        fx::process_chorus_channel_voices(classic_left_, l);
        fx::process_chorus_channel_voices(classic_right_, r);
        for (std::size_t i = 0; i < n; ++i)
            std::tie(l[i], r[i]) = fx::process_stereo_chorus_frame(studio_, dry_left_[i], dry_right_[i], l[i], r[i]);
    }
}

void ChorusModule::reset() {
    fx::reset_chorus_channel_voices(classic_left_);
    fx::reset_chorus_channel_voices(classic_right_);
    // Clearing this lets controls applied before the next start set the engine mix at once.
    studio_.started = false;
    fx::reset_stereo_chorus(studio_.engine);
    if (std::isfinite(studio_.mix.target)) studio_.mix.current = studio_.mix.target;
}

}  // namespace rack
