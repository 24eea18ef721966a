// The kit's single-line text field: a framed box of fixed height running the toolkit's editor,
// with an optional leading icon, prefix and suffix texts, a focus glow, a validation state (a
// check mark inside, or a warning or error message below) and, for secrets, a reveal toggle.
//
//   dravo::TextField f{.id_salt = 7, .text = &token, .hint = "Access token", .secret = true};
//   gui::Response r = dravo::show_text_field(ui, f);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "dravo/components/control_style.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/geometry.hpp"
#include "gui/response.hpp"
#include "gui/ui.hpp"

namespace dravo {

enum class FieldStatusKind : std::uint8_t { None = 0, Valid = 1, Warning = 2, Error = 3 };

struct FieldStatus {
    FieldStatusKind kind = FieldStatusKind::None;
    std::optional<std::string> message;
    bool operator==(const FieldStatus&) const = default;
};

struct TextField {
    std::uint64_t id_salt = 0;
    std::string* text = nullptr;  // edited in place; a field without a buffer edits a scratch copy
    std::string hint{};
    std::optional<std::string> accessibility_label{};
    std::uint8_t icon = kNoIcon;
    std::optional<std::string> prefix{};
    std::optional<std::string> suffix{};
    bool secret = false;
    std::optional<std::pair<std::string, std::string>> reveal_labels{};  // (show, hide)
    bool monospace = false;
    FieldStatus status{};
    std::optional<float> padding{};
    std::optional<float> width{};
    std::optional<float> height{};
    std::optional<float> font_size{};
    ControlSize size = ControlSize::Default;
};

struct FieldMetrics {
    float height = 0.0f;
    float font = 0.0f;
    float radius = 0.0f;
    bool operator==(const FieldMetrics&) const = default;
};
FieldMetrics field_metrics(ControlSize size, bool comfortable);

inline constexpr float kDefaultFieldWidth = 260.0f;
inline constexpr float kMinFieldWidth = 64.0f;

// The field's width for a preferred width `preferred` and a minimum `minimum` in what `ui` has left.
float field_width(const gui::Ui& ui, float preferred, float minimum);
// The same from the available width alone.
float field_width_for(float available, float preferred, float minimum);

// Where the editable text goes inside field rect `r`.
struct FieldInsets {
    float left = 0.0f;     // Li
    float prefix = 0.0f;   // P
    float suffix = 0.0f;   // X
    float reveal = 0.0f;   // V
    float valid = 0.0f;    // C
    float padding = 0.0f;  // p
};
gui::Rect field_text_rect(gui::Rect r, const FieldInsets& insets);

gui::Id field_reveal_id(gui::Id field_id);
bool field_revealed(const gui::Context& ctx, gui::Id field_id);

// Shows the field and returns the editor's response.
gui::Response show_text_field(gui::Ui& ui, const TextField& field);

}  // namespace dravo
