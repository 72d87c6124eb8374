/*
 * Serves resources from a folder on disk. Init reads the folder's uires.idx into the index; each
 * later lookup turns type and name into a path relative to the folder and reads that file whole.
 * Nothing is found until Init has succeeded.
 */
#include "soui/SResProviderFiles.h"

#include <fstream>
#include <iterator>

#include "soui/SLog.h"

namespace SOUI {
namespace {
// Binary mode returns the bytes unchanged; this fails only when the file can't be opened.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}
}  // namespace

BOOL SResProviderFiles::Init(const std::u16string& folder) {
  folder_ = S_CW2A(folder, CP_UTF8);
  std::string idx;
  if (!ReadFile(folder_ + "/uires.idx", idx) || !index_.Parse(idx)) {
    SLOGFMTE("file resources %s: no valid uires.idx", folder_.c_str());
    return FALSE;
  }
  return TRUE;
}

BOOL SResProviderFiles::HasResource(const std::u16string& type, const std::u16string& name) {
  // Looks only at the index; the file itself is not touched until GetRawBuffer reads it.
  return index_.Find(type, name) ? TRUE : FALSE;
}

BOOL SResProviderFiles::GetRawBuffer(const std::u16string& type, const std::u16string& name, std::string& data) {
  const std::string* path = index_.Find(type, name);
  return path && ReadFile(folder_ + "/" + *path, data) ? TRUE : FALSE;
}

}  // namespace SOUI
