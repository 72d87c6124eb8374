#include "soui/SUiDef.h"

#include "soui/SApplication.h"

namespace SOUI {
namespace {
std::u16string Text(const char* utf8) { return S_CA2W(utf8, CP_UTF8); }

// The element's own entries, or those of the resource its "src" names.
template <class F>
void ForEachEntry(pugi::xml_node element, SApplication& app, F each) {
  if (!element) return;
  pugi::xml_document referenced;
  pugi::xml_node holder = element;
  if (const char* src = element.attribute("src").value(); *src) {
    if (!app.LoadXmlDocument(referenced, Text(src))) return;
    holder = referenced.document_element();
  }
  for (pugi::xml_node entry : holder.children())
    if (entry.type() == pugi::node_element) each(entry);
}
}  // namespace

bool SUiDef::ParseColor(const std::u16string& text, COLORREF& color) {
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != u'#') return false;
  unsigned value[4] = {0, 0, 0, 255};
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    unsigned byte = 0;
    for (size_t j = i + 1; j < i + 3; ++j) {
      char16_t c = text[j];
      int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (digit < 0) return false;
      byte = byte * 16 + static_cast<unsigned>(digit);
    }
    value[i / 2] = byte;
  }
  color = RGBA(value[0], value[1], value[2], value[3]);
  return true;
}

bool SUiDef::Load(pugi::xml_node root, SApplication& app) {
  if (!root || std::string(root.name()) != "uidef") return false;
  if (pugi::xml_node font = root.child("font")) {
    std::u16string face = Text(font.attribute("face").value());
    std::u16string size = Text(font.attribute("size").value());
    font_ = u"face:" + (face.empty() ? u"微软雅黑" : face) + u",size:" + (size.empty() ? u"12" : size);
  }
  ForEachEntry(root.child("color"), app, [&](pugi::xml_node entry) {
    COLORREF color;
    if (ParseColor(Text(entry.attribute("value").value()), color)) colors_[Text(entry.name())] = color;
  });
  ForEachEntry(root.child("string"), app,
               [&](pugi::xml_node entry) { strings_[Text(entry.name())] = Text(entry.attribute("value").value()); });
  ForEachEntry(root.child("skin"), app, [&](pugi::xml_node entry) {
    CAutoRefPtr<ISkinObj> skin;
    skin.Attach(app.CreateSkinByName(Text(entry.name())));
    if (!skin) return;
    skin->InitFromXml(entry);
    if (*skin->GetName()) skins_[skin->GetName()] = skin;
  });
  return true;
}

ISkinObj* SUiDef::GetSkin(const std::u16string& name) const {
  auto found = skins_.find(name);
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
  return found == strings_.end() ? nullptr : &found->second;
}

}  // namespace SOUI
