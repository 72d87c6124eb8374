// The kit's font text, "face:微软雅黑,size:12,bold:1,underline:1,italic:1", read into its parts.
#pragma once

#include <string>

namespace SOUI {

struct SFontSpec {
  std::u16string face;  // empty: the default face
  int size = 12;        // pixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;

  static SFontSpec Parse(const std::u16string& font);
};

}  // namespace SOUI
