// The clipboard the edits cut, copy and paste through. On a display it is the X server's
// CLIPBOARD selection: copying makes the kit its owner and the kit hands the text to whoever
// asks until another program takes it; pasting asks the owner. Headless, it is the process's own.
#pragma once

#include <string>

namespace SOUI::clipboard {

void SetText(const std::u16string& text);
// False when the clipboard holds no text (or its owner did not answer in time).
bool GetText(std::u16string& text);

}  // namespace SOUI::clipboard
