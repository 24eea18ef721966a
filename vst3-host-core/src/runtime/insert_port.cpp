/*
 * Runs a HostedInsert behind the audio_out::InsertPort interface, one audio block per process()
 * call. Each call converts the player's transport into the fixed form the plug-in side takes,
 * packs it with the notes into a block context and picks the blocking or nonblocking path. Errors
 * come back as message text.
 */
#include "vst3_host/runtime/insert_port.hpp"

#include <cmath>
#include <limits>

#include "vst3_host/model/plugin_descriptor.hpp"

namespace vst3_host {

namespace {

// Converts without undefined behaviour, which a plain cast has for NaN and for values outside the
// 64-bit range. NaN must be tested first, because it fails both comparisons.
std::int64_t saturated_samples(double samples) {
    if (std::isnan(samples)) return 0;
    // 2^63 itself does not fit: everything from there up is the largest position.
    constexpr double kTop = 9223372036854775808.0;
    if (samples >= kTop) return std::numeric_limits<std::int64_t>::max();
    // Strictly less, unlike the test above, because -2^63 itself does fit.
    if (samples < -kTop) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(samples);
}

class HostedInsertPort final : public audio_out::InsertPort {
public:
    // `instrument_` reads the member `insert_`, since the parameter has already been moved from.
    // This relies on `insert_` being declared first.
    explicit HostedInsertPort(HostedInsert insert)
        : insert_(std::move(insert)), instrument_(is_instrument_class(insert_.descriptor())) {}

    std::expected<audio_out::InsertOutcome, std::string> process(
        std::span<float> left, std::span<float> right, std::span<float> dry_left,
        std::span<float> dry_right, std::span<const audio_out::InsertNote> notes,
        const player::PlaybackTransport& transport, bool blocking,
        std::span<std::uint8_t> zeroed) override {
        const BlockContext context{.notes = notes,
                                   .transport = fixed_transport(transport, insert_.sample_rate()),
                                   .zeroed_frames = zeroed};
        // The dry spans are handed over on the nonblocking path only; the blocking one has no use
        // for them.
        auto outcome =
            blocking ? process_insert_blocking(insert_, left, right, context)
                     : process_insert_nonblocking(insert_, left, right, dry_left, dry_right,
                                                  context);
        if (!outcome) return std::unexpected(std::move(outcome.error().message));
        return *outcome;
    }

    std::expected<std::uint32_t, std::string> latency_samples() override {
        auto latency = insert_latency_samples(insert_);
        if (!latency) return std::unexpected(std::move(latency.error().message));
        return *latency;
    }

    bool is_instrument() const override { return instrument_; }

private:
    HostedInsert insert_;
    bool instrument_;
};

}  // namespace

// Quarter notes become samples through the tempo: position 8 at 120 per minute and 48000 Hz gives
// 60 * 8 * 48000 / 120 = 192000. A NaN position ends as 0 in both position fields.
FixedTransport fixed_transport(const player::PlaybackTransport& transport, double sample_rate) {
    const double quarters = transport.position.value_or(0.0);
    const double tempo = transport.tempo.value_or(kDefaultTransportTempo);
    return FixedTransport{
        .sample_rate = sample_rate,
        .tempo = tempo,
        .sample_position = saturated_samples(std::round(60.0 * quarters * sample_rate / tempo)),
        .musical_position = std::isfinite(quarters) ? quarters : 0.0,
        .numerator = 4,
        .denominator = 4,
        .playing = transport.playing,
    };
}

std::unique_ptr<audio_out::InsertPort> new_insert_port(HostedInsert insert) {
    return std::make_unique<HostedInsertPort>(std::move(insert));
}

}  // namespace vst3_host
