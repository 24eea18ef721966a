/*
 * Runs one channel of a chorus in place: the input goes into a ring, up to four modulated taps are
 * read back between samples, averaged and crossfaded with the input. The bank carries the ring,
 * the LFO phase, the sanitised settings and two smoothers from one block to the next. Building a
 * bank, or configuring it snapped, puts depth and mix straight at their targets; plain
 * reconfiguring moves only the targets, and processing then glides towards them. The other
 * settings have no smoothing and take effect at the next block.
 */
#include "fx/modulation/chorus_voices.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/clamp.hpp"
#include "dsp/sample_rate.hpp"
#include "dsp/smoothing.hpp"
#include "support/internal_error.hpp"

namespace fx {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

// Zero voices become one, which keeps the later divisions by the voice count defined; nine become
// four, one per vector lane.
ChorusVoiceSettings sanitize_chorus_voice_values(const ChorusVoiceSettings& s) {
    ChorusVoiceSettings out;
    out.voices = std::clamp<std::uint64_t>(s.voices, 1, 4);
    out.rate = dsp::sanitize_clamp(s.rate, 0.8f, 0.01f, 16.0f);
    out.depth = dsp::sanitize_clamp(s.depth, 0.5f, 0.0f, 1.0f);
    out.spread = dsp::sanitize_clamp(s.spread, 0.7f, 0.0f, 1.0f);
    out.mix = dsp::sanitize_clamp(s.mix, 0.35f, 0.0f, 1.0f);
    out.base_delay = dsp::sanitize_clamp(s.base_delay, 14.0f, 1.0f, 30.0f);
    out.max_excursion = dsp::sanitize_clamp(s.max_excursion, 6.0f, 0.0f, 12.0f);
    return out;
}

// Rounding up keeps the ring from holding less than 60 ms: 48000 Hz gives 2880 + 8 = 2888 samples.
std::size_t chorus_voice_buffer_length(float sample_rate) {
    return static_cast<std::size_t>(std::ceil(60.0 * sample_rate / 1000.0)) + 8;  // 60 ms + 8 guard samples
}

ChorusVoiceBank new_chorus_channel_voices(float sample_rate, const ChorusVoiceSettings& settings) {
    const float fs = dsp::sanitize_sample_rate_at_least(sample_rate, 1000.0f);
    return new_chorus_channel_voices_in_storage(std::vector<float>(chorus_voice_buffer_length(fs), 0.0f), fs, settings);
}

// Takes over the caller's storage, whose size must be exactly chorus_voice_buffer_length of the
// same rate. The rate is used as given, so it has to be sanitised beforehand, as
// new_chorus_channel_voices does.
ChorusVoiceBank new_chorus_channel_voices_in_storage(std::vector<float> storage, float sample_rate,
                                                     const ChorusVoiceSettings& settings) {
    support::require_invariant(std::isfinite(sample_rate) && storage.size() == chorus_voice_buffer_length(sample_rate) &&
                                   storage.size() > 6,
                               "chorus voice storage holds 60 ms plus guard samples");
    ChorusVoiceBank bank;
    bank.fs = sample_rate;
    bank.ring.samples = std::move(storage);
    bank.ring.length = bank.ring.samples.size();
    clear_history(bank.ring);
    bank.depth.coefficient = dsp::smoothing_coefficient_seconds(0.025f, bank.fs);
    bank.mix.coefficient = dsp::smoothing_coefficient_seconds(0.015f, bank.fs);
    configure_chorus_channel_voices_snapped(bank, settings);
    return bank;
}

// Also stores the settings and re-aims the smoothers. Their current values stay untouched, so a
// change during playback glides instead of jumping.
void sanitize_chorus_voice_settings(ChorusVoiceBank& bank, const ChorusVoiceSettings& settings) {
    bank.settings = sanitize_chorus_voice_values(settings);
    bank.depth.target = bank.settings.depth;
    bank.mix.target = bank.settings.mix;
}

void configure_chorus_channel_voices_snapped(ChorusVoiceBank& bank, const ChorusVoiceSettings& settings) {
    sanitize_chorus_voice_settings(bank, settings);
    bank.depth.current = bank.depth.target;
    bank.mix.current = bank.mix.target;
}

void process_chorus_channel_voices(ChorusVoiceBank& bank, std::span<float> samples) {
    // The voices run in the four lanes of a vector. Voice i's LFO is sin(phase + theta_i), taken
    // as sin(phase) cos(theta_i) + cos(phase) sin(theta_i) so that one sine and one cosine per
    // sample serve every voice; lanes beyond the voice count read nothing and add nothing.
    using Lanes = float __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    const std::uint64_t length = bank.ring.length;
    const float* buf = bank.ring.samples.data();
    // Four lanes at most, whatever a caller wrote into the settings directly.
    const auto voices = std::clamp<std::uint64_t>(bank.settings.voices, 1, 4);
    const float lfo_step = bank.settings.rate * kTwoPi / bank.fs;
    const float samples_per_ms = bank.fs / 1000.0f;
    Lanes theta_cos{}, theta_sin{}, multiple{};
    for (std::uint64_t i = 0; i < 4; ++i) {
        // Neighbouring voices lie spread / voices of a turn apart: 4 voices at spread 1 sit at 0,
        // 90, 180 and 270 degrees, and spread 0 moves them all in step.
        const float theta = static_cast<float>(i) * bank.settings.spread * kTwoPi / static_cast<float>(voices);
        theta_cos[i] = i == 0 ? 1.0f : std::cos(theta);
        theta_sin[i] = i == 0 ? 0.0f : std::sin(theta);
        // Each further voice adds 27% of the base delay: a 14 ms base gives 14, 17.78, 21.56 and
        // 25.34 ms.
        multiple[i] = (1.0f + 0.27f * static_cast<float>(i)) * bank.settings.base_delay;
    }
    // A 1 ms base with a 12 ms excursion would swing to a negative delay; the floor keeps the
    // whole part positive for the unsigned index arithmetic below.
    const Lanes low = {2.0f, 2.0f, 2.0f, 2.0f};
    // The interpolation reads two samples beyond the whole delay, so the ceiling leaves room for
    // them in the ring. It can be reached: voice 3 at a 30 ms base and 12 ms excursion asks for
    // 54.3 + 12 = 66.3 ms.
    const float top = static_cast<float>(length - 4);
    const Lanes high = {top, top, top, top};
    for (float& sample : samples) {
        const float x = sample;
        push_history_sample(bank.ring, x);
        const float excursion = bank.settings.max_excursion * advance_smoothed_value(bank.depth);
        const float sine = std::sin(bank.lfo_phase), cosine = std::cos(bank.lfo_phase);
        const Lanes lfo = sine * theta_cos + cosine * theta_sin;
        Lanes delay = (multiple + excursion * lfo) * samples_per_ms;
        delay = delay < low ? low : delay;
        delay = delay > high ? high : delay;
        const Ints whole = __builtin_convertvector(delay, Ints);  // delay >= 2: truncation is the floor
        const Lanes t = delay - __builtin_convertvector(whole, Lanes);
        Lanes ym{}, y0{}, y1{}, y2{};
        for (std::uint64_t i = 0; i < voices; ++i) {
            // The sample n - 1 places behind the newest, then the three older ones, wrapping.
            std::uint64_t index = bank.ring.write_pos + length - static_cast<std::uint64_t>(whole[i]);
            // Adding length first avoids unsigned underflow, and as the whole delay is at least 2
            // a single subtraction completes the wrap.
            if (index >= length) index -= length;
            ym[i] = buf[index];
            index = index == 0 ? length - 1 : index - 1;
            y0[i] = buf[index];
            index = index == 0 ? length - 1 : index - 1;
            y1[i] = buf[index];
            index = index == 0 ? length - 1 : index - 1;
            y2[i] = buf[index];
        }
        // Catmull-Rom cubic: it gives y0 at t = 0 and y1 at t = 1, with slopes taken from the
        // outer neighbours, so the output stays continuous when the whole delay steps by one
        // sample.
        const Lanes value = y0 + t * ((0.5f * y1 - 0.5f * ym) +
                                      t * ((2.0f * y1 - 2.5f * y0 + ym - 0.5f * y2) + t * (1.5f * y0 - 0.5f * ym - 1.5f * y1 + 0.5f * y2)));
        float sum = 0.0f;
        for (std::uint64_t i = 0; i < voices; ++i) sum += value[i];
        const float wet = sum / static_cast<float>(voices);
        // The step is far below 2 pi (rate <= 16 Hz at >= 1 kHz), so one wrap keeps it in range.
        bank.lfo_phase += lfo_step;
        if (bank.lfo_phase >= kTwoPi) bank.lfo_phase -= kTwoPi;
        const float mix = advance_smoothed_value(bank.mix);
        // At mix 0 the input passes bit for bit; the blend would turn it into NaN if wet were not
        // finite.
        sample = mix == 0.0f ? x : wet * mix + x * (1.0f - mix);
    }
}

// Drops the delayed audio and restarts the LFO but keeps the settings; snapping the smoothers
// stops an unfinished glide from carrying over.
void reset_chorus_channel_voices(ChorusVoiceBank& bank) {
    clear_history(bank.ring);
    bank.lfo_phase = 0.0f;
    snap_smoothed_value(bank.depth);
    snap_smoothed_value(bank.mix);
}

}  // namespace fx
