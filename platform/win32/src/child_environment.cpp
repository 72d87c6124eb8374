/*
 * Builds the "NAME=value" list a started program receives. Without a block it copies our own
 * environ; otherwise it copies the caller's block, converting UTF-16 entries to UTF-8.
 */
#include "child_process.h"
#include "text_codec.h"

extern char** environ;

namespace win32 {

std::vector<std::string> ChildEnvironment(LPVOID block, bool unicode) {
  std::vector<std::string> environment;
  if (!block) {
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  } else if (unicode) {
    // A block is a run of NUL-terminated entries ending at an empty one, and each step skips an
    // entry plus its terminator. For example, "A=1\0B=2\0\0" gives two entries.
    for (auto* entry = static_cast<const char16_t*>(block); *entry;) {
      std::u16string text(entry);
      environment.push_back(WideToUtf8(text));
      entry += text.size() + 1;
    }
  } else {
    for (auto* entry = static_cast<const char*>(block); *entry;) {
      environment.emplace_back(entry);
      entry += environment.back().size() + 1;
    }
  }
  return environment;
}

}  // namespace win32
