// One sounding sample of a SoundFont note: sample playback with 4-point interpolation, volume
// and modulation envelopes, two LFOs, a resonant low-pass and pan. Control values are updated
// once per block; the gain is ramped across the block so envelope steps do not click.
//
// The render path is built for many voices at a 16-frame block: the position is 32.32 fixed
// point, each block is split into runs whose four interpolation points all lie inside the
// sample (so the run needs no edge checks and is interpolated four frames at a time), the filter
// makes four frames at a time in single precision unless its poles need double precision, and
// only the stages a voice uses (LFOs, modulation envelope, filter) are computed. A voice whose
// pitch and cutoff do not move renders the blocks of one call in one pass when they lie inside
// its sample: the block gains first, then interpolation, filter and mix group by group, in the
// same operations (and so to the same bits) as the stage-by-stage path.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include <xmmintrin.h>

#include "synth/sf2_file.hpp"

namespace synth::detail {

// The summed generator values of one voice (instrument + preset + modulators), in SF2 units.
using GeneratorValues = std::array<double, sf2_gen::kCount>;

// Envelope shared by the volume and modulation envelopes. The level runs 0..1; for the volume
// envelope the decay and release run linearly in decibels (1 = 0 dB, 0 = -96 dB) and the attack
// linearly in amplitude, which is how SoundFont envelopes are meant to sound.
struct Envelope {
    enum class Stage : std::uint8_t { Delay, Attack, Hold, Decay, Sustain, Release, Done };
    Stage stage = Stage::Done;
    double stage_time = 0;  // seconds spent in the current stage
    double level = 0;
    double delay = 0, attack = 0, hold = 0, decay = 0, sustain = 0, release = 0;

    void start(double delay_s, double attack_s, double hold_s, double decay_s, double sustain_level,
               double release_s);
    void enter_release(double release_s);
    void advance(double dt);
};

struct Lfo {
    double delay = 0;      // seconds
    double increment = 0;  // phase per second
    double phase = 0;
    double elapsed = 0;
    void start(double delay_s, double frequency_hz);
    double value() const;  // triangle in -1..1, 0 before its delay ends
    void advance(double dt);
};

// The single-precision low-pass four frames at a time: each output of a group is a fixed mix of
// the group's four inputs, the two inputs and the two outputs before it (the columns of the
// voice's filter matrix).
struct SingleFilter {
    // The columns are read from memory at each use: beside the interpolation there are not
    // registers enough for them, and the state below must stay in registers (it is the chain).
    const float* c;
    __m128 x1, x2;     // the last input and the one before it, in every lane
    __m128 y_before;   // the last two outputs in lanes 3 and 2
    SingleFilter(const std::array<float, 32>& columns, double x1_in, double x2_in, double y1_in, double y2_in)
        : c(columns.data()), x1(_mm_set1_ps(static_cast<float>(x1_in))), x2(_mm_set1_ps(static_cast<float>(x2_in))),
          y_before(_mm_setr_ps(0.0f, 0.0f, static_cast<float>(y2_in), static_cast<float>(y1_in))) {}
    // Filters the next four frames.
    [[gnu::always_inline]] __m128 step(__m128 x) {
        auto column = [&](int j) { return _mm_load_ps(c + 4 * j); };
        const __m128 x3 = _mm_shuffle_ps(x, x, 0xFF), x2_now = _mm_shuffle_ps(x, x, 0xAA);
        const __m128 inputs = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(column(0), _mm_shuffle_ps(x, x, 0x00)), _mm_mul_ps(column(1), _mm_shuffle_ps(x, x, 0x55))),
                       _mm_add_ps(_mm_mul_ps(column(2), x2_now), _mm_mul_ps(column(3), x3))),
            _mm_add_ps(_mm_mul_ps(column(4), x1), _mm_mul_ps(column(5), x2)));
        const __m128 y = _mm_add_ps(inputs, _mm_add_ps(_mm_mul_ps(column(6), _mm_shuffle_ps(y_before, y_before, 0xFF)),
                                                       _mm_mul_ps(column(7), _mm_shuffle_ps(y_before, y_before, 0xAA))));
        x1 = x3;
        x2 = x2_now;
        y_before = y;
        return y;
    }
};

class Voice {
public:
    // Returns false when the sample region is empty or the pitch is unusable, so no voice is
    // started.
    bool start(const GeneratorValues& g, const Sf2SampleHeader& sample,
               std::span<const std::int16_t> data, double output_rate, int channel, int key,
               std::uint64_t serial);
    void release();
    void release_fast();  // exclusive class cut-off: a few milliseconds
    void kill() { active_ = false; }

    // Adds `blocks` blocks of block_frames frames (at most 1024 frames in all) into left/right;
    // control values change once per block. Frames after the voice ends stay untouched. A centred
    // voice may be given no right channel (null): what it would add there equals its left.
    void render(float* left, float* right, int block_frames, int blocks, float master);

    bool active() const { return active_; }
    bool released() const { return released_; }
    int channel() const { return channel_; }
    int key() const { return key_; }
    int exclusive_class() const { return exclusive_class_; }
    std::uint64_t serial() const { return serial_; }
    float current_gain() const { return last_gain_; }
    // Adds the same to both channels.
    bool centred() const { return pan_left_ == pan_right_; }

private:
    float fetch(std::int64_t index) const;
    // Interpolates frames into out; returns how many were made before an unlooped sample ran out.
    int interpolate(float* out, int frames);
    // Asks the cache for the points of the blocks after the next `frames` frames.
    void prefetch_ahead(int frames) const;
    // Whether the next `frames` frames all have their four points inside the sample (no loop
    // wrap, no edge).
    bool whole_run_fits(int frames) const;
    // Interpolates `total` frames that fit, filters them (Filtered, single precision) and mixes
    // the first `mixed` blocks with their gain ramps, in one pass; scratch takes nothing kept.
    template <bool Filtered, bool Stereo>
    void render_fused(float* scratch, int total, int block_frames, int mixed, const float* from, const float* steps,
                      float* left, float* right, float master);
    // The gain ramps (start and step a frame) of the blocks, moving the envelopes on; returns
    // how many blocks sound before the voice ends (`produced` frames are there to play).
    template <typename RampStep>
    int block_gains(double dt, int blocks, int produced, int block_frames, RampStep ramp_step, float* from, float* steps);
    template <typename RampStep>
    int steady_block_gains(double dt, int blocks, int produced, int block_frames, RampStep ramp_step, float* from,
                           float* steps);
    // Runs the low-pass over count frames in place, in single precision where that is exact
    // enough, else in double precision.
    void filter(float* buffer, int count);
    void filter_single(float* buffer, int count);
    // The frames from n to count one at a time, and the filter's state kept for the next block.
    void finish_single(const SingleFilter& f, float* buffer, int n, int count);
    void filter_double(float* buffer, int count);
    // Adds count frames into left/right (left only when right is null) with the block's gain
    // ramp (from `from`, by gain_step a frame) and the pan.
    void mix(const float* buffer, int count, float* left, float* right, float from, float gain_step,
             float master) const;
    // The block's pitch and cutoff from the LFOs and modulation envelope; false when the voice
    // had to end.
    bool update_controls();
    // The gain the block ramps to (envelope, attenuation, onset fade).
    float block_gain(int frames);
    // Moves envelopes and LFOs on by one block; false when the voice has ended.
    bool advance_block(double dt, float gain, bool sample_ended);
    void update_pitch(double cents);
    void update_filter(double cutoff_cents);
    double envelope_amplitude();

    // Hot state first: what every block of every voice reads.
    bool active_ = false;
    bool released_ = false;
    bool filter_on_ = false;
    bool first_block_ = true;
    bool mod_lfo_used_ = false;
    bool vib_lfo_used_ = false;
    bool mod_env_used_ = false;
    bool filter_single_ = false;
    std::uint8_t loop_mode_ = 0;  // 0 none, 1 continuous, 3 until release
    const std::int16_t* data_ = nullptr;
    std::uint64_t position_ = 0;  // 32.32 fixed point, from the region's first point
    std::uint64_t step_ = 0;      // 32.32 fixed point per output frame
    std::int64_t end_ = 0, loop_start_ = 0, loop_end_ = 0;
    // The low-pass: its coefficients and its last two inputs and outputs.
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
    // The same in single precision where that is exact enough (filter_single_): the coefficients
    // and the matrix that makes four outputs at once (eight columns of four: the group's inputs,
    // the two inputs and the two outputs before it).
    alignas(16) std::array<float, 32> filter_block_{};
    float filter_b0_ = 1, filter_b1_ = 0, filter_b2_ = 0, filter_a1_ = 0, filter_a2_ = 0;
    double attenuation_gain_ = 1;  // initial attenuation and resonance as a factor, 16-bit scaled
    double env_level_ = -1;        // volume envelope level the amplitude was computed for
    double env_amplitude_ = 0;
    float pan_left_ = 0, pan_right_ = 0;
    float last_gain_ = 0;
    int onset_left_ = 0;  // frames of the onset fade still to come
    double output_rate_ = 48000;
    double block_seconds_ = 0;    // the block the envelope multipliers were made for
    double decay_multiplier_ = 1;  // amplitude factor per block in the decay stage
    double release_multiplier_ = 1;

    Envelope volume_env_;
    Envelope mod_env_;
    Lfo mod_lfo_;
    Lfo vib_lfo_;

    int channel_ = 0;
    int key_ = 0;
    int exclusive_class_ = 0;
    std::uint64_t serial_ = 0;
    double base_ratio_ = 1;
    double mod_env_release_ = 0;
    double volume_release_ = 0;
    double mod_lfo_to_pitch_ = 0, vib_lfo_to_pitch_ = 0, mod_env_to_pitch_ = 0;
    double filter_fc_ = 13500, filter_q_db_ = 0, mod_lfo_to_fc_ = 0, mod_env_to_fc_ = 0;
    double mod_lfo_to_volume_ = 0;
    double filter_cents_ = -1e9;    // cutoff (cents) the coefficients were made for
    double filter_q_linear_ = 0.7071;
    double ratio_cents_ = 0;        // pitch modulation the step was made for
};

}  // namespace synth::detail
