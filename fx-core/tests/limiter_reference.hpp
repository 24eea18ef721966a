// A plain per-frame true-peak limiter for the tests: the exact estimate on every frame (no fast
// bound, no settled-gain skip, no block shortcuts), the estimate's parts mapped to the blocks
// they play under, and the block gains computed as the limiter's own rules state them. The
// production limiter must match it bit for bit, or hold a block gain lower by at most 0.01 dB.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "fx/loudness/limiter.hpp"
#include "fx/loudness/reconstruction.hpp"

namespace limiter_reference {

// Audio waits 384 frames, three blocks of 128, in a ring while the gains of its blocks are
// decided. Each frame's peak lowers the target gains of the blocks it concerns, release() turns a
// finished block's targets into applied gains, and the delayed audio then glides from its own
// block's gain to the next one's. Settings are fixed at construction.
class Limiter {
public:
    Limiter(float rate, const fx::LimiterSettings& settings) : s_(fx::sanitize_limiter_settings(settings)) {
        block_ms_ = 128.0f * 1000.0f / rate;
        envelope_coeff_ = 1.0f - std::exp(-block_ms_ / 120.0f);
        trim_coeff_ = 1.0f - std::exp(-1.0f / (0.006f * rate));
        trim_ = std::pow(10.0f, s_.input_trim_db / 20.0f);
        // The ceiling sits a little below the one asked for, to leave room for peaks between the
        // points of the 8x estimate; -1 dB gives 0.891 * 0.981 = 0.874.
        ceiling_ = std::pow(10.0f, s_.ceiling_db / 20.0f) * 0.98078525f;
        fx::init_reconstruction_state(detector_);
        for (auto& slot : slots_) slot = {1.0f, 1.0f, 1.0f, 1.0f};
    }

    // The applied gains of every block so far, left and right.
    const std::vector<std::array<float, 2>>& applied_history() const { return history_; }

    std::pair<float, float> process(float left, float right) {
        const std::uint64_t b = n_ % 128, k = n_ / 128;
        // Eight slots are reused in turn. Adding 8 names the same slot, so k + 7 is block k - 1
        // and k + 5 is block k - 3 without the unsigned index going below zero.
        auto slot = [&](std::uint64_t block) -> std::array<float, 4>& { return slots_[block % 8]; };
        // A frame can lower gains up to the next block, so that block's slot must be back at 1
        // before the first frame of this one.
        if (b == 0) slot(k + 1) = {1.0f, 1.0f, 1.0f, 1.0f};
        const float f = static_cast<float>(b) / 128.0f;
        // The position in the block is blended between a straight ramp and a smooth S-curve. At f
        // = 0.25 the curve gives about 0.104, so a contour of 0.65 gives about 0.155 and a contour
        // of 0 keeps 0.25.
        const float c = ((((6.0f * f - 15.0f) * f + 10.0f) * f * f * f) - f) * s_.gain_contour + f;
        const auto t = fx::scale_limiter_input({left, right}, trim_);
        const std::array<float, 4> frame{t[0], t[1], t[0] * c, t[1] * c};
        // A ceiling of 0 defeats every skip: the exact estimate runs on each frame.
        const auto e = fx::reconstruct_true_peak(detector_, frame, 128 - b, 0.0f, 1.0f);
        const float gl = e.left_peak > ceiling_ ? ceiling_ / e.left_peak : 1.0f;
        const float gr = e.right_peak > ceiling_ ? ceiling_ / e.right_peak : 1.0f;
        if (gl < 1.0f || gr < 1.0f) {
            const bool concerns[3] = {e.concerns_previous, e.concerns_current, e.concerns_next};
            for (std::uint64_t i = 0; i < 3; ++i) {
                if (!concerns[i]) continue;
                auto& s = slot(k + 7 + i);
                // Taking the minimum lets the loudest peak of a block win, whatever the order of
                // frames.
                s[0] = std::min(s[0], gl);
                s[1] = std::min(s[1], gr);
            }
        }
        // The last frame of block k can still lower block k - 1, so that block is settled only
        // now, just before block k + 1 needs it as the gain to glide towards. The first block has
        // no predecessor.
        if (b == 127 && n_ > 127) release(slot(k + 7));
        const std::size_t at = n_ % 384;
        // The old frame is read before its place is overwritten, which makes the delay exactly
        // 384.
        const auto old = ring_[at];
        ring_[at] = frame;
        std::pair<float, float> out{0.0f, 0.0f};
        if (n_ >= 384) {
            const auto& a = slot(k + 5);
            const auto& next = slot(k + 6);
            // The frame was stored with its weighted copy, so a + c * (next - a) is applied
            // without working out the contour again.
            out.first = a[2] == next[2] ? old[0] * a[2] : old[0] * a[2] + old[2] * (next[2] - a[2]);
            out.second = a[3] == next[3] ? old[1] * a[3] : old[1] * a[3] + old[3] * (next[3] - a[3]);
        }
        ++n_;
        return out;
    }

private:
    void release(std::array<float, 4>& slot) {
        const float m = std::min(slot[0], slot[1]);
        // Each channel moves towards the smaller gain: targets 0.5 and 1.0 with a link of 0.35
        // become 0.5 and 0.825.
        std::array<float, 2> target{slot[0] + (m - slot[0]) * s_.transient_link,
                                    slot[1] + (m - slot[1]) * s_.transient_link};
        const auto current = applied_;
        const auto hold_blocks = static_cast<std::uint64_t>(std::ceil(s_.hold_ms / block_ms_));
        for (int ch = 0; ch < 2; ++ch) {
            envelope_[ch] += (1.0f - target[ch] - envelope_[ch]) * envelope_coeff_;
            // A lower target applies at once and restarts the hold; a rise has to wait until the
            // hold has run out.
            if (current[ch] > target[ch]) {
                hold_[ch] = hold_blocks;
            } else if (hold_[ch] > 0) {
                --hold_[ch];
                target[ch] = current[ch];
            } else if (target[ch] - current[ch] >= 1e-6f) {
                // Lasting reduction slows the release, up to five times when both factors are 1.
                const float time = s_.release_ms * (1.0f + 4.0f * s_.program_release * envelope_[ch]);
                target[ch] = current[ch] + (target[ch] - current[ch]) * (1.0f - std::exp(-block_ms_ / time));
            }
        }
        // Only when both channels are reduced is the faster one held back: rises of 0.10 and 0.04
        // with a link of 0.5 become 0.07 and 0.04.
        if (current[0] < 1.0f && current[1] < 1.0f) {
            const float q = std::max(target[0] - current[0], 0.0f), r = std::max(target[1] - current[1], 0.0f);
            const float common = std::min(q, r);
            target[0] -= (q - common) * s_.release_link;
            target[1] -= (r - common) * s_.release_link;
        }
        slot[2] = target[0];
        slot[3] = target[1];
        applied_ = target;
        history_.push_back(target);
    }

    fx::LimiterSettings s_;
    fx::ReconstructionState detector_;
    // Per block: target left, target right, applied left, applied right.
    std::array<std::array<float, 4>, 8> slots_{};
    std::array<std::array<float, 4>, 384> ring_{};
    std::array<float, 2> applied_{1.0f, 1.0f};
    std::array<std::uint64_t, 2> hold_{};
    std::array<float, 2> envelope_{};
    std::vector<std::array<float, 2>> history_;
    std::uint64_t n_ = 0;
    float block_ms_ = 0.0f, envelope_coeff_ = 0.0f, trim_coeff_ = 0.0f, trim_ = 1.0f, ceiling_ = 1.0f;
};

}  // namespace limiter_reference
