// A small modal dialog: a line of text, a drop-down list with the first entry selected, and two
// buttons.
#pragma once

#include "platform/window_types.h"

#include <string>
#include <vector>

// The index chosen with the first button, or -1 for the second, Esc or the close box.
int RunChoiceDialog(HWND owner, const char16_t* title, const char16_t* text, const std::vector<std::u16string>& items,
                    const char16_t* okText, const char16_t* cancelText);
