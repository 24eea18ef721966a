// Analog phaser (rack kind 11, stereo): a "Classic" engine of up to 12 first-order all-pass
// sections per channel swept by one sine, and a "Studio" engine that is the effect graph's stereo
// phaser node, cross-faded over 24 ms when the engine control changes (at once before the first
// block). The classic engine always feeds back with a positive sign; the polarity control only
// reaches the studio engine.
#pragma once

#include <array>
#include <memory>

#include "fx/graph/single.hpp"
#include "rack/module.hpp"

namespace rack {

namespace detail {
class CubicPieces;
}

// Beats of the phaser's sync divisions "Free" .. "4 Bars" (index clamped to 0..7; "Free" is 0).
float phaser_division_beats(int index);

class PhaserModule final : public RackModuleProcessor {
public:
    static constexpr std::size_t kMaxStages = 12;

    explicit PhaserModule(float sample_rate);
    ~PhaserModule() override;

    ChannelMode channel_mode() const override { return ChannelMode::Stereo; }
    void apply_controls(const ModuleValues& values, const RackModuleSpec& row) override;
    void process_stereo(std::span<float> left, std::span<float> right) override;
    void reset() override;
    void set_tempo(double bpm) override { fx::set_graph_tempo(studio_.runtime, bpm); }

    int stage_count() const { return stage_count_; }
    float feedback() const { return feedback_; }
    float crossfade() const { return current_; }
    const fx::SingleEffectGraph<fx::kSingleEffectControls>& studio() const { return studio_; }

private:
    struct Section {
        float in = 0.0f;
        float out = 0.0f;
    };

    void reset_studio();

    fx::SingleEffectGraph<fx::kSingleEffectControls> studio_;
    // The sections' coefficient as a function of the sweep position 0.15 + 0.85 depth u.
    std::unique_ptr<const detail::CubicPieces> coefficient_;
    std::array<Section, kMaxStages> stages_left_{}, stages_right_{};
    int stage_count_ = 6;
    float rate_;
    float sweep_top_;  // the sweep position of the band limit
    float speed_ = 0.45f;
    float depth_ = 0.72f;
    float feedback_ = 0.48f;
    float mix_ = 0.5f;
    double phase_ = 0.0;
    float feedback_left_ = 0.0f, feedback_right_ = 0.0f;
    float target_ = 0.0f, current_ = 0.0f;
    float step_;
    bool started_ = false;
};

}  // namespace rack
