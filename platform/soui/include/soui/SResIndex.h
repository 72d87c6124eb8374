// The skin's index "uires.idx": our own XML, one element per resource,
//   <uires><file type="LAYOUT" name="XML_MAINWND" path="layout/main.xml"/>...</uires>
// Types and names match without regard to letter case.
#pragma once

#include <map>
#include <string>

namespace SOUI {

class SResIndex {
 public:
  // False when the text is no XML index.
  bool Parse(const std::string& xml);
  // The resource's path inside the skin, or null.
  const std::string* Find(const std::u16string& type, const std::u16string& name) const;
  size_t size() const { return paths_.size(); }

 private:
  static std::u16string Key(const std::u16string& type, const std::u16string& name);
  std::map<std::u16string, std::string> paths_;
};

}  // namespace SOUI
