// What the program hands to the desktop's browser: only absolute http and https addresses with
// a host, so that a page or a server cannot make it open a local file or another scheme.
#pragma once

#include <string>

bool IsWebAddress(const std::u16string& text);
