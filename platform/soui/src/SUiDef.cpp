/*
 * Loads the UI definition: from a "uidef" root it builds the default font string and tables of
 * named colours, strings and skins, each section taken inline or from the resource its src
 * attribute names. ParseColor accepts hex and RGB()/RGBA() notation. The getters look names up
 * exactly, with no case folding.
 */
#include "soui/SUiDef.h"

#include "soui/SApplication.h"

namespace SOUI {
namespace {
// Converts UTF-8 attribute and element text to UTF-16.
std::u16string Text(const char* utf8) { return S_CA2W(utf8, CP_UTF8); }

// The element's own entries, or those of the resource its "src" names.
template <class F>
void ForEachEntry(pugi::xml_node element, SApplication& app, F each) {
  if (!element) return;
  pugi::xml_document referenced;
  pugi::xml_node holder = element;
  // When src is set, that document's children replace the element's own, and a failed load skips
  // the section entirely; referenced outlives the loop because holder points into it.
  if (const char* src = element.attribute("src").value(); *src) {
    if (!app.LoadXmlDocument(referenced, Text(src))) return;
    holder = referenced.document_element();
  }
  // Only element children count; text and comment nodes are skipped.
  for (pugi::xml_node entry : holder.children())
    if (entry.type() == pugi::node_element) each(entry);
}
}  // namespace

bool SUiDef::ParseColor(const std::u16string& text, COLORREF& color) {
  // Alpha starts at 255, so six-digit hex and RGB() give opaque colours.
  unsigned value[4] = {0, 0, 0, 255};
  std::u16string trimmed = StrTrim(text);
  if (!trimmed.empty() && trimmed[0] == u'#') {
    if (trimmed.size() != 7 && trimmed.size() != 9) return false;
    // The digit pairs at 1, 3, 5 and 7 land in value[0..3] through i / 2: "#FF8000" gives 255,
    // 128, 0 with alpha 255, and "#00000080" gives alpha 128. Hex digits may be either case.
    for (size_t i = 1; i + 1 < trimmed.size(); i += 2) {
      unsigned byte = 0;
      for (size_t j = i; j < i + 2; ++j) {
        char16_t c = trimmed[j];
        int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
        if (digit < 0) return false;
        byte = byte * 16 + static_cast<unsigned>(digit);
      }
      value[i / 2] = byte;
    }
  } else {
    // RGB(r,g,b) or RGBA(r,g,b,a), each 0 to 255.
    size_t open = trimmed.find(u'(');
    std::u16string kind = StrTrim(trimmed.substr(0, open));
    // The name is folded to upper case so "rgb" and "Rgba" match; text without "(" yields an
    // unknown name and fails.
    for (char16_t& c : kind) c = c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c;
    size_t count = kind == u"RGB" ? 3 : kind == u"RGBA" ? 4 : 0;
    if (!count || open == std::u16string::npos || trimmed.back() != u')') return false;
    std::u16string inner = trimmed.substr(open + 1, trimmed.size() - open - 2);
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
      size_t comma = inner.find(u',', start);
      // Every part but the last must end at a comma and the last must not, so "RGB(1,2)" and
      // "RGB(1,2,3,4)" both fail.
      if ((comma == std::u16string::npos) != (i + 1 == count)) return false;
      std::u16string part = StrTrim(inner.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
      // One to three digits only, which rules out signs and spaces inside a number; "256" still
      // fails on the next check.
      if (part.empty() || part.size() > 3 || part.find_first_not_of(u"0123456789") != std::u16string::npos) return false;
      int number = StrToInt(part);
      if (number > 255) return false;
      value[i] = static_cast<unsigned>(number);
      start = comma + 1;
    }
  }
  color = RGBA(value[0], value[1], value[2], value[3]);
  return true;
}

bool SUiDef::Load(pugi::xml_node root, SApplication& app) {
  // Any other root name loads nothing.
  if (!root || std::string(root.name()) != "uidef") return false;
  if (pugi::xml_node font = root.child("font")) {
    std::u16string face = Text(font.attribute("face").value());
    std::u16string size = Text(font.attribute("size").value());
    // A missing face or size falls back to a fixed face and 12.
    font_ = u"face:" + (face.empty() ? u"微软雅黑" : face) + u",size:" + (size.empty() ? u"12" : size);
  }
  ForEachEntry(root.child("color"), app, [&](pugi::xml_node entry) {
    COLORREF color;
    // Entries with no value or an unparsable one are skipped; a repeated name keeps the last
    // colour.
    if (ParseColor(Text(entry.attribute("value").value()), color)) colors_[Text(entry.name())] = color;
  });
  ForEachEntry(root.child("string"), app,
               [&](pugi::xml_node entry) { strings_[Text(entry.name())] = Text(entry.attribute("value").value()); });
  ForEachEntry(root.child("skin"), app, [&](pugi::xml_node entry) {
    CAutoRefPtr<ISkinObj> skin;
    // The element name is the skin class passed to the application, and unknown classes are
    // skipped. Each skin is stored under the name its own XML gives it, so unnamed skins are
    // dropped.
    skin.Attach(app.CreateSkinByName(Text(entry.name())));
    if (!skin) return;
    skin->InitFromXml(entry);
    if (*skin->GetName()) skins_[skin->GetName()] = skin;
  });
  return true;
}

ISkinObj* SUiDef::GetSkin(const std::u16string& name) const {
  auto found = skins_.find(name);
  // The table keeps a reference, so the pointer stays valid while the skin remains in it.
  return found == skins_.end() ? nullptr : found->second.get();
}

bool SUiDef::GetColor(const std::u16string& name, COLORREF& color) const {
  auto found = colors_.find(name);
  if (found == colors_.end()) return false;
  color = found->second;
  return true;
}

const std::u16string* SUiDef::GetString(const std::u16string& name) const {
  auto found = strings_.find(name);
  // A pointer into the table, valid until the strings change.
  return found == strings_.end() ? nullptr : &found->second;
}

}  // namespace SOUI
