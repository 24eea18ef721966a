#include "player_kit/native/insert_panel.hpp"

#include <array>
#include <utility>

#include "support/internal_error.hpp"
#include "support/unicode_text.hpp"

namespace player_kit {
namespace {

using audio_out::InsertStatus;

constexpr std::size_t kShownInsertChars = 64;

class AudioOutSlot final : public InsertPanelSlot {
public:
    explicit AudioOutSlot(audio_out::InsertSlot slot) : slot_(std::move(slot)) {}
    ~AudioOutSlot() override { audio_out::close_insert_editors(slot_); }

    InsertStatus prepare(audio_out::InsertOutput& output) override {
        return audio_out::prepare_insert_processing(slot_, output);
    }
    InsertStatus poll(audio_out::InsertOutput* output, float display_scale) override {
        return audio_out::poll_insert_slot(slot_, output, display_scale);
    }
    bool take_failure() override { return slot_.live && audio_out::take_insert_failure(slot_); }
    InsertStatus apply_state(player::session::PartRole role, const std::optional<player::session::InsertState>& state,
                             audio_out::InsertOutput* output) override {
        return audio_out::apply_insert_state(slot_, role, state, output);
    }
    InsertView summary() const override {
        InsertView v;
        if (slot_.live) {
            if (slot_.live->instance) v.name = shown_insert_text(slot_.live->instance->descriptor().name);
            if (slot_.live->active_preset_name) v.display = shown_insert_text(*slot_.live->active_preset_name);
            v.bypassed = slot_.live->flags && slot_.live->flags->bypass.load() != 0;
        }
        if (slot_.saved_state) v.problem = shown_insert_text(slot_.saved_state->name);
        v.busy = slot_.load.has_value();
        return v;
    }
    audio_out::InsertSlot* insert_slot() override { return &slot_; }

private:
    audio_out::InsertSlot slot_;
};

void store_notice(InsertPanel& panel, InsertStatus status, bool ok_clears) {
    if (status == InsertStatus::Ok && !ok_clears) return;
    panel.notice = insert_notice_key(status);
}

}  // namespace

std::optional<std::string_view> insert_notice_key(InsertStatus status) {
    static constexpr std::array<std::string_view, 5> kKeys = {"vstMissing", "vstIncompatible", "vstError", "vstWindow",
                                                              "device"};
    const auto code = static_cast<std::size_t>(status);
    if (code < kKeys.size()) return kKeys[code];
    return std::nullopt;
}

std::unique_ptr<InsertPanelSlot> wrap_insert_slot(audio_out::InsertSlot slot) {
    return std::make_unique<AudioOutSlot>(std::move(slot));
}

InsertPanel new_insert_panel(std::string display_name, std::shared_ptr<audio_out::InsertHost> host,
                             std::shared_ptr<support::RepaintSlot> repaint) {
    if (!host) throw support::InternalError("the insert panel's slot needs an insert host");
    audio_out::InsertSlot slot = audio_out::new_insert_slot(std::move(host), display_name, std::move(repaint));
    return new_insert_panel(std::move(display_name), wrap_insert_slot(std::move(slot)));
}

InsertPanel new_insert_panel(std::string display_name, std::unique_ptr<InsertPanelSlot> slot) {
    InsertPanel panel;
    panel.slot = std::move(slot);
    panel.display_name = std::move(display_name);
    return panel;
}

InsertView service_insert_panel(InsertPanel& panel, audio_out::InsertOutput* output, float display_scale) {
    InsertPanelSlot& slot = *panel.slot;
    if (output && !panel.prepared_for_stream && output->stream_rate()) {
        panel.prepared_for_stream = true;
        store_notice(panel, slot.prepare(*output), true);
    }
    store_notice(panel, slot.poll(output, display_scale), false);
    InsertView view = slot.summary();
    // One exchange of the shared flag: a failure reported between two frames shows once.
    if (view.name && slot.take_failure()) panel.notice = "vstError";
    if (panel.notice) view.notice_key = std::string(*panel.notice);
    return view;
}

void apply_insert_panel_state(InsertPanel& panel, player::session::PartRole role,
                              const std::optional<player::session::InsertState>& state,
                              audio_out::InsertOutput* output) {
    store_notice(panel, panel.slot->apply_state(role, state, output), true);
}

void restart_insert_stream(InsertPanel& panel) { panel.prepared_for_stream = false; }

std::string shown_insert_text(std::string_view text) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (chars == kShownInsertChars) {
            out += "\u2026";
            break;
        }
        const support::Utf8Char c = support::decode_utf8_at(text, at);
        if (c.valid)
            out.append(text.substr(at, c.length));
        else
            out += "\uFFFD";
        at += c.length;
        ++chars;
    }
    return out;
}

}  // namespace player_kit
