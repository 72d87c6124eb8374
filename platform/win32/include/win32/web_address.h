// What may be handed to the desktop's browser: only absolute http and https addresses with a
// host, so that a page or a server cannot make the program open a local file or another scheme.
#pragma once

#include <string>

namespace win32 {

bool IsWebAddress(const std::u16string& text);

}  // namespace win32
