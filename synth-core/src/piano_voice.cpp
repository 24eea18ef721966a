#include "synth/piano_voice.hpp"

#include <algorithm>
#include <cmath>

#include "piano_modal_render.hpp"

namespace synth {

namespace {
constexpr double kFallOf60Db = 6.9077554;  // ln(1000)
constexpr float kFadeEnd = 0.001f;         // -60 dB
}  // namespace

PianoVoice::PianoVoice(float sample_rate, const PianoParams& params)
    : modal(sample_rate, params),
      fade_factor(static_cast<float>(std::exp(-kFallOf60Db / (std::max(sample_rate, 8000.0f) * 0.003)))) {}

void start_piano_voice(PianoVoice& voice, std::uint8_t key, float detune_cents, float velocity) {
    if (voice.stopping) {
        detail::silence(voice.modal);
        voice.stopping = false;
        voice.fade_level = 1.0f;
    }
    strike_modal_voice(voice.modal, key, detune_cents, velocity);
}

void stop_piano_voice(PianoVoice& voice) {
    // A voice already fading keeps its level: restarting the fade at 1 would swell it back up.
    if (!voice.modal.active || voice.stopping) return;
    voice.stopping = true;
    voice.fade_level = 1.0f;
}

void render_piano_voice(PianoVoice& voice, std::span<float> left, std::span<float> right, std::size_t n) {
    n = std::min({n, left.size(), right.size()});
    ModalVoice& modal = voice.modal;
    if (!voice.stopping) {
        // Nothing to scale: the blocks add straight into the outputs.
        for (std::size_t offset = 0; offset < n && modal.active;) {
            offset += detail::render_block<true>(modal, left.data() + offset, right.data() + offset, n - offset);
        }
        return;
    }
    float block_left[detail::kBlockFrames];
    float block_right[detail::kBlockFrames];
    for (std::size_t offset = 0; offset < n && modal.active;) {
        const std::size_t frames = detail::render_block<false>(modal, block_left, block_right, n - offset);
        for (std::size_t i = 0; i < frames; ++i) {
            float l = block_left[i];
            float r = block_right[i];
            if (voice.stopping) {
                l *= voice.fade_level;
                r *= voice.fade_level;
                voice.fade_level *= voice.fade_factor;
                if (voice.fade_level < kFadeEnd) {
                    // The block already ran ahead; silencing discards that state too.
                    detail::silence(modal);
                    voice.stopping = false;
                    voice.fade_level = 1.0f;
                    left[offset + i] += l;
                    right[offset + i] += r;
                    return;
                }
            }
            left[offset + i] += l;
            right[offset + i] += r;
        }
        offset += frames;
    }
}

void render_piano_voices(std::span<PianoVoice> voices, std::span<float> left, std::span<float> right, std::size_t n) {
    n = std::min({n, left.size(), right.size()});
    // Block by block across the voices: each voice keeps the block boundaries it has alone, and
    // every frame still adds the voices in list order. Sounding voices that play on (not fading
    // out) go two at a time where they follow each other.
    for (std::size_t offset = 0; offset < n; offset += detail::kBlockFrames) {
        const std::size_t frames = std::min(detail::kBlockFrames, n - offset);
        const auto block_left = left.subspan(offset, frames);
        const auto block_right = right.subspan(offset, frames);
        PianoVoice* waiting = nullptr;
        for (PianoVoice& voice : voices) {
            if (!piano_voice_sounding(voice)) continue;
            if (voice.stopping) {
                if (waiting != nullptr) render_piano_voice(*waiting, block_left, block_right, frames);
                waiting = nullptr;
                render_piano_voice(voice, block_left, block_right, frames);
            } else if (waiting != nullptr) {
                detail::render_block_pair(waiting->modal, voice.modal, block_left.data(), block_right.data(), frames);
                waiting = nullptr;
            } else {
                waiting = &voice;
            }
        }
        if (waiting != nullptr) render_piano_voice(*waiting, block_left, block_right, frames);
    }
}

}  // namespace synth
