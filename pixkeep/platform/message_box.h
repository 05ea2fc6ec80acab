// A modal message box: a text, a caption and one OK button. It returns when
// the button is clicked, Return, Enter, space or Escape is pressed, or the
// window manager closes the box.
#pragma once

#include <string>

#include "pixkeep/platform/screen.h"

namespace pixkeep::platform {

// The text may hold several lines separated by '\n'. The box's window is
// named by the caption and its button window is named "OK", which is how
// other programs (and the tests) find them.
void show_message_box(Screen& screen, const std::string& text, const std::string& caption);

}  // namespace pixkeep::platform
