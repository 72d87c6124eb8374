// Resources of a loaded module ("resource.dll"). A module offers them through its export
//   BOOL SouiFindResource(const char16_t* type, const char16_t* name, const void** data, DWORD* size)
// the shared-object counterpart of a PE resource section. The bytes are copied out, so the
// module may be freed once what is needed was read.
#pragma once

#include <string>

#include "IResProvider.h"

namespace SOUI {

class SResProviderPE : public TObjRefImpl<IResProvider> {
 public:
  using FindResourceFn = BOOL (*)(const char16_t* type, const char16_t* name, const void** data, DWORD* size);

  SResProviderPE() = default;
  // FALSE when the module offers no resources.
  BOOL Init(HMODULE module);

  BOOL HasResource(const std::u16string& type, const std::u16string& name) override;
  BOOL GetRawBuffer(const std::u16string& type, const std::u16string& name, std::string& data) override;

 private:
  ~SResProviderPE() override = default;
  FindResourceFn find_ = nullptr;
};

}  // namespace SOUI
