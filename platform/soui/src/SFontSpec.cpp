/*
 * Splits the text on commas into key:value parts. Parts without a colon, unknown keys and sizes of
 * zero or less are skipped, leaving the defaults.
 */
#include "SFontSpec.h"

#include "soui/SString.h"

namespace SOUI {

SFontSpec SFontSpec::Parse(const std::u16string& font) {
  SFontSpec spec;
  size_t start = 0;
  // The <= lets an empty string or a trailing comma go through once as an empty part, and the npos
  // break then ends the loop.
  while (start <= font.size()) {
    size_t comma = font.find(u',', start);
    std::u16string part = font.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
    size_t colon = part.find(u':');
    if (colon != std::u16string::npos) {
      std::u16string key = StrTrim(part.substr(0, colon)), value = StrTrim(part.substr(colon + 1));
      // A flag is on for any value other than empty or "0", so "bold:yes" sets bold.
      bool on = !value.empty() && value != u"0";
      if (key == u"face") spec.face = value;
      else if (key == u"size" && StrToInt(value) > 0) spec.size = StrToInt(value);
      else if (key == u"bold") spec.bold = on;
      else if (key == u"italic") spec.italic = on;
      else if (key == u"underline") spec.underline = on;
      else if (key == u"strike") spec.strike = on;
    }
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
  return spec;
}

}  // namespace SOUI
