/*
 * Draws the strip with the status text and bar counter, and reports at most one offer per call: a
 * retry or an action chosen in the instrument area. Embedded, the card is skipped and just the
 * area runs. The caller passes the result to status_offer_action to get the action to perform.
 */
#include "player_kit/chrome/status_strip.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "dravo/components/containers.hpp"
#include "gui/button.hpp"
#include "gui/label.hpp"
#include "player_kit/chrome/text_labels.hpp"

namespace player_kit {
namespace {

constexpr double kBeatsPerBar = 4.0;  // the chart grid is always in 4/4
// The largest 32-bit unsigned value, which bounds counts before they are converted.
constexpr double kMaxBar = 4294967295.0;

// Converting a double that is negative, NaN or too large to an integer is undefined in C++, so
// such values are caught before the cast.
std::uint64_t clamped_count(double value) {
    if (!(value > 0.0)) return 0;  // NaN too
    return static_cast<std::uint64_t>(std::min(value, kMaxBar));
}

}  // namespace

PlayerAction status_offer_action(const StatusStripResult& result) {
    switch (result.offer) {
        case StatusOffer::Retry: return make_action(AppAction::Reconnect);
        case StatusOffer::Action: return result.action;
        case StatusOffer::Nothing: break;
    }
    return {};
}

// A failed device replaces both halves: the first names the device and the second offers a retry
// in place of the status.
std::string status_strip_text(const PlayerView& view) {
    const std::string_view first = dravo::translate(view.catalogue, view.device_failed ? "device" : "guitar");
    const std::string_view second = dravo::translate(view.catalogue, view.device_failed ? "retry" : view.status_key);
    return fmt::format("{}  \u00B7  {}", first, second);
}

// There is no counter without a score or with zero ticks per quarter, which would divide by zero.
std::optional<std::string> bar_counter_text(const PlayerView& view) {
    const player::parts::SharedScore& score = view.score;
    if (!score || score->ticks_per_quarter == 0) return std::nullopt;
    const double position = std::isfinite(view.position_beats) ? view.position_beats : 0.0;
    // Bars count from 1: beat 9.5 gives 9.5 / 4 = 2.375, cut to 2, so bar 3. Negative or
    // non-finite positions show bar 1.
    const std::uint64_t bar = clamped_count(std::min(position / kBeatsPerBar, kMaxBar)) + 1;
    const double beats = static_cast<double>(score->length_ticks) / static_cast<double>(score->ticks_per_quarter);
    // A part bar counts as a whole one: 15360 ticks at 480 per quarter are 32 beats or 8 bars, and
    // one tick more makes 9.
    const std::uint64_t bars = clamped_count(std::ceil(beats / kBeatsPerBar));
    return fmt::format("{:02}  /  {:02}", bar, bars);
}

namespace {

// An unset area counts as no choice, and so does an empty action.
StatusStripResult area_offer(gui::Ui& ui, const PlayerView& view, PartViewState& state, const InstrumentArea& area) {
    const PlayerAction chosen = area ? area(ui, view, state) : PlayerAction{};
    if (chosen.none()) return {};
    return {StatusOffer::Action, chosen};
}

}  // namespace

StatusStripResult show_status_strip(gui::Ui& ui, const PlayerView& view, PartViewState& state,
                                    const InstrumentArea& area) {
    if (view.embedded) return area_offer(ui, view, state, area);
    const std::string text = status_strip_text(view);
    const std::optional<std::string> bars = bar_counter_text(view);
    bool retry = false;
    dravo::show_card_frame(ui, gui::Id::from(kStatusStripId), [&](gui::Ui& strip) {
        strip.set_direction(gui::Direction::LeftToRight);
        show_centred_label(strip, text);
        if (view.device_failed) {
            const gui::Response r = gui::button(strip, gui::Id::from("tessaly-status-retry"),
                                                dravo::translate(view.catalogue, "retry"));
            retry = r.clicked_primary();
        }
        if (bars) {
            // The counter gets a child over the space left in the strip, laid out from the right
            // so that it sits at the far edge.
            gui::Ui right = strip.child(strip.available_rect(), "bar-counter");
            right.set_direction(gui::Direction::RightToLeft);
            show_centred_label(right, *bars);
        }
    });
    // A retry click returns before the instrument area runs, so it takes precedence over an action
    // there.
    if (retry) return {StatusOffer::Retry, {}};
    return area_offer(ui, view, state, area);
}

}  // namespace player_kit
