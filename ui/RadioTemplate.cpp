/*
 * Builds a radio's markup by copying the template one character at a time, putting the id in
 * decimal for each "%d" and the escaped text for each "%s".
 */
#include "RadioTemplate.h"

#include "soui/SString.h"

namespace {

std::u16string XmlEscaped(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::u16string FormatRadioTemplate(const char16_t* radioTemplate, int id, const std::u16string& text) {
  std::u16string out;
  std::u16string number = SOUI::S_CA2W(std::to_string(id), CP_UTF8);
  std::u16string escaped = XmlEscaped(text);
  for (const char16_t* p = radioTemplate; *p; ++p) {
    // A "%" followed by any other character is copied as it is; reading p[1] stays in range
    // because the terminator follows.
    if (p[0] == u'%' && (p[1] == u'd' || p[1] == u's')) {
      out += p[1] == u'd' ? number : escaped;
      // Steps over the field's letter so the loop's increment moves past both characters.
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}
