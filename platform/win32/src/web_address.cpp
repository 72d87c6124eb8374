/*
 * Decides whether a UTF-16 text is an absolute http or https address with a host name. The scheme
 * matches in any letter case, and a blank or control character anywhere in the text refuses it.
 */
#include "win32/web_address.h"

namespace win32 {
namespace {

// Only the text is lower-cased, so the prefix must be given in lower case.
bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsWebAddress(const std::u16string& text) {
  size_t hostStart = 0;
  if (StartsWithNoCase(text, u"https://"))
    hostStart = 8;
  else if (StartsWithNoCase(text, u"http://"))
    hostStart = 7;
  else
    return false;
  // Blanks and control characters have no place in an address; an opener could split on them.
  for (char16_t c : text)
    if (c <= u' ' || c == 0x7f) return false;
  size_t hostEnd = text.find_first_of(u"/?#", hostStart);
  std::u16string authority = text.substr(hostStart, hostEnd == std::u16string::npos ? std::u16string::npos : hostEnd - hostStart);
  size_t at = authority.rfind(u'@');
  std::u16string host = at == std::u16string::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host[0] != u':';
}

}  // namespace win32
