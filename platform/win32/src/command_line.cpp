/*
 * Splits a command line into arguments by the C runtime's rules, and finds the module
 * CreateProcess would run. Both functions walk the UTF-16 text by index. SplitCommandLine reads
 * the first argument by its own rule. It then loops over the rest, tracking whether it is inside
 * quotes and counting runs of backslashes.
 */
#include "command_line.h"

namespace win32 {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
  std::vector<std::u16string> arguments;
  size_t at = 0;
  // The program's name: no escapes, a quote only opens or closes it.
  std::u16string first;
  // An unclosed quote runs to the end of the line, so "\"a b" gives "a b". A line that starts with
  // a blank, or an empty line, gives an empty first argument.
  if (at < line.size() && line[at] == u'"') {
    size_t close = line.find(u'"', at + 1);
    first = line.substr(at + 1, close == std::u16string::npos ? std::u16string::npos : close - at - 1);
    at = close == std::u16string::npos ? line.size() : close + 1;
  } else {
    while (at < line.size() && !IsBlank(line[at])) first += line[at++];
  }
  arguments.push_back(first);

  for (;;) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    // Trailing blanks add no empty argument.
    if (at >= line.size()) break;
    std::u16string argument;
    bool quoted = false;
    while (at < line.size() && (quoted || !IsBlank(line[at]))) {
      // Three backslashes before a quote give one backslash and a literal quote. Four give two
      // backslashes, and the quote is left for the next pass, where it toggles grouping.
      if (line[at] == u'\\') {
        size_t backslashes = 0;
        while (at < line.size() && line[at] == u'\\') ++backslashes, ++at;
        if (at < line.size() && line[at] == u'"') {
          argument.append(backslashes / 2, u'\\');
          if (backslashes % 2) {
            argument += u'"';
            ++at;
          }
        } else {
          argument.append(backslashes, u'\\');
        }
        continue;
      }
      if (line[at] == u'"') {
        // Inside a group, two quotes give one literal quote and the group stays open, so "a""b" in
        // quotes reads as a"b.
        if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
          argument += u'"';
          at += 2;
          continue;
        }
        quoted = !quoted;
        ++at;
        continue;
      }
      argument += line[at++];
    }
    arguments.push_back(argument);
  }
  return arguments;
}

std::u16string ModuleOfCommandLine(const std::u16string& line,
                                   const std::function<bool(const std::u16string&)>& exists) {
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  // Leading blanks are skipped. A quoted first token is returned without its quotes, running to
  // the line's end if unclosed, whether or not it exists.
  if (start < line.size() && line[start] == u'"') {
    size_t close = line.find(u'"', start + 1);
    return line.substr(start + 1, close == std::u16string::npos ? std::u16string::npos : close - start - 1);
  }
  std::u16string rest = line.substr(start);
  size_t firstBlank = rest.find_first_of(u" \t");
  // Each candidate is everything before the next blank, so tokens that hold blanks are tried in
  // growing lengths.
  for (size_t blank = firstBlank; blank != std::u16string::npos; blank = rest.find_first_of(u" \t", blank + 1)) {
    std::u16string candidate = rest.substr(0, blank);
    if (exists(candidate)) return candidate;
  }
  // The whole rest is tried last, and only when it held a blank. Without one, firstBlank is npos
  // and the next line returns the whole rest anyway.
  if (firstBlank != std::u16string::npos && exists(rest)) return rest;
  // When no candidate exists, this is the first token alone, so "a b c" gives "a".
  return rest.substr(0, firstBlank);
}

}  // namespace win32
