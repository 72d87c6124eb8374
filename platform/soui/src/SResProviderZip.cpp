/*
 * Serves resources from a zip archive. Init opens the archive and parses its uires.idx entry into
 * the index, and each query maps type and name through the index to an entry path inside the
 * archive. Archives given a password are refused before anything is opened.
 */
#include "soui/SResProviderZip.h"

#include "soui/SLog.h"

namespace SOUI {

BOOL SResProviderZip::Init(const ZIPRES_PARAM& param) {
  std::string path = S_CW2A(param.fileName, CP_UTF8);
  if (!param.password.empty()) {
    SLOGFMTE("zip resources %s: encrypted archives are not supported", path.c_str());
    return FALSE;
  }
  if (!archive_.Open(path)) {
    SLOGFMTE("zip resources %s: no readable zip archive", path.c_str());
    return FALSE;
  }
  std::string idx;
  if (!archive_.ReadEntry("uires.idx", idx) || !index_.Parse(idx)) {
    SLOGFMTE("zip resources %s: no valid uires.idx", path.c_str());
    return FALSE;
  }
  return TRUE;
}

BOOL SResProviderZip::HasResource(const std::u16string& type, const std::u16string& name) {
  const std::string* path = index_.Find(type, name);
  // True only when both the index entry and the archive entry it names exist.
  return path && archive_.HasEntry(*path) ? TRUE : FALSE;
}

BOOL SResProviderZip::GetRawBuffer(const std::u16string& type, const std::u16string& name, std::string& data) {
  const std::string* path = index_.Find(type, name);
  if (!path) return FALSE;
  if (archive_.ReadEntry(*path, data)) return TRUE;
  // Logged only when the index names an entry that can't be read; a name missing from the index
  // fails quietly.
  SLOGFMTE("zip resources: entry %s of %s:%s is missing or damaged", path->c_str(), S_CW2A(type).c_str(),
           S_CW2A(name).c_str());
  return FALSE;
}

}  // namespace SOUI
