// The skin's UI definition ("uidef:xml_init"): the default font, named colours, named strings
// and named skins, kept for the windows and the renderer.
//   <uidef><font face="微软雅黑" size="12"/>
//          <color src="values:color"/>  <string src="values:string"/>  <skin src="values:skin"/></uidef>
// Each of color, string and skin holds its entries inline or names a resource that holds them:
//   <color><white value="#ffffff"/></color>, <string><title value="..."/></string>,
//   <skin><imglist name="2133" src="IMG:2133" states="3"/></skin>.
#pragma once

#include <map>
#include <string>

#include <pugixml.hpp>

#include "ISkinObj.h"

namespace SOUI {

class SApplication;

class SUiDef {
 public:
  // False when the node is no "uidef" element.
  bool Load(pugi::xml_node root, SApplication& app);

  const std::u16string& GetDefaultFont() const { return font_; }
  ISkinObj* GetSkin(const std::u16string& name) const;
  bool GetColor(const std::u16string& name, COLORREF& color) const;
  const std::u16string* GetString(const std::u16string& name) const;

  // "#rrggbb" or "#rrggbbaa"; false for anything else.
  static bool ParseColor(const std::u16string& text, COLORREF& color);
  // How light the colour looks, 0 to 255 (what goes over it picks light or dark from this).
  static int Lightness(COLORREF color) {
    return ((color & 0xFF) * 3 + ((color >> 8) & 0xFF) * 6 + ((color >> 16) & 0xFF)) / 10;
  }

 private:
  std::u16string font_ = u"face:微软雅黑,size:12";
  std::map<std::u16string, CAutoRefPtr<ISkinObj>> skins_;
  std::map<std::u16string, COLORREF> colors_;
  std::map<std::u16string, std::u16string> strings_;
};

}  // namespace SOUI
