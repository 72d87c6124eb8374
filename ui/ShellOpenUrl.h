// Opens a web address with the user's default browser.
#pragma once

#include <string>

// The outcome is not looked at. The shell opens absolute http and https addresses only, so a
// text of another kind from the service opens nothing.
void ShellOpenUrl(const std::u16string& url);
