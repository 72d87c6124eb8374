// Opens a web address with the user's default browser.
#pragma once

#include <string>

// The shell opens absolute http and https addresses only, so a text of another kind from the
// service opens nothing. An address the shell does not open is written to the trace log (its
// secret query values masked, as the requests' are), with the shell's result and error.
void ShellOpenUrl(const std::u16string& url);
