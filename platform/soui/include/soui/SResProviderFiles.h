// Resources from a folder holding "uires.idx" and the files it names; for working on the skin
// without packing it.
#pragma once

#include <string>

#include "IResProvider.h"
#include "SResIndex.h"

namespace SOUI {

class SResProviderFiles : public TObjRefImpl<IResProvider> {
 public:
  SResProviderFiles() = default;
  BOOL Init(const std::u16string& folder);

  BOOL HasResource(const std::u16string& type, const std::u16string& name) override;
  BOOL GetRawBuffer(const std::u16string& type, const std::u16string& name, std::string& data) override;

 private:
  ~SResProviderFiles() override = default;
  std::string folder_;
  SResIndex index_;
};

}  // namespace SOUI
