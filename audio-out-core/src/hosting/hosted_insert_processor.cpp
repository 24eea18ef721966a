/*
 * Runs a plug-in behind an InsertPort on stereo blocks and blends its output into the caller's
 * buffers, ramping the wet level so that bypass fades instead of switching. Each block is copied
 * to scratch memory and handed to the port; only a processed block moves the note gates and the
 * fade on, otherwise the caller's audio stays as it was. Bypass requests come in and failures go
 * out through the shared InsertFlags.
 */
#include "audio_out/hosting/hosted_insert_processor.hpp"

#include <algorithm>
#include <cmath>

#include "support/internal_error.hpp"

namespace audio_out {
namespace {

using player::hosting::kMaxInsertBlock;

class HostedInsertProcessor final : public player::hosting::InsertProcessor {
public:
    // The wet level starts at its resting value, 0 when bypassed and 1 otherwise, so the first
    // block does not fade.
    HostedInsertProcessor(std::unique_ptr<InsertPort> port, std::shared_ptr<InsertFlags> flags, double sample_rate,
                          bool blocking)
        : port_(std::move(port)),
          flags_(std::move(flags)),
          sample_rate_(sample_rate),
          wet_(flags_->bypass.load() != 0 ? 0.0f : 1.0f),
          instrument_(port_->is_instrument()),
          blocking_(blocking) {}

    std::uint32_t latency_samples() override {
        auto latency = port_->latency_samples();
        return latency ? *latency : 0;
    }

    std::optional<std::string_view> process(const player::stream::InsertEventList& events,
                                            const player::PlaybackTransport& transport, std::span<float> left,
                                            std::span<float> right) override {
        const std::size_t n = std::min(left.size(), right.size());
        // The scratch and dry arrays hold two channels of kMaxInsertBlock frames, so a longer
        // block would run past their end.
        if (n < 1 || n > kMaxInsertBlock) return player::hosting::kUnexpectedInsertBlockLength;
        const bool bypassed = flags_->bypass.load(std::memory_order_relaxed) != 0;
        std::span<const InsertNote> notes{};
        if (instrument_) notes = apply_insert_note_events(gates_, events, n, !bypassed);
        // The port is skipped only when the fade-out has reached 0 and no notes are left to
        // deliver. Until then a bypassed plug-in keeps running, so there is wet signal to fade.
        if (bypassed && wet_ <= 0.0f && (notes.empty() || !instrument_)) return std::nullopt;

        const player::PlaybackTransport plugin_transport{
            .position = transport.position.value_or(0.0),
            .tempo = transport.tempo.value_or(kDefaultInsertTempo),
            .playing = transport.playing,
        };
        const std::span<float> wet_left(scratch_.data(), n);
        // The right channel starts at n, not at kMaxInsertBlock, so both channels form one run:
        // with n = 256, left takes 0..255 and right 256..511. The fill and copy below treat them
        // as that one run.
        const std::span<float> wet_right(scratch_.data() + n, n);
        const std::span<float> dry_left(dry_.data(), n);
        const std::span<float> dry_right(dry_.data() + n, n);
        if (instrument_) {
            // An instrument is given silence, not the incoming audio, which is still what its
            // output is blended with in crossfade().
            std::fill(wet_left.begin(), wet_right.end(), 0.0f);
        } else {
            std::copy_n(left.begin(), n, wet_left.begin());
            std::copy_n(right.begin(), n, wet_right.begin());
        }
        std::copy(wet_left.begin(), wet_right.end(), dry_left.begin());

        const std::span<std::uint8_t> zeroed(zeroed_.data(), n);
        std::fill(zeroed.begin(), zeroed.end(), std::uint8_t{0});
        auto outcome =
            port_->process(wet_left, wet_right, dry_left, dry_right, notes, plugin_transport, blocking_, zeroed);
        if (!outcome) {
            flags_->failed.store(1, std::memory_order_relaxed);
            return player::hosting::kInsertProcessingFailed;
        }
        if (*outcome != InsertOutcome::Processed) return std::nullopt;
        commit_note_gates(gates_);
        crossfade(left.first(n), right.first(n), wet_left, wet_right, zeroed, bypassed);
        return std::nullopt;
    }

private:
    // A frame the plug-in could not make (non-finite here, or zeroed for it by the port) stays dry.
    void crossfade(std::span<float> left, std::span<float> right, std::span<const float> wet_left,
                   std::span<const float> wet_right, std::span<const std::uint8_t> zeroed, bool bypassed) {
        // Change per frame that takes the wet level from 0 to 1 in kInsertFadeSeconds; a fade of
        // 0.01 s at 48000 Hz would give 1 / 480.
        const auto step = static_cast<float>(1.0 / (sample_rate_ * kInsertFadeSeconds));
        for (std::size_t i = 0; i < left.size(); ++i) {
            // Moves before the frame is checked, so skipped frames do not delay the fade.
            wet_ = bypassed ? std::max(wet_ - step, 0.0f) : std::min(wet_ + step, 1.0f);
            if (zeroed[i] != 0 || !std::isfinite(wet_left[i]) || !std::isfinite(wet_right[i])) {
                flags_->failed.store(1, std::memory_order_relaxed);
                continue;
            }
            // Linear blend: dry 0.2, wet 0.6 and a level of 0.5 give 0.2 + 0.4 * 0.5 = 0.4.
            left[i] = left[i] + (wet_left[i] - left[i]) * wet_;
            right[i] = right[i] + (wet_right[i] - right[i]) * wet_;
        }
    }

    // These two must stay declared before wet_ and instrument_, whose starting values are read
    // through them.
    std::unique_ptr<InsertPort> port_;
    std::shared_ptr<InsertFlags> flags_;
    NoteGateTable gates_{};
    double sample_rate_;
    std::array<float, 2 * kMaxInsertBlock> scratch_{};
    // The dry copy the plug-in blends with when its own mix is below full, so the live stream and
    // an export mix alike.
    std::array<float, 2 * kMaxInsertBlock> dry_{};
    // The frames the port wrote as 0 for the plug-in's NaN or infinite output.
    std::array<std::uint8_t, kMaxInsertBlock> zeroed_{};
    float wet_;
    bool instrument_;
    bool blocking_;
};

}  // namespace

std::unique_ptr<player::hosting::InsertProcessor> new_hosted_insert_processor(std::unique_ptr<InsertPort> port,
                                                                              std::shared_ptr<InsertFlags> flags,
                                                                              double sample_rate, bool blocking) {
    // The constructor dereferences both pointers, so they are checked before it runs.
    if (!port || !flags) throw support::InternalError("a hosted insert processor needs a port and its flags");
    // Written as a negated comparison so that NaN is rejected along with zero and negative rates.
    if (!(sample_rate > 0.0)) throw support::InternalError("a hosted insert processor needs a positive sample rate");
    return std::make_unique<HostedInsertProcessor>(std::move(port), std::move(flags), sample_rate, blocking);
}

}  // namespace audio_out
