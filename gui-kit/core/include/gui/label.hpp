// The toolkit's stock text widgets: a label in the region's body text style (or its override)
// and a heading in the heading style, laid out to the region's available width, painted in the
// style's text colour and described to accessibility as a label. They sense hover only.
//
//   gui::heading(ui, "Output");
//   gui::label(ui, "Peak level before the limiter", gui::TextWrap::Wrap);
#pragma once

#include <string_view>

#include "gui/response.hpp"
#include "gui/text.hpp"
#include "gui/ui.hpp"

namespace gui {

Response label(Ui& ui, std::string_view text, TextWrap wrap = TextWrap::None);
Response heading(Ui& ui, std::string_view text);

}  // namespace gui
