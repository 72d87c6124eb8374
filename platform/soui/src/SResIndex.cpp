/*
 * Maps a resource's type and name to a file path, read from an index XML in which each "file"
 * element under the root gives type, name and path. Lookups fold ASCII case, so "Image"/"LOGO"
 * finds an entry written as "image"/"logo".
 */
#include "soui/SResIndex.h"

#include <pugixml.hpp>

#include "soui/SString.h"

namespace SOUI {

// Joined with a newline so that type "a" with name "bc" and type "ab" with name "c" give different
// keys.
std::u16string SResIndex::Key(const std::u16string& type, const std::u16string& name) {
  return StrLowerAscii(type) + u'\n' + StrLowerAscii(name);
}

bool SResIndex::Parse(const std::string& xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return false;
  pugi::xml_node root = doc.document_element();
  if (!root) return false;
  // Cleared only after the XML loaded, so a failed parse keeps the earlier entries. Elements
  // missing any attribute are skipped, and on a duplicate key emplace keeps the first path.
  paths_.clear();
  for (pugi::xml_node file : root.children("file")) {
    std::u16string type = S_CA2W(file.attribute("type").value(), CP_UTF8);
    std::u16string name = S_CA2W(file.attribute("name").value(), CP_UTF8);
    std::string path = file.attribute("path").value();
    if (type.empty() || name.empty() || path.empty()) continue;
    paths_.emplace(Key(type, name), path);
  }
  return true;
}

const std::string* SResIndex::Find(const std::u16string& type, const std::u16string& name) const {
  auto found = paths_.find(Key(type, name));
  // A pointer into the map, valid until the next Parse.
  return found == paths_.end() ? nullptr : &found->second;
}

}  // namespace SOUI
