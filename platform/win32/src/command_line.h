// Windows command lines: how the C runtime splits one into arguments and how CreateProcess
// finds the module in one.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace win32 {

// The arguments, as the C runtime splits them: the first runs to the next quote when it opens
// with one (no escapes there), otherwise to the first blank; after it, blanks separate, quotes
// group, 2n backslashes before a quote give n and the quote groups, 2n+1 give n and a quote,
// two quotes inside a group give a quote, and other backslashes stand as they are.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line);

// The module a command line names when no application name is given: a quoted first token as
// it stands; an unquoted one up to each blank in turn, the first candidate that `exists` says
// is there winning, else the first token alone (so "C:\Program Files\a b.exe" tries
// "C:\Program", then "C:\Program Files\a", then the whole line, as Windows does).
std::u16string ModuleOfCommandLine(const std::u16string& line, const std::function<bool(const std::u16string&)>& exists);

}  // namespace win32
