/*
 * Serves resources through the function the module exports as "SouiFindResource", looked up once
 * in Init. Both queries pass type and name to it, and GetRawBuffer copies the bytes it points to
 * into the caller's string.
 */
#include "soui/SResProviderPE.h"

namespace SOUI {

BOOL SResProviderPE::Init(HMODULE module) {
  // A null module, or one without that export, leaves find_ null, so every later query returns
  // FALSE.
  find_ = module ? reinterpret_cast<FindResourceFn>(GetProcAddress(module, "SouiFindResource")) : nullptr;
  return find_ ? TRUE : FALSE;
}

BOOL SResProviderPE::HasResource(const std::u16string& type, const std::u16string& name) {
  const void* data = nullptr;
  DWORD size = 0;
  return find_ && find_(type.c_str(), name.c_str(), &data, &size) ? TRUE : FALSE;
}

BOOL SResProviderPE::GetRawBuffer(const std::u16string& type, const std::u16string& name, std::string& out) {
  const void* data = nullptr;
  DWORD size = 0;
  // Unlike HasResource, a lookup that succeeds with null data still fails here.
  if (!find_ || !find_(type.c_str(), name.c_str(), &data, &size) || !data) return FALSE;
  out.assign(static_cast<const char*>(data), size);
  return TRUE;
}

}  // namespace SOUI
